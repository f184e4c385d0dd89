#pragma once

#include <functional>

/** Decides which of a download's progress reports are passed on to the installation queue's
    listeners: the first two (the first comes before any byte, the second shows the first part
    that arrived, so that even a download over at once shows a percentage), and after them each
    one that comes at least minIntervalMs after the last one passed on.

    A download reports at every 32 KiB and, while fewer bytes come, at least once a second; so
    a slow download is passed on at least once a second, and a fast one, which reports
    thousands of times a second, at most about ten times a second. A rule by count alone
    (every 150th report) starves a slow line: at 20 kB/s 150 reports take minutes.

    The clock, in milliseconds, may be replaced (tests); by default it is the steady
    millisecond counter. Not thread-safe: one download's thread uses it.
*/
class ProgressThinning final
{
public:
    using Clock = std::function<double()>;

    explicit ProgressThinning (Clock clockToUse = steadyClock());

    /** True when the report made now is to be passed on. */
    bool take();

    static Clock steadyClock();

    static constexpr double minIntervalMs = 100.0;

private:
    Clock clock;
    int taken = 0; // counts up to alwaysTaken only
    double lastTakenMs = 0.0;

    static constexpr int alwaysTaken = 2;
};
