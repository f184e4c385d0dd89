#include "tests/services/InstallerTestFixture.h"

#include "services/DownloadAndInstallThread.h"

#include <cmath>

namespace
{
/** The progress reports one job passes on. */
class ProgressReports final : public DownloadAndInstallThread::Listener
{
public:
    void downloadProgress (Product*, float ratio, int status) override
    {
        ratios.push_back (ratio);
        statuses.push_back (status);
    }

    void downloadInvalid (Product*) override {}
    void downloadCanceled (Product*) override {}
    void downloadStarted (Product*) override {}
    void downloadFinished (Product*, bool, int) override {}
    void installationStarted (Product*) override {}
    void installationFailed (Product*) override {}
    void installationFinished (Product*) override {}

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
    }

    void TearDown() override
    {
        job.reset();
        InstallerTestFixture::TearDown();
    }

    Product::Ptr product;
    std::unique_ptr<DownloadAndInstallThread> job;
    ProgressReports reports;
};

//==============================================================================
TEST_F (DownloadProgressTest, PassesOnTheFirstSecondAndEvery150thReportAfterThat)
{
    for (int call = 1; call <= 200; ++call)
        job->reportProgress (call, 200, 200);

    EXPECT_EQ (reports.ratios, (std::vector<float> { 1.0f / 200.0f, 2.0f / 200.0f, 151.0f / 200.0f }));
    EXPECT_EQ (reports.statuses, (std::vector<int> { 200, 200, 200 }));

    for (int call = 201; call <= 451; ++call)
        job->reportProgress (call, 1000, 200);

    EXPECT_EQ (reports.ratios.size(), 5u) << "the 301st and the 451st";
}

TEST_F (DownloadProgressTest, AnUnknownOrZeroTotalGivesARatioOfZero)
{
    const std::pair<juce::int64, juce::int64> reportsOfBytesAndTotal[] { { 4096, 0 }, { 4096, -1 } };

    for (const auto& [bytes, total] : reportsOfBytesAndTotal)
        job->reportProgress (bytes, total, 200);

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
