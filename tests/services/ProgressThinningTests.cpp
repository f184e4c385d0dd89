/*
 * Drives a ProgressThinning through a clock the test sets by hand and records which reports take()
 * passes on. The cases show its rule: the first two reports always pass, and after that a report
 * passes only once a tenth of a second has gone by since the last one that passed. A burst of
 * thousands of reports a second is cut to about ten a second.
 */
#include "services/ProgressThinning.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** How many of the reports made at these moments (ms) are passed on. */
std::vector<bool> passedAt (const std::vector<double>& moments)
{
    double now = 0.0;
    // The thinning reads time only through this lambda, so setting now before each take() decides
    // the moment of that report.
    ProgressThinning thinning ([&now] { return now; });
    std::vector<bool> passed;

    for (const auto moment : moments)
    {
        now = moment;
        passed.push_back (thinning.take());
    }

    return passed;
}

int passedWhenReportingEvery (double intervalMs, double forMs)
{
    std::vector<double> moments;

    for (double t = 1000.0; t < 1000.0 + forMs; t += intervalMs)
        moments.push_back (t);

    int count = 0;

    for (const auto p : passedAt (moments))
        count += p ? 1 : 0;

    return count;
}
} // namespace

TEST (ProgressThinningTest, PassesTheFirstTwoReportsAndThenOnlyThoseATenthOfASecondAfterTheLastPassed)
{
    struct Case
    {
        const char* what;
        std::vector<double> moments;
        std::vector<bool> passed;
    };

    // In the "last passed" case the reports at 0 and 1 pass, and 60 is only 59 after 1, so it is
    // held back. 120 is 119 after 1 and passes, 180 is 60 after 120 and is held back, and 230 is
    // 110 after 120 and passes.
    const Case cases[] {
        { "the first, at any moment", { 123456.0 }, { true } },
        { "the first two at one moment, not a third", { 10.0, 10.0, 10.0 }, { true, true, false } },
        { "just before and at a tenth after the second", { 0.0, 1.0, 100.9, 101.0 }, { true, true, false, true } },
        { "measured from the last passed, not the last made",
          { 0.0, 1.0, 60.0, 120.0, 180.0, 230.0 },
          { true, true, false, true, false, true } },
        { "a slow line's reports, about once a second", { 0.0, 900.0, 1800.0, 2750.0 }, { true, true, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (passedAt (c.moments), c.passed);
    }
}

// A fast download reports per 32 KiB: at 100 MiB/s that is 3,200 reports a second.
TEST (ProgressThinningTest, AFastDownloadIsPassedOnAtMostTenTimesASecond)
{
    // Reports are 0.3125 ms apart for 5 s, which is 16,000 reports. Two pass at the start and then
    // one about every 100 ms, which is roughly fifty in all.
    const auto passed = passedWhenReportingEvery (1000.0 / 3200.0, 5000.0);

    EXPECT_GE (passed, 49);
    EXPECT_LE (passed, 52);
}
