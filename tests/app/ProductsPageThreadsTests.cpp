// The products page against the pipeline's threads: the list emptied by an offline report on
// another thread while jobs run, cards destroyed while events arrive, and quitting while
// products download and one installs.

#include "tests/app/ProductsPageFixture.h"

#include <thread>

namespace
{
/** The shell's reaction to an offline report: on the reporting thread, under the message
    manager lock, every card and section header is removed. */
class OfflineReportThread final : public juce::Thread
{
public:
    explicit OfflineReportThread (QV_ListPanel& listToEmpty)
        : juce::Thread ("Offline Report"),
          list (listToEmpty)
    {
    }

    void run() override
    {
        const juce::MessageManagerLock lock (this);

        if (lock.lockWasGained())
            list.clearAllItems (false, false);
    }

private:
    QV_ListPanel& list;
};
} // namespace

//==============================================================================
TEST_F (ProductsPageTest, AnOfflineReportEmptiesTheListWhileAJobRunsOnAnotherThread)
{
    holdImage ("VLM-GRAND");
    signInAndList();
    auto* grand = product ("VLM-GRAND");

    card ("VLM-GRAND")->downloadButton.onClick();
    card ("ASH-UPRIGHT")->downloadButton.onClick();
    ASSERT_TRUE (
        TestSupport::pumpUntil ([this] { return card ("VLM-GRAND")->getStatusText() == "Updating..."; }, 20000));

    OfflineReportThread report (view->productList);
    report.startThread();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! report.isThreadRunning(); }));
    EXPECT_TRUE (view->productList.items.isEmpty());

    // The jobs end with no card left to hear them; the catalogue is untouched.
    releaseAllImages();
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return activeJobs() == 0 && manager->productsInstallerManager.getNumJobs() > 0; }, 30000));
    ASSERT_TRUE (
        TestSupport::pumpUntil ([this] { return product ("ASH-UPRIGHT")->status == ProductStatus::upToDate; }, 30000));
    TestSupport::flushMessageThread();
    EXPECT_EQ (manager->products.size(), 10);
    EXPECT_NE (grand, nullptr);
    EXPECT_TRUE (view->refreshButton.isEnabled());
}

