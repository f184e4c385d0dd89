/*
 * Drives a timed, eased value with a timer. start records the run and begins ticking, each tick
 * reports the value, and the first tick after the duration has passed reports the target and ends
 * the run.
 */
#include "kit/base/QV_ValueAnimator.h"

#include <cmath>

QV_ValueAnimator::~QV_ValueAnimator()
{
    stopTimer();
}

void QV_ValueAnimator::start (double from, double to, int durationMs)
{
    fromValue = from;
    toValue = to;
    duration = durationMs;
    startTime = millisecondCounter();
    running = true;
    // The counter lets a tick notice a new run started from inside onValue; clear leaves it
    // counting.
    ++runNumber;
    startTimer (tickMs);
}

void QV_ValueAnimator::stopTicking()
{
    stopTimer();
}

void QV_ValueAnimator::clear()
{
    fromValue = 0.0;
    toValue = 0.0;
    startTime = 0;
    duration = 0;
    running = false;
    stopTimer();
}

double QV_ValueAnimator::easedValue (double from, double to, double t)
{
    return from + (to - from) * std::sqrt (1.0 - (t - 1.0) * (t - 1.0));
}

void QV_ValueAnimator::timerCallback()
{
    if (! running || ! onValue)
        return;

    const auto now = millisecondCounter();
    // A clock reading earlier than the start counts as no time elapsed.
    const auto elapsed = now >= startTime ? now - startTime : 0u;
    // Example: 0 to 10 over 100 ms, with a tick 50 ms in, gives t 0.5 and 10 x sqrt (0.75), about
    // 8.66.
    const auto value = (juce::int64) elapsed < (juce::int64) duration
                           ? easedValue (fromValue, toValue, (double) elapsed / (double) duration)
                           : toValue;

    const auto thisRun = runNumber;
    onValue ((double) (float) value);

    // onValue may have stopped the run or started another.
    if (! running || runNumber != thisRun || (juce::int64) elapsed <= (juce::int64) duration)
        return;

    clear();

    if (onFinished)
        onFinished();
}
