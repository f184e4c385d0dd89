// Many download queues at once, with and without listeners, whose downloads fail (404) or
// succeed, each destroyed at a random moment under way. Meant for the sanitizer builds
// (tools/sanitizers), where every race or use after free on the queue's paths stops the test;
// in the plain suite it only checks the contract, so it is kept short there.

#include "kit/network/QV_DownloaderManager.h"
#include "tests/support/DevBackendFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
using Task = juce::URL::DownloadTask;

/** Whatever a queue's contract forbids, seen by its listener or its entries' actions. */
class Faults
{
public:
    void note (const std::string& fault)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (all.size() < 20)
            all.push_back (fault);
    }

    std::vector<std::string> get() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return all;
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> all;
};

/** Checks each event against the contract as it comes: the thread it comes on, a start told
    before the task's progress and end, nothing once the queue is gone or the listener removed. */
class CheckingListener final : public QV_DownloaderManager::Listener
{
public:
    explicit CheckingListener (Faults& f)
        : faults (f)
    {
    }

    void downloadStarted (Task* task) override { told (task, "downloadStarted"); }
    void downloadInvalid (Task* task) override { told (task, "downloadInvalid"); }

    // The progress that came before the start was told follows the start on the message
    // thread; the rest comes on the download's worker.
    void downloadProgress (Task* task, juce::int64, juce::int64) override
    {
        checkNotSilenced ("downloadProgress");
        expectTold (task, "downloadProgress");
    }

    void downloadFinished (Task* task, bool success) override
    {
        check ("downloadFinished", false);

        if (success != (task != nullptr))
            faults.note ("downloadFinished with a task that does not match its success");

        if (task != nullptr)
            expectTold (task, "downloadFinished");

        ++ends;
    }

    void installationStarted (juce::File) override { check ("installationStarted", false); }
    void installationFinished (juce::File) override { check ("installationFinished", false); }

    std::atomic<bool> silenced { false }; // the queue is gone, or this listener was removed
    std::atomic<int> ends { 0 };

private:
    void checkNotSilenced (const char* event)
    {
        if (silenced)
            faults.note (std::string (event) + " after the queue was destroyed or the listener removed");
    }

    void check (const char* event, bool onMessageThread)
    {
        checkNotSilenced (event);

        if (juce::MessageManager::existsAndIsCurrentThread() != onMessageThread)
            faults.note (std::string (event) + " on the wrong thread");
    }

    void told (Task* task, const char* event)
    {
        check (event, true);

        if (task == nullptr)
            return;

        const std::lock_guard<std::mutex> guard (lock);
        startsTold.insert (task);
    }

    void expectTold (Task* task, const char* event)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (startsTold.count (task) == 0)
            faults.note (std::string (event) + " before the task's start was told");
    }

    Faults& faults;
    std::mutex lock;
    std::set<Task*> startsTold;
};

/** What became of one entry, told by its post-download action and its failure action. */
struct Outcome
{
    bool missing = false; // answered 404
    std::atomic<int> succeeded { 0 }, failed { 0 };
};

/** One queue of the stress, its entries and when it is destroyed. */
struct StressedQueue
{
    std::unique_ptr<QV_DownloaderManager> queue;
    std::unique_ptr<CheckingListener> listener;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>> (false);
    int destroyAfterEnds = 0;
    int removeListenerAfterEnds = -1; // never

    int ends() const
    {
        int count = 0;

        for (const auto& outcome : outcomes)
            count += outcome->succeeded + outcome->failed;

        return count;
    }
};

