#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Moves a value from one number to another over a duration, with a circular ease-out,
    reporting it every 16 ms on the message thread.

    Message thread only.
*/
class QV_ValueAnimator final : private juce::Timer
{
public:
    QV_ValueAnimator() = default;
    ~QV_ValueAnimator() override;

    /** Starts moving from one value to the other, replacing any run in progress. */
    void start (double from, double to, int durationMs);

    /** Stops the ticks but leaves the run marked as running. */
    void stopTicking();

    /** Forgets the run and stops the ticks; onFinished is not called. */
    void clear();

    bool isRunning() const noexcept { return running; }

    /** The eased value at the share t (0 to 1) of the duration: from + (to - from) x
        sqrt (1 - (t - 1)^2), which leaves fast and settles slowly. */
    static double easedValue (double from, double to, double t);

    /** Called at every tick with the value, rounded to float precision; the last value of a
        run is exactly the target. */
    std::function<void (double)> onValue;

    /** Called once after the tick that delivered the target, when the run is over. */
    std::function<void()> onFinished;

    /** The clock that times runs, in milliseconds; tests may replace it. */
    std::function<juce::uint32()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };

    static constexpr int tickMs = 16;

private:
    void timerCallback() override;

    double fromValue = 0.0;
    double toValue = 0.0;
    juce::uint32 startTime = 0;
    int duration = 0;
    bool running = false;
    juce::uint32 runNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ValueAnimator)
};
