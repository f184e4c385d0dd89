#include "tests/services/InstallerTestFixture.h"

#include "services/DownloadAndInstallThread.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
/** The progress reports one job passes on. */
class ProgressReports final : public DownloadAndInstallThread::Listener
{
public:
    void downloadProgress (DownloadAndInstallThread&, float ratio, int status) override
    {
        ratios.push_back (ratio);
        statuses.push_back (status);
    }

    void downloadInvalid (DownloadAndInstallThread&) override {}
    void downloadCanceled (DownloadAndInstallThread&) override {}
    void downloadStarted (DownloadAndInstallThread&) override {}
    void downloadFinished (DownloadAndInstallThread&, bool, int) override {}
    void installationStarted (DownloadAndInstallThread&) override {}
    void installationFailed (DownloadAndInstallThread&, InstallationFailureCause) override {}
    void installationFinished (DownloadAndInstallThread&) override {}

    std::vector<float> ratios;
    std::vector<int> statuses;
};

/** Drives a job's progress reports directly, as its download would. */
class DownloadProgressTest : public InstallerTestFixture
{
protected:
    void SetUp() override
    {
        InstallerTestFixture::SetUp();

        product = demoProduct (101);
        job = std::make_unique<DownloadAndInstallThread> (product.get(), api.get(), token());
        job->addListener (&reports);
        job->setProgressClock ([this] { return nowMs; });
    }

    void TearDown() override
    {
        job.reset();
        InstallerTestFixture::TearDown();
    }

    Product::Ptr product;
    std::unique_ptr<DownloadAndInstallThread> job;
    ProgressReports reports;
    double nowMs = 5000.0; // the job's progress clock
};

//==============================================================================
// Reports are thinned by time, not by count: a slow line, whose download reports about once
// a second, is passed on every time; a fast one at most ten times a second.
TEST_F (DownloadProgressTest, PassesOnTheFirstTwoReportsAndThenOnePerTenthOfASecond)
{
    for (int call = 1; call <= 200; ++call)
        job->reportProgress (call, 200, 200);

    EXPECT_EQ (reports.ratios, (std::vector<float> { 1.0f / 200.0f, 2.0f / 200.0f })) << "200 reports in one moment";

    nowMs += 99.0;
    job->reportProgress (10, 200, 200);
    nowMs += 1.0;
    job->reportProgress (20, 200, 200);

    EXPECT_EQ (reports.ratios, (std::vector<float> { 1.0f / 200.0f, 2.0f / 200.0f, 20.0f / 200.0f }));
    EXPECT_EQ (reports.statuses, (std::vector<int> { 200, 200, 200 }));

    // Once a second, as a download on a slow line reports: each is passed on.
    for (int second = 1; second <= 5; ++second)
    {
        nowMs += 950.0;
        job->reportProgress (20 + second, 200, 200);
    }

    EXPECT_EQ (reports.ratios.size(), 8u);
}

TEST_F (DownloadProgressTest, AnUnknownOrZeroTotalGivesARatioOfZero)
{
    const std::pair<juce::int64, juce::int64> reportsOfBytesAndTotal[] { { 4096, 0 }, { 4096, -1 } };

    for (const auto& [bytes, total] : reportsOfBytesAndTotal)
    {
        job->reportProgress (bytes, total, 200);
        nowMs += ProgressThinning::minIntervalMs;
    }

    ASSERT_EQ (reports.ratios.size(), 2u);

    for (const auto ratio : reports.ratios)
    {
        EXPECT_TRUE (std::isfinite (ratio));
        EXPECT_EQ (ratio, 0.0f);
    }
}

TEST_F (DownloadProgressTest, ACancelledJobReportsNoProgress)
{
    job->cancel();
    job->reportProgress (100, 200, 200);

    EXPECT_TRUE (reports.ratios.empty());
}
} // namespace

namespace
{
/** The installation queue with a backend that sends every body at 20 kB/s. */
class SlowLineProgressTest : public InstallerTestFixture
{
protected:
    SlowLineProgressTest()
        : InstallerTestFixture (20000.0)
    {
    }
};

// Counted where a card counts them: on the queue's listener. The download reports at least
// once a second; a rule by count passed on only its 1st, 2nd and 151st report, so a product
// image at this rate showed its first percentage and then nothing until its end.
TEST_F (SlowLineProgressTest, TheQueuesListenersHearOfADownloadAtLeastOnceASecond)
{
    const auto* demo = DemoCatalogue::findProduct (101);
    const auto imageBytes = DemoDownloads::imageBytes (*demo).size();
    ASSERT_GT (imageBytes, 60u * 1024u) << "an image that takes seconds at this rate";

    const auto grand = demoProduct (101);
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("downloadFinished", 1, grand.get(), 60000));

    // From the start, through every report, to the end.
    std::vector<std::chrono::steady_clock::time_point> times;

    for (const auto& event : events.all())
        if (event.product == grand.get() &&
            (event.name == "downloadStarted" || event.name == "downloadProgress" || event.name == "downloadFinished"))
            times.push_back (event.at);

    ASSERT_GE (times.size(), 3u);
    double longestGapSeconds = 0;

    for (size_t i = 1; i < times.size(); ++i)
        longestGapSeconds =
            std::max (longestGapSeconds, std::chrono::duration<double> (times[i] - times[i - 1]).count());

    const auto seconds = std::chrono::duration<double> (times.back() - times.front()).count();
    std::cout << imageBytes << " bytes in " << seconds << " s, " << times.size() - 2
              << " progress reports, longest time without news " << longestGapSeconds << " s" << std::endl;

    EXPECT_TRUE (events.named ("downloadFinished", grand.get()).front().success);
    // At most a second between reports; the rest is room for a loaded machine.
    EXPECT_LT (longestGapSeconds, 1.6);
    EXPECT_GE ((double) times.size() - 2, std::floor (seconds) - 1.0);
}
} // namespace
