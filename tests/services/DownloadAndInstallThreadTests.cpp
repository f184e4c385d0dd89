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
    void installationFinished (Product*) override {}

    std::vector<float> ratios;
    std::vector<int> statuses;
};

/** Drives a job's progress callback directly, as the download's thread would, with a real
    download task of the development backend. */
class DownloadProgressTest : public InstallerTestFixture
{
protected:
    void SetUp() override
    {
        InstallerTestFixture::SetUp();

        const auto* demo = DemoCatalogue::findProduct (101);
        const auto target = downloads().getChildFile ("progress.dmg");
        ASSERT_TRUE (downloads().createDirectory().wasOk());

        task = juce::URL (DemoDownloads::imageUrl (*demo, backend.getBaseUrl()))
                   .downloadToFile (target, juce::URL::DownloadTaskOptions());
        ASSERT_NE (task, nullptr);
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return task->isFinished(); }));
        ASSERT_EQ (task->statusCode(), 200);

        product = demoProduct (101);
        job = std::make_unique<DownloadAndInstallThread> (product.get(), api.get(), token());
        job->addListener (&reports);
    }

    void TearDown() override
    {
        job.reset();
        task.reset();
        InstallerTestFixture::TearDown();
    }

    std::unique_ptr<juce::URL::DownloadTask> task;
    std::unique_ptr<Product> product;
    std::unique_ptr<DownloadAndInstallThread> job;
    ProgressReports reports;
};

//==============================================================================
TEST_F (DownloadProgressTest, PassesOnTheFirstSecondAndEvery150thReportAfterThat)
{
    for (int call = 1; call <= 200; ++call)
        job->progress (task.get(), call, 200);

    EXPECT_EQ (reports.ratios, (std::vector<float> { 1.0f / 200.0f, 2.0f / 200.0f, 151.0f / 200.0f }));
    EXPECT_EQ (reports.statuses, (std::vector<int> { 200, 200, 200 }));

    for (int call = 201; call <= 451; ++call)
        job->progress (task.get(), call, 1000);

    EXPECT_EQ (reports.ratios.size(), 5u) << "the 301st and the 451st";
}

TEST_F (DownloadProgressTest, AnUnknownOrZeroTotalGivesARatioOfZero)
{
    const std::pair<juce::int64, juce::int64> reportsOfBytesAndTotal[] { { 4096, 0 }, { 4096, -1 } };

    for (const auto& [bytes, total] : reportsOfBytesAndTotal)
        job->progress (task.get(), bytes, total);

    ASSERT_EQ (reports.ratios.size(), 2u);

    for (const auto ratio : reports.ratios)
    {
        EXPECT_TRUE (std::isfinite (ratio));
        EXPECT_EQ (ratio, 0.0f);
    }
}

TEST_F (DownloadProgressTest, WithoutATaskTheReportIsZeroWithStatusZero)
{
    job->progress (nullptr, 100, 200);

    EXPECT_EQ (reports.ratios, (std::vector<float> { 0.0f }));
    EXPECT_EQ (reports.statuses, (std::vector<int> { 0 }));
}

TEST_F (DownloadProgressTest, ACancelledJobReportsNoProgress)
{
    job->cancel();
    job->progress (task.get(), 100, 200);

    EXPECT_TRUE (reports.ratios.empty());
}
} // namespace
