// What the download queue holds once its downloads have ended, and its download threads when
// the application quits.

#include "kit/network/QV_DownloaderManager.h"
#include "tests/kit/HeldFileServer.h"
#include "tests/support/DevBackendFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

#include <unistd.h>

namespace
{
using Task = juce::URL::DownloadTask;

class EndCounter final : public QV_DownloaderManager::Listener
{
public:
    void downloadStarted (Task*) override {}
    void downloadFinished (Task*, bool success) override { ++(success ? succeeded : failed); }
    void installationFinished (juce::File) override { ++installed; }

    int ended() const { return succeeded + failed; }

    std::atomic<int> succeeded { 0 }, failed { 0 }, installed { 0 };
};

class DownloadQueueReleaseTest : public DevBackendFixture
{
protected:
    void serve (DevBackend& server) override
    {
        server.setPage ("/files/", [] (const DevBackend::Request& request)
        {
            if (request.endpoint.find ("missing") != std::string::npos)
                return DevBackend::Reply { 404, "<html>not here</html>", "text/html" };

            return DevBackend::Reply { 200, std::string (512, 'p'), "image/png" };
        });
    }

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("released-downloads");
        folder.deleteRecursively();

        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());
        queue.addListener (&ends);
    }

    void TearDown() override
    {
        queue.removeListener (&ends);
        folder.deleteRecursively();
    }

    juce::URL fileUrl (const juce::String& name) const
    {
        return juce::URL (juce::String (backend.getBaseUrl()) + "files/" + name);
    }

    /** Queues the downloads and runs the message loop until all of them have ended. */
    bool download (const juce::StringArray& names)
    {
        const auto before = ends.ended();

        for (const auto& name : names)
            queue.addToDownloadQueue (fileUrl (name), folder.getChildFile (name));

        return TestSupport::pumpUntil ([&] { return ends.ended() == before + names.size(); }, 60000);
    }

    EndCounter ends;
    QV_DownloaderManager queue;
    juce::File folder;
};

//==============================================================================
TEST_F (DownloadQueueReleaseTest, ManyEndedDownloadsLeaveNoDescriptorsNorThreadsBehind)
{
    // Whatever the first downloads set up for good (the HTTP library, the target folder) is
    // part of the start value.
    ASSERT_TRUE (download ({ "warm-up-1.png", "warm-up-2.png", "warm-up-missing.png" }));
    TestSupport::pumpFor (200);

    const auto descriptorsBefore = TestSupport::countOpenDescriptors();
    const auto threadsBefore = TestSupport::countThreads();

    // Successes, answers with an error status and successes with a post-download action:
    // each way a download ends.
    juce::StringArray names;

    for (int i = 0; i < 300; ++i)
    {
        const auto name = (i % 10 == 3 ? "missing-" : "picture-") + juce::String (i) + ".png";
        names.add (name);

        if (i % 10 == 7)
            queue.addPostDownloadAction (folder.getChildFile (name), [] {});
    }

    ASSERT_TRUE (download (names));
    EXPECT_EQ (ends.failed.load(), 30 + 1);
    EXPECT_EQ (ends.installed.load(), 30);

    const auto settled = [&]
    {
        return TestSupport::countOpenDescriptors() <= descriptorsBefore + 3 && TestSupport::countThreads() <= threadsBefore + 1;
    };

    EXPECT_TRUE (TestSupport::pumpUntil (settled, 10000))
        << "descriptors " << descriptorsBefore << " -> " << TestSupport::countOpenDescriptors() << ", threads " << threadsBefore
        << " -> " << TestSupport::countThreads();
    EXPECT_EQ (queue.getNumUnfinishedDownloads(), 0);
}

TEST_F (DownloadQueueReleaseTest, DownloadsOneAfterAnotherRunOnTheSameThreadInsteadOfANewOneEach)
{
    // The kernel's thread ids, which are not handed out again soon, unlike a thread's handle.
    struct ThreadsOfEnds final : QV_DownloaderManager::Listener
    {
        void downloadStarted (Task*) override {}

        void downloadFinished (Task*, bool) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            threads.insert (gettid());
        }

        std::mutex lock;
        std::set<pid_t> threads;
    } threadsOfEnds;

    queue.addListener (&threadsOfEnds);
    constexpr int downloads = 12;

    // Each download is queued once the last one has ended and its task has been let go.
    for (int i = 0; i < downloads; ++i)
    {
        ASSERT_TRUE (download ({ "one-after-another-" + juce::String (i) + ".png" }));
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return queue.getNumUnfinishedDownloads() == 0; }));
        TestSupport::pumpFor (20);
    }

    queue.removeListener (&threadsOfEnds);
    EXPECT_LE (threadsOfEnds.threads.size(), (size_t) 3) << "a thread made for each download";
}