TEST_F (ProductsPageTest, CardsDestroyedWhileEventsArriveOnOtherThreadsAreNeverCalledAfterwards)
{
    auto* p = manager->products.add (ProductRecord { 1, "P", "Plain", "F" }.make().release());
    GuardedListenerList<ProductsInstallerManager::Listener> events;
    std::atomic<bool> stop { false };
    std::atomic<int> heard { 0 }; // events that reached a listed card

    // Two "pipeline" threads report progress, far more often than a download does, to whatever
    // cards are listed. Each new percentage posts a call to the message thread, so a thread
    // lets a batch go only once the calls of its batch before last have run (its marker, posted
    // after them, has): what waits in the queue stays bounded, however slow the message thread.
    constexpr int eventsPerBatch = 10;
    std::vector<std::thread> pipeline;

    for (int t = 0; t < 2; ++t)
        pipeline.emplace_back (
            [&]
            {
                float fraction = 0.0f;
                auto previousBatchRan = std::make_shared<std::atomic<bool>> (true);

                while (! stop)
                {
                    for (int i = 0; i < eventsPerBatch && ! stop; ++i)
                    {
                        fraction = fraction >= 1.0f ? 0.0f : fraction + 0.01f;
                        events.call (
                            [&] (ProductsInstallerManager::Listener& l)
                            {
                                l.downloadProgress (p, fraction, 200);
                                ++heard;
                            });
                        events.call ([&] (ProductsInstallerManager::Listener& l) { l.downloadStarted (p); });
                    }

                    while (! previousBatchRan->load() && ! stop)
                        std::this_thread::sleep_for (std::chrono::microseconds (100));

                    previousBatchRan = std::make_shared<std::atomic<bool>> (false);
                    juce::MessageManager::callAsync ([ran = previousBatchRan] { *ran = true; });
                }
            });

    // The rounds run as calls posted to the message thread among the pipeline's. JUCE's loop
    // handles every message in its queue before it returns, and the pipeline keeps that queue
    // from ever emptying, so a wait outside the loop (pumpUntil) got its turn back only when
    // the pipeline happened to fall behind: under the sanitizers, after minutes.
    struct Rounds
    {
        int round = 0;
        int heardBefore = 0;
        double startedMs = 0.0;
        std::unique_ptr<VEXO_ProductComponent> card;
        std::atomic<bool> done { false };
    };

    constexpr int numRounds = 200;
    constexpr double timeLimitMs = 120000.0; // far beyond a round of any build, sanitizers included
    auto rounds = std::make_shared<Rounds>();

    const auto startRound = [&, rounds]
    {
        rounds->card = std::make_unique<VEXO_ProductComponent> (p, desktop.themes);
        events.add (rounds->card.get());
        rounds->card->onDestroy = [&events, c = rounds->card.get()] { events.remove (c); };
        rounds->heardBefore = heard.load();
        rounds->startedMs = juce::Time::getMillisecondCounterHiRes();
    };

    // The card has heard the pipeline before it goes, and the pipeline goes on meanwhile.
    std::function<void()> step = [&, rounds]
    {
        if (rounds->done)
            return;

        const auto cardHeard = heard.load() > rounds->heardBefore;

        if (cardHeard || juce::Time::getMillisecondCounterHiRes() - rounds->startedMs > timeLimitMs)
        {
            rounds->card.reset(); // a handler still running on a pipeline thread is waited for

            if (! cardHeard)
                ADD_FAILURE() << "no event reached the card of round " << rounds->round;

            if (! cardHeard || ++rounds->round == numRounds)
            {
                stop = true;
                rounds->done = true;
                return;
            }

            startRound();
        }

        juce::MessageManager::callAsync (step);
    };

    startRound();
    juce::MessageManager::callAsync (step);
    EXPECT_TRUE (TestSupport::pumpUntil ([rounds] { return rounds->done.load(); }, 10 * 60 * 1000));
    stop = true;
    rounds->done = true;

    for (auto& thread : pipeline)
        thread.join();

    // Posted percentages of destroyed panels are dropped, and a round still posted ends.
    TestSupport::flushMessageThread();
    EXPECT_EQ (rounds->round, numRounds);
    EXPECT_GE (heard.load(), 200);
}

TEST_F (ProductsPageTest, QuitWhileTwoProductsDownloadAndOneInstallsEndsWithinSeconds)
{
    holdImage ("VLM-GRAND");
    holdImage ("ASH-UPRIGHT");
    signInAndList();

    card ("VLM-GRAND")->downloadButton.onClick();
    card ("ASH-UPRIGHT")->downloadButton.onClick();
    card ("CRV-ENSEMBLE")->downloadButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this]
        {
            return card ("VLM-GRAND")->getStatusText() == "Updating..." &&
                   card ("ASH-UPRIGHT")->getStatusText() == "Updating...";
        },
        20000));

    // The third starts once one of the held downloads is cancelled, and quit comes while it
    // installs (kept installing a little longer by a listener on the installation's thread).
    struct SlowInstallation final : public ProductsInstallerManager::Listener
    {
        void downloadInvalid (Product*) override {}
        void installationStarted (Product*) override
        {
            started = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        }

        std::atomic<bool> started { false };
    } slowInstallation;

    manager->productsInstallerManager.addListener (&slowInstallation);
    card ("ASH-UPRIGHT")->cancelButton.onClick();
    card ("ASH-UPRIGHT")->downloadButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return slowInstallation.started.load(); }, 30000));

    // Should quitting hang, the held replies are let go after 20 s so the test still ends.
    std::atomic<bool> quitEnded { false };
    std::thread watchdog (
        [&]
        {
            for (int i = 0; i < 200 && ! quitEnded; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));

            releaseAllImages();
        });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    destroyPage();
    destroyManager();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    quitEnded = true;
    watchdog.join();

    EXPECT_LT (seconds, 5.0);
    TestSupport::pumpFor (50);
}