class DownloadQueueStressTest : public DevBackendFixture
{
protected:
    void serve (DevBackend& server) override
    {
        server.setPage ("/files/",
                        [] (const DevBackend::Request& request)
                        {
                            if (request.endpoint.find ("missing") != std::string::npos)
                                return DevBackend::Reply { 404, "<html>not here</html>", "text/html" };

                            DevBackend::Reply reply { 200, std::string (4096, 'p'), "image/png" };

                            // Half a body, then a pause: a queue destroyed meanwhile stops it in the middle.
                            if (request.endpoint.find ("slow") != std::string::npos)
                                reply.stallMs = 30;

                            return reply;
                        });
    }

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("stressed-downloads");
        folder.deleteRecursively();
        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());
    }

    void TearDown() override { folder.deleteRecursively(); }

    std::unique_ptr<StressedQueue> makeQueue (int index, bool withListener, std::mt19937& random)
    {
        auto stressed = std::make_unique<StressedQueue>();
        stressed->queue = std::make_unique<QV_DownloaderManager> (QV_FileDownload::Sync::none);

        if (withListener)
        {
            stressed->listener = std::make_unique<CheckingListener> (faults);
            stressed->queue->addListener (stressed->listener.get());

            if (random() % 3 == 0)
                stressed->removeListenerAfterEnds = (int) (random() % entriesPerQueue);
        }

        // Some go before any download has started, some when all have ended, most under way.
        stressed->destroyAfterEnds = (int) (random() % (entriesPerQueue + 2));

        for (int i = 0; i < entriesPerQueue; ++i)
        {
            const auto kind = random() % 8;
            const auto name = juce::String (kind < 2    ? "missing"
                                            : kind == 2 ? "slow"
                                                        : "picture") +
                              "-" + juce::String (index) + "-" + juce::String (i) + ".png";
            auto& outcome = *stressed->outcomes.emplace_back (std::make_unique<Outcome>());
            outcome.missing = kind < 2;

            stressed->queue->addToDownloadQueue (
                juce::URL (juce::String (backend.getBaseUrl()) + "files/" + name), folder.getChildFile (name),
                [this, &outcome, gone = stressed->gone]
                {
                    if (*gone)
                        faults.note ("a post-download action after the queue was destroyed");

                    ++outcome.succeeded;
                },
                [this, &outcome, gone = stressed->gone] (int)
                {
                    if (*gone)
                        faults.note ("a failure action after the queue was destroyed");

                    ++outcome.failed;
                });
        }

        return stressed;
    }

    /** Destroys the queue, then checks what each of its entries came to. */
    void destroy (StressedQueue& stressed)
    {
        const auto endedBefore = stressed.ends() == entriesPerQueue;
        stressed.queue.reset();
        *stressed.gone = true;

        if (stressed.listener != nullptr)
            stressed.listener->silenced = true;

        for (const auto& outcome : stressed.outcomes)
        {
            const auto succeeded = outcome->succeeded.load(), failed = outcome->failed.load();
            EXPECT_LE (succeeded + failed, 1) << "an entry that ended more than once";
            EXPECT_EQ (outcome->missing ? succeeded : failed, 0)
                << (outcome->missing ? "a missing picture that succeeded" : "a served picture that failed");

            if (endedBefore)
            {
                EXPECT_EQ (succeeded + failed, 1);
            }
        }
    }

    static constexpr int rounds = 4;
    static constexpr int queuesPerRound = 6;
    static constexpr int entriesPerQueue = 16;

    Faults faults;
    juce::File folder;
};

//==============================================================================
TEST_F (DownloadQueueStressTest, QueuesDestroyedAtRandomMomentsTellNothingAfterwardsAndLeaveNothingBehind)
{
    const auto seed = std::random_device {}();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);

    // A first queue, whole, so that whatever the backend and the HTTP library keep for good is
    // part of the start value.
    {
        auto warmUp = makeQueue (-1, true, random);
        warmUp->destroyAfterEnds = entriesPerQueue;
        warmUp->removeListenerAfterEnds = -1;
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return warmUp->ends() == entriesPerQueue; }, 60000));
        destroy (*warmUp);
    }

    const auto descriptorsBefore = TestSupport::countOpenDescriptors();
    const auto threadsBefore = TestSupport::countThreads();

    for (int round = 0; round < rounds; ++round)
    {
        std::vector<std::unique_ptr<StressedQueue>> queues;

        for (int i = 0; i < queuesPerRound; ++i)
            queues.push_back (makeQueue (round * queuesPerRound + i, i % 2 == 0, random));

        const auto allGone = [&]
        {
            for (auto& stressed : queues)
            {
                if (stressed->queue == nullptr)
                    continue;

                const auto ends = stressed->ends();

                if (stressed->listener != nullptr && ! stressed->listener->silenced &&
                    stressed->removeListenerAfterEnds >= 0 && ends >= stressed->removeListenerAfterEnds)
                {
                    stressed->queue->removeListener (stressed->listener.get());
                    stressed->listener->silenced = true;
                }

                if (ends >= std::min (stressed->destroyAfterEnds, entriesPerQueue))
                    destroy (*stressed);
            }

            return std::all_of (queues.begin(), queues.end(), [] (const auto& s) { return s->queue == nullptr; });
        };

        ASSERT_TRUE (TestSupport::pumpUntil (allGone, 60000)) << "round " << round;
    }

    // Whatever a queue left running would show here, or in the counts below.
    TestSupport::pumpFor (50);
    EXPECT_EQ (faults.get(), std::vector<std::string> {});

    const auto settled = [&] {
        return TestSupport::countOpenDescriptors() <= descriptorsBefore && TestSupport::countThreads() <= threadsBefore;
    };

    EXPECT_TRUE (TestSupport::pumpUntil (settled, 10000))
        << "descriptors " << descriptorsBefore << " -> " << TestSupport::countOpenDescriptors() << ", threads "
        << threadsBefore << " -> " << TestSupport::countThreads();
}
} // namespace