TEST_F (DownloadQueueReleaseTest, ATaskIsKeptUntilItsLastReportWhileLaterDownloadsGoOn)
{
    // The first download's post-download action, its last step before its last report, lasts
    // until the next download has started and ended, which takes the message thread: a queue
    // that let go of the first task before its last report would wait there for the first
    // task's thread, and the next download would never start.
    HeldFileServer held;
    std::atomic<bool> nextEndedDuringAction { false };

    const auto first = folder.getChildFile ("first.png");
    const auto second = folder.getChildFile ("second.png");

    queue.addPostDownloadAction (first, [&]
    {
        held.complete ("second.png");
        nextEndedDuringAction = TestSupport::waitUntil ([&] { return ends.ended() == 2; }, 10000);
    });

    held.complete ("first.png");
    queue.addToDownloadQueue (held.url ("first.png"), first);
    queue.addToDownloadQueue (held.url ("second.png"), second);

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ends.installed == 1; }, 20000));

    EXPECT_TRUE (nextEndedDuringAction.load());
    EXPECT_EQ (ends.succeeded.load(), 2);
    EXPECT_EQ (TestSupport::readFile (second), juce::String (HeldFileServer::bodyFor ("second.png")));
}

//==============================================================================
/** Runs in a process of its own, since a message loop told to stop never runs again: a
    download whose answer comes only after the application was told to quit (the message
    thread no longer reports starts) must end by itself. Exits with 0 when it did, 1 when its
    thread was still there after the time-out, 2 when the download never began. */
void quitWhileADownloadWaitsForItsStartReport()
{
    DevBackend backend;
    backend.setPage ("/files/", [] (const DevBackend::Request& request)
    {
        DevBackend::Reply reply { 200, std::string (512, 'p'), "image/png" };
        reply.delayMs = request.endpoint.find ("late") != std::string::npos ? 500 : 0;
        return reply;
    });

    if (! backend.start (0))
        std::_Exit (2);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quit-downloads");
    QV_DownloaderManager queue;
    EndCounter ends;
    queue.addListener (&ends);

    // A first download, whole, so that every thread the server and the HTTP library keep is
    // part of the start value.
    queue.addToDownloadQueue (juce::URL (juce::String (backend.getBaseUrl()) + "files/first.png"),
                              folder.getChildFile ("first.png"));

    if (! TestSupport::pumpUntil ([&] { return ends.succeeded == 1; }))
        std::_Exit (2);

    TestSupport::pumpFor (200);
    const auto threadsBefore = TestSupport::countThreads();

    queue.addToDownloadQueue (juce::URL (juce::String (backend.getBaseUrl()) + "files/late.png"),
                              folder.getChildFile ("late.png"));

    if (! TestSupport::pumpUntil ([&] { return backend.countRequests ("/files/late.png") == 1; }))
        std::_Exit (2);

    // As JUCEApplication::quit() does; from here on the message thread runs no message, as
    // while it destroys the application's objects.
    juce::MessageManager::getInstance()->stopDispatchLoop();

    const auto ended = TestSupport::waitUntil ([&] { return TestSupport::countThreads() <= threadsBefore; }, 10000);
    std::_Exit (ended ? 0 : 1);
}

TEST (DownloadQueueQuitTest, ADownloadAnsweredAfterTheMessageLoopWasToldToStopEndsByItself)
{
    int childStatus = -1;
    const auto recordStatus = [&childStatus] (int status)
    {
        childStatus = status;
        return true;
    };

    EXPECT_EXIT (quitWhileADownloadWaitsForItsStartReport(), recordStatus, "");

    ASSERT_TRUE (WIFEXITED (childStatus)) << "child status " << childStatus;
    EXPECT_NE (WEXITSTATUS (childStatus), 2) << "the download did not begin";
    EXPECT_EQ (WEXITSTATUS (childStatus), 0) << "the download's thread still waits for the message thread";
}
} // namespace
