/*
 * Thins progress reports: the first two always pass, and each later one only 100 ms after the last
 * one passed.
 */
#include "services/ProgressThinning.h"

#include <juce_core/juce_core.h>

ProgressThinning::ProgressThinning (Clock clockToUse)
    : clock (std::move (clockToUse))
{
}

ProgressThinning::Clock ProgressThinning::steadyClock()
{
    return [] { return juce::Time::getMillisecondCounterHiRes(); };
}

bool ProgressThinning::take()
{
    const auto now = clock();

    if (taken >= alwaysTaken && now - lastTakenMs < minIntervalMs)
        return false;

    // Capped at alwaysTaken, so a long download never overflows the count.
    taken = juce::jmin (taken + 1, alwaysTaken);
    lastTakenMs = now;
    return true;
}
