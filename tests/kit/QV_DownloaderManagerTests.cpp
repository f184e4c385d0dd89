/*
 * Tests QV_DownloaderManager against a local development backend, for instant or scripted replies,
 * and a HeldFileServer, whose downloads block until the test completes or cuts them. A Recorder
 * listener logs every event with the thread it arrived on, under a mutex, because events come from
 * both the message thread and download workers. Tests move between pumpUntil, which turns the
 * message loop, and waitUntil, used where the tests' comments say the loop must stand still. These
 * show which steps need the message thread. Covered are the limit of three running downloads,
 * start order and moveToFront, post-download actions, failure and invalid cases, listener order
 * and destruction.
 */
#include "kit/network/QV_DownloaderManager.h"
#include "tests/kit/HeldFileServer.h"
#include "tests/support/DevBackendFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <thread>

namespace
{
using Task = juce::URL::DownloadTask;

struct Event
{
    // Only the kind is needed; the task, success flag and file are filled in by the callbacks that
    // carry them.
    Event (std::string k, Task* t = nullptr, bool s = false, juce::File f = {})
        : kind (std::move (k)), task (t), success (s), file (std::move (f))
    {
    }

    std::string kind;
    Task* task = nullptr;
    bool success = false;
    juce::File file;
    // Set by record at the moment of the call, so it tells which thread delivered the event.
    bool onMessageThread = false;
};

class Recorder final : public QV_DownloaderManager::Listener
{
public:
    void downloadAddedToQueue (juce::URL, juce::File file) override { record (Event ("added", nullptr, false, file)); }
    void downloadInvalid (Task* task) override { record (Event ("invalid", task)); }
    void downloadStarted (Task* task) override { record (Event ("started", task)); }
    void downloadFinished (Task* task, bool success) override { record (Event ("finished", task, success)); }
    void downloadProgress (Task* task, juce::int64, juce::int64) override { record (Event ("progress", task)); }
    void installationStarted (juce::File f) override { record (Event ("installationStarted", nullptr, false, f)); }
    void installationFinished (juce::File f) override { record (Event ("installationFinished", nullptr, false, f)); }

    // The thread is read before the lock is taken, since it must reflect the caller, and the lock
    // keeps worker and message-thread events from tearing the vector.
    void record (Event event)
    {
        event.onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        const std::lock_guard<std::mutex> guard (lock);
        events.push_back (std::move (event));
    }

    // Returns a copy taken under the lock, so callers can iterate while workers keep recording.
    std::vector<Event> all() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return events;
    }

    std::vector<Event> ofKind (const std::string& kind) const
    {
        std::vector<Event> found;

        for (const auto& event : all())
            if (event.kind == kind)
                found.push_back (event);

        return found;
    }

    int count (const std::string& kind) const { return (int) ofKind (kind).size(); }

    /** The kinds in order, without the progress reports. */
    std::vector<std::string> story() const
    {
        std::vector<std::string> kinds;

        for (const auto& event : all())
            if (event.kind != "progress")
                kinds.push_back (event.kind);

        return kinds;
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex lock;
    std::vector<Event> events;
};

//==============================================================================
class DownloadQueueTest : public DevBackendFixture
{
protected:
    // A reply registered through serve(name, reply) wins; any other name under /files/ gets status
    // 200 with the text "content of <name>", which tests compare with contentOf.
    void serve (DevBackend& server) override
    {
        server.setPage ("/files/", [this] (const DevBackend::Request& request)
        {
            const auto name = request.endpoint.substr (std::string ("/files/").size());
            // The backend's threads read the map while the test thread may be writing to it.
            const std::lock_guard<std::mutex> guard (repliesLock);
            const auto found = replies.find (name);
            if (found != replies.end())
                return found->second;

            return DevBackend::Reply { 200, contentOf (name), "application/octet-stream" };
        });
    }

    void SetUp() override
    {
        // Files left by an earlier run are removed first, so that no stale file can pass for a
        // download.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("downloads");
        folder.deleteRecursively();

        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());

        // The queue is created only after the backend is up, and the recorder is its first
        // listener.
        queue = std::make_unique<QV_DownloaderManager>();
        queue->addListener (&recorder);
    }

    void TearDown() override
    {
        // Resetting the queue first stops its downloads before the backend and the folder they use
        // go away.
        queue.reset();

        // The replies below are read by the backend's threads, which must be gone before them.
        backend.stop();
        folder.deleteRecursively();
    }

    static std::string contentOf (const std::string& name) { return "content of " + name; }

    juce::URL fileUrl (const std::string& name) const
    {
        return juce::URL (juce::String (backend.getBaseUrl()) + "files/" + juce::String (name));
    }

    juce::File target (const std::string& name) const { return folder.getChildFile (juce::String (name)); }

    void serve (const std::string& name, DevBackend::Reply reply)
    {
        const std::lock_guard<std::mutex> guard (repliesLock);
        replies[name] = std::move (reply);
    }

    bool pumpUntilCount (const std::string& kind, int wanted)
    {
        return TestSupport::pumpUntil ([&] { return recorder.count (kind) >= wanted; });
    }

    bool pumpUntilRequested (size_t wanted)
    {
        return TestSupport::pumpUntil ([&] { return held.getRequested().size() >= wanted; });
    }

    /** Adds a held download and waits until its request has arrived. */
    void startHeld (const std::string& name)
    {
        // Counting from the current number of requests makes the wait end on this download's own
        // request and not on an earlier one.
        const auto before = held.getRequested().size();
        queue->addToDownloadQueue (held.url (name), target (name));
        ASSERT_TRUE (pumpUntilRequested (before + 1)) << name;
    }

    std::mutex repliesLock;
    std::map<std::string, DevBackend::Reply> replies;
    HeldFileServer held;
    Recorder recorder;
    std::unique_ptr<QV_DownloaderManager> queue;
    juce::File folder;
};

using Names = std::vector<std::string>;

/** Two downloads started together, the first failing and the second succeeding: their
    events may interleave, but each one's come in order. */
void expectAFailureAndASuccessStartedTogether (const Recorder& recorder)
{
    const auto events = recorder.all();
    Names kinds;
    int invalidAt = -1, startedAt = -1, failedAt = -1, succeededAt = -1;

    for (const auto& event : events)
    {
        if (event.kind == "progress")
            continue;

        // Positions count non-progress events only, so they match the indices in kinds.
        const auto at = (int) kinds.size();
        kinds.push_back (event.kind);

        if (event.kind == "invalid")
            invalidAt = at;
        else if (event.kind == "started")
            startedAt = at;
        else if (event.kind == "finished")
            (event.success ? succeededAt : failedAt) = at;

        if (event.kind == "finished")
        {
            EXPECT_EQ (event.task == nullptr, ! event.success);
        }
    }

    ASSERT_EQ (kinds.size(), 6u);
    EXPECT_EQ (kinds[0], "added");
    EXPECT_EQ (kinds[1], "added");
    EXPECT_EQ (recorder.count ("invalid"), 1);
    EXPECT_EQ (recorder.count ("started"), 1);
    EXPECT_LT (invalidAt, failedAt);
    EXPECT_LT (startedAt, succeededAt);
}

//==============================================================================
TEST_F (DownloadQueueTest, EntriesAddedInOneTurnStartTogetherUpToThreeOldestFirst)
{
    const Names names { "a", "b", "c", "d" };

    for (const auto& name : names)
        queue->addToDownloadQueue (held.url (name), target (name));

    ASSERT_TRUE (pumpUntilRequested (3));
    // The extra pumping gives a wrongly started fourth download time to show up in the requests.
    TestSupport::pumpFor (100);

    // Started together, their requests may reach the server in any order.
    auto requested = held.getRequested();
    std::sort (requested.begin(), requested.end());
    EXPECT_EQ (requested, (Names { "a", "b", "c" }));
    // One waiting and three unfinished: "d" is held back by the limit of three running downloads.
    EXPECT_EQ (queue->getNumWaitingDownloads(), 1);
    EXPECT_EQ (queue->getNumUnfinishedDownloads(), 3);

    for (const auto& name : names)
        held.complete (name);

    ASSERT_TRUE (pumpUntilCount ("finished", 4));

    for (const auto& event : recorder.ofKind ("started"))
        EXPECT_TRUE (event.onMessageThread);

    for (const auto& event : recorder.ofKind ("finished"))
    {
        EXPECT_TRUE (event.success);
        EXPECT_NE (event.task, nullptr);
        // Ends are reported on the worker threads, while starts are reported on the message
        // thread.
        EXPECT_FALSE (event.onMessageThread);
    }

    for (const auto& name : names)
        EXPECT_EQ (TestSupport::readFile (target (name)), juce::String (HeldFileServer::bodyFor (name)));

    EXPECT_EQ (queue->getNumUnfinishedDownloads(), 0);
}

TEST_F (DownloadQueueTest, AnEndStartsTheNextWaitingDownloadWithoutATurnOfTheMessageLoop)
{
    for (const auto* name : { "a", "b", "c" })
        startHeld (name);

    const Names waiting { "d", "e", "f" };

    for (const auto& name : waiting)
        queue->addToDownloadQueue (held.url (name), target (name));

    // While a, b and c hold all three places, the additions stay waiting.
    TestSupport::pumpFor (50); // the additions' update finds no free place

    // From here on the message loop does not turn: every start below comes from the thread of
    // the download that ended, also from one whose own start has not been reported yet ("d").
    held.complete ("a");
    // waitUntil does not pump, so the fourth request can only come from a's worker starting "d" as
    // it ends.
    EXPECT_TRUE (TestSupport::waitUntil ([&] { return held.getRequested().size() == 4; }, 10000));
    held.complete ("d");
    EXPECT_TRUE (TestSupport::waitUntil ([&] { return held.getRequested().size() == 5; }, 10000));
    held.complete ("b");
    EXPECT_TRUE (TestSupport::waitUntil ([&] { return held.getRequested().size() == 6; }, 10000));

    EXPECT_EQ (held.getRequested(), (Names { "a", "b", "c", "d", "e", "f" }));
    EXPECT_EQ (queue->getNumUnfinishedDownloads(), 3);
    EXPECT_EQ (queue->getNumWaitingDownloads(), 0);
    // d, e and f are running, but their starts stay unreported until the message loop turns;
    // pumping below brings the count to six.
    EXPECT_EQ (recorder.count ("started"), 3) << "starts are reported on the message thread only";

    for (const auto* name : { "c", "e", "f" })
        held.complete (name);

    ASSERT_TRUE (pumpUntilCount ("finished", 6));
    EXPECT_EQ (recorder.count ("started"), 6);
}

TEST_F (DownloadQueueTest, ASlowPostDownloadActionHoldsOnlyItsOwnWorkerAndTheNextEndStartsTheWaitingEntry)
{
    // "a"'s post-download action lasts until "d", waiting behind a, b and c, has landed. The
    // action holds a's worker, so d waits for the next end ("b"), whose worker takes it.
    std::atomic<bool> nextLandedDuringAction { false };
    const auto expected = juce::String (HeldFileServer::bodyFor ("d"));

    // The action waits up to 10 seconds for d's full body to appear on disk, and records whether
    // it did.
    queue->addPostDownloadAction (target ("a"), [&]
    {
        nextLandedDuringAction = TestSupport::waitUntil ([&] { return TestSupport::readFile (target ("d")) == expected; },
                                                         10000);
    });

    for (const auto* name : { "a", "b", "c" })
        startHeld (name);

    queue->addToDownloadQueue (held.url ("d"), target ("d"));
    TestSupport::pumpFor (50); // the addition's update finds no free worker

    // "d" is completed before it is requested, so its body is sent as soon as a worker asks for
    // it.
    held.complete ("d");
    held.complete ("a");
    ASSERT_TRUE (pumpUntilCount ("installationStarted", 1));
    // a's worker is still in its action, so only b and c count as unfinished, and d is still
    // waiting.
    EXPECT_EQ (queue->getNumUnfinishedDownloads(), 2);
    EXPECT_EQ (queue->getNumWaitingDownloads(), 1);

    held.complete ("b");
    // The larger timeout covers the action's own wait of up to 10 seconds.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return recorder.count ("installationFinished") == 1; }, 20000));
    EXPECT_TRUE (nextLandedDuringAction.load());

    held.complete ("c");
    ASSERT_TRUE (pumpUntilCount ("finished", 4));
    EXPECT_EQ (held.getRequested(), (Names { "a", "b", "c", "d" }));
}

TEST_F (DownloadQueueTest, WithoutListenersDownloadsEndAndRunTheirActionsWhileTheMessageLoopStands)
{
    // As the picture cache uses its queue: nobody is told of the starts, so no download waits
    // for the message thread to report one.
    queue->removeListener (&recorder);
    std::atomic<int> actionsRun { 0 };
    const Names names { "a", "b", "c", "d", "e", "f" };

    // Each entry carries an action, which runs only after a successful download.
    for (const auto& name : names)
        queue->addToDownloadQueue (fileUrl (name), target (name), [&] { ++actionsRun; });

    // One turn of the message loop is enough for the additions to start; after that every
    // remaining start and action has to come from worker threads.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return queue->getNumUnfinishedDownloads() > 0; }));

    // From here on the message loop does not turn.
    EXPECT_TRUE (TestSupport::waitUntil ([&] { return actionsRun == (int) names.size(); }, 10000));

    for (const auto& name : names)
        EXPECT_EQ (TestSupport::readFile (target (name)), juce::String (contentOf (name)));
}

TEST_F (DownloadQueueTest, TheFailureActionRunsOnceWhenItsDownloadFailsOrCannotBeMadeAndNeverWhenItSucceeds)
{
    // A 4096-byte body that the backend cuts off halfway, so the download ends short.
    DevBackend::Reply cut { 200, std::string (4096, 'x'), "application/octet-stream" };
    cut.cutAfterHalf = true;

    struct Case
    {
        const char* label;
        std::optional<DevBackend::Reply> reply; // none: the file's ordinary content
        bool unwritable;
        bool fails;
    };

    const Case cases[] {
        { "success", std::nullopt, false, false },
        { "error status", DevBackend::Reply { 503, "busy", "text/plain" }, false, true },
        { "cut short", cut, false, true },
        { "unwritable target", std::nullopt, true, true },
    };

    for (const auto& c : cases)
    {
        auto name = std::string ("failure-") + c.label;
        // Spaces would break the URL path, so "cut short" becomes "failure-cut-short".
        std::replace (name.begin(), name.end(), ' ', '-');

        if (c.reply)
            serve (name, *c.reply);

        auto file = target (name);

        if (c.unwritable)
        {
            // A file where the target's folder should be: nothing can be written there.
            file = target (name + ".blocked").getChildFile ("file");
            // target(name + ".blocked") is written as a plain file, so the target path below it
            // cannot be created.
            target (name + ".blocked").replaceWithText ("a file, not a folder");
        }

        std::atomic<int> succeeded { 0 }, failed { 0 };
        queue->addToDownloadQueue (
            fileUrl (name), file, [&] { ++succeeded; }, [&] (int) { ++failed; });

        // The wait ends once one callback has run and nothing is unfinished; the extra pumping
        // then gives a second, wrong callback a chance to arrive.
        ASSERT_TRUE (
            TestSupport::pumpUntil ([&] { return succeeded + failed > 0 && queue->getNumUnfinishedDownloads() == 0; }))
            << c.label;
        TestSupport::pumpFor (50);

        EXPECT_EQ (failed.load(), c.fails ? 1 : 0) << c.label;
        EXPECT_EQ (succeeded.load(), c.fails ? 0 : 1) << c.label;
    }

    // No action is left behind by any case, whether it succeeded or failed.
    EXPECT_EQ (queue->getNumPostDownloadActions(), 0);
}

TEST_F (DownloadQueueTest, NothingStartsWhileThreeAreUnfinishedAndAnEndStartsTheOldestWaiting)
{
    for (const auto* name : { "a", "b", "c" })
        startHeld (name);

    EXPECT_EQ (queue->getNumUnfinishedDownloads(), 3);

    queue->addToDownloadQueue (held.url ("d"), target ("d"));
    TestSupport::pumpFor (50);
    queue->addToDownloadQueue (held.url ("e"), target ("e"));
    // The longer pause lets any wrong start of "d" or "e" reach the server before the requests are
    // checked.
    TestSupport::pumpFor (150);

    EXPECT_EQ (held.getRequested(), (Names { "a", "b", "c" }));
    EXPECT_EQ (queue->getNumWaitingDownloads(), 2);

    held.complete ("b");
    ASSERT_TRUE (pumpUntilRequested (4));
    // The pause checks that one end starts only one entry, the oldest ("d"), and not "e" as well.
    TestSupport::pumpFor (150);
    EXPECT_EQ (held.getRequested(), (Names { "a", "b", "c", "d" }));

    // A download that fails frees its place as well.
    held.cut ("c");
    ASSERT_TRUE (pumpUntilRequested (5));
    EXPECT_EQ (held.getRequested().back(), "e");

    for (const auto* name : { "a", "d", "e" })
        held.complete (name);

    ASSERT_TRUE (pumpUntilCount ("finished", 5));

    int failures = 0;

    for (const auto& event : recorder.ofKind ("finished"))
    {
        // A failed end comes with a null task and a successful one with its task; only the cut "c"
        // fails.
        EXPECT_EQ (event.task == nullptr, ! event.success);
        failures += event.success ? 0 : 1;
    }

    EXPECT_EQ (failures, 1);
}

TEST_F (DownloadQueueTest, EntryWithoutAddressOrTargetIsDroppedSilentlyAndTheNextStartsInTheSameUpdate)
{
    struct Case
    {
        const char* label;
        juce::URL url;
        juce::File file;
    };

    const Case cases[] { { "empty address", juce::URL(), target ("unused") },
                         { "empty target", fileUrl ("unused"), juce::File() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // A fresh listener and queue per case keep the event story free of earlier cases.
        Recorder events;
        QV_DownloaderManager localQueue;
        localQueue.addListener (&events);

        localQueue.addToDownloadQueue (c.url, c.file);
        localQueue.addToDownloadQueue (fileUrl ("valid"), target ("valid"));

        // Only one update is triggered per addition and the dropped entry ends nothing, so the
        // valid one ends only if it started in that same update.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return events.count ("finished") == 1; }));

        // The dropped entry gives no "invalid" and no "finished", only its "added".
        EXPECT_EQ (events.story(), (Names { "added", "added", "started", "finished" }));
        EXPECT_TRUE (events.ofKind ("finished").front().success);
        EXPECT_EQ (localQueue.getNumWaitingDownloads(), 0);
        EXPECT_EQ (TestSupport::readFile (target ("valid")), juce::String (contentOf ("valid")));
    }

    // The dropped entry never reached the server: every request the backend saw was for "valid".
    for (const auto& request : backend.getRequests())
        EXPECT_EQ (request.endpoint, "/files/valid");
}

TEST_F (DownloadQueueTest, ErrorStatusIsInvalidEndsAsFailureAndLeavesNoFile)
{
    for (const int status : { 400, 404, 500 })
    {
        SCOPED_TRACE (status);

        const auto name = "error-" + std::to_string (status);
        serve (name, { status, "<html><body>Error page</body></html>", "text/html" });

        Recorder events;
        QV_DownloaderManager localQueue;
        localQueue.addListener (&events);

        std::atomic<int> actionRuns { 0 };
        // An action registered for the failing target, which must not run.
        localQueue.addPostDownloadAction (target (name), [&] { ++actionRuns; });

        localQueue.addToDownloadQueue (fileUrl (name), target (name));
        localQueue.addToDownloadQueue (fileUrl ("after-" + name), target ("after-" + name));

        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return events.count ("finished") == 2; }));

        // The failing status and the following good download behave like one failure and one
        // success started together.
        expectAFailureAndASuccessStartedTogether (events);

        const auto invalid = events.ofKind ("invalid").front();
        EXPECT_NE (invalid.task, nullptr);
        // An error status yields an "invalid" that carries a task, reported on the message thread.
        EXPECT_TRUE (invalid.onMessageThread);

        // The error page is not kept as the target file.
        EXPECT_FALSE (target (name).exists());
        EXPECT_EQ (actionRuns.load(), 0);
        EXPECT_EQ (TestSupport::readFile (target ("after-" + name)), juce::String (contentOf ("after-" + name)));
    }
}

TEST_F (DownloadQueueTest, RefusedConnectionIsInvalidEndsAsFailureAndTheNextStarts)
{
    // unusedPort is expected to give a local port with no listener, so the connection is refused.
    const juce::URL refused ("http://127.0.0.1:" + juce::String (unusedPort()) + "/nothing");

    queue->addToDownloadQueue (refused, target ("refused"));
    queue->addToDownloadQueue (fileUrl ("next"), target ("next"));

    ASSERT_TRUE (pumpUntilCount ("finished", 2));

    expectAFailureAndASuccessStartedTogether (recorder);
    EXPECT_NE (recorder.ofKind ("invalid").front().task, nullptr);
    EXPECT_EQ (TestSupport::readFile (target ("next")), juce::String (contentOf ("next")));
    // A refused connection leaves no empty file at the target.
    EXPECT_FALSE (target ("refused").exists()) << "no empty file passes for a download";
}

TEST_F (DownloadQueueTest, AServerThatNeverAnswersIsInvalidAfterTheTimeOutAndQuittingDoesNotWaitForIt)
{
    DevBackend::Reply silent { 200, "never sent", "application/octet-stream" };
    // A delay of 120000 ms is far beyond the 30000 ms wait below, so "silent" can only end through
    // the queue's own time-out.
    silent.delayMs = 120000;
    serve ("silent", silent);
    serve ("silent-too", silent);

    queue->addToDownloadQueue (fileUrl ("silent"), target ("silent"));
    queue->addToDownloadQueue (fileUrl ("next"), target ("next"));

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return recorder.count ("finished") == 2; }, 30000));

    expectAFailureAndASuccessStartedTogether (recorder);
    EXPECT_NE (recorder.ofKind ("invalid").front().task, nullptr);
    EXPECT_FALSE (target ("silent").exists());

    // A download still waiting for its answer when the queue goes.
    queue->addToDownloadQueue (fileUrl ("silent-too"), target ("silent-too"));
    // The queue is destroyed only after the backend has the request, so the download is really
    // waiting on the silent server.
    ASSERT_TRUE (TestSupport::pumpUntil ([&]
    {
        const auto requests = backend.getRequests();
        return std::any_of (requests.begin(), requests.end(), [] (const auto& r) { return r.endpoint == "/files/silent-too"; });
    }));

    const auto start = std::chrono::steady_clock::now();
    queue.reset();
    // Destroying the queue must not sit out the server's delay or the time-out; 2 seconds is the
    // limit allowed.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    EXPECT_FALSE (target ("silent-too").exists());
}

TEST_F (DownloadQueueTest, TargetThatCannotBeWrittenMakesNoTaskAndTheNextStarts)
{
    const auto plainFile = folder.getChildFile ("plain-file");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (plainFile.replaceWithText ("not a folder"));

    // The parent of this target is a plain file, so no task is made and nothing is requested.
    queue->addToDownloadQueue (fileUrl ("unwritable"), plainFile.getChildFile ("picture.png"));
    queue->addToDownloadQueue (fileUrl ("next"), target ("next"));

    ASSERT_TRUE (pumpUntilCount ("finished", 1));
    TestSupport::pumpFor (50);

    // Here "invalid" comes before "started", with a null task, and only one "finished" arrives,
    // for "next".
    EXPECT_EQ (recorder.story(), (Names { "added", "added", "invalid", "started", "finished" }));
    EXPECT_EQ (recorder.ofKind ("invalid").front().task, nullptr);
    EXPECT_TRUE (recorder.ofKind ("finished").front().success);
    EXPECT_EQ (queue->getNumUnfinishedDownloads(), 0);

    for (const auto& request : backend.getRequests())
        EXPECT_EQ (request.endpoint, "/files/next");
}

TEST_F (DownloadQueueTest, PostDownloadActionRunsOnceBetweenTheInstallationEvents)
{
    std::atomic<int> runs { 0 }, otherRuns { 0 };

    queue->addPostDownloadAction (target ("package"), [&]
    {
        ++runs;
        // The action logs its own event into the recorder, so its place among the installation
        // events can be checked.
        recorder.record (Event ("action"));
    });
    queue->addPostDownloadAction (target ("other"), [&] { ++otherRuns; });

    queue->addToDownloadQueue (fileUrl ("package"), target ("package"));
    ASSERT_TRUE (pumpUntilCount ("installationFinished", 1));

    EXPECT_EQ (recorder.story(),
               (Names { "added", "started", "finished", "installationStarted", "action", "installationFinished" }));

    for (const auto* kind : { "installationStarted", "installationFinished" })
    {
        const auto event = recorder.ofKind (kind).front();
        EXPECT_EQ (event.file, target ("package"));
        // Installation events come from the worker thread, not the message thread.
        EXPECT_FALSE (event.onMessageThread);
    }

    // The action went with its run: a second download of the same file finds none.
    queue->addToDownloadQueue (fileUrl ("package"), target ("package"));
    ASSERT_TRUE (pumpUntilCount ("finished", 2));
    TestSupport::pumpFor (50);

    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (otherRuns.load(), 0);
    // The second download runs no action and gives no installation events, so installationStarted
    // stays at 1.
    EXPECT_EQ (recorder.count ("installationStarted"), 1);
}

TEST_F (DownloadQueueTest, AFailedDownloadDropsItsActionsAndTheNextDownloadOfTheFileRunsOnlyItsOwn)
{
    // Each way a caller can hand over its action: with the entry, or just before queuing it.
    struct Case
    {
        const char* label;
        bool withTheEntry;
    };

    for (const auto& c : { Case { "with the entry", true }, Case { "before the entry", false } })
    {
        SCOPED_TRACE (c.label);

        Recorder events;
        QV_DownloaderManager localQueue;
        localQueue.addListener (&events);
        const auto picture = target (std::string ("picture-") + (c.withTheEntry ? "a" : "b"));
        const auto url = fileUrl (picture.getFileName().toStdString());

        // Hands over an action either with the entry or through addPostDownloadAction just before
        // the entry is queued, as the case says.
        const auto ask = [&] (std::function<void()> action)
        {
            if (c.withTheEntry)
            {
                localQueue.addToDownloadQueue (url, picture, std::move (action));
            }
            else
            {
                localQueue.addPostDownloadAction (picture, std::move (action));
                localQueue.addToDownloadQueue (url, picture);
            }
        };

        // The server fails the picture a few times: each failure takes its asker's action along.
        serve (picture.getFileName().toStdString(), { 404, "missing", "text/plain" });
        std::atomic<int> staleRuns { 0 }, freshRuns { 0 };

        // Each loop waits for its own failure, the first, second and third "finished" in turn, and
        // then checks that no action survived it.
        for (int failure = 1; failure <= 3; ++failure)
        {
            ask ([&] { ++staleRuns; });
            ASSERT_TRUE (TestSupport::pumpUntil ([&] { return events.count ("finished") == failure; }));
            EXPECT_EQ (localQueue.getNumPostDownloadActions(), 0) << "after failure " << failure;
        }

        // Now it is served, to a new asker.
        serve (picture.getFileName().toStdString(), { 200, "picture", "image/png" });
        // The served download runs only this asker's action, since the three earlier actions went
        // with their failures.
        ask ([&] { ++freshRuns; });
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return events.count ("installationFinished") == 1; }));
        TestSupport::pumpFor (50);

        EXPECT_EQ (freshRuns.load(), 1);
        EXPECT_EQ (staleRuns.load(), 0);
        EXPECT_EQ (localQueue.getNumPostDownloadActions(), 0);
    }
}

TEST_F (DownloadQueueTest, EachSuccessfulDownloadRunsTheActionsOfEveryoneWhoAskedForIt)
{
    std::atomic<int> firstRuns { 0 }, secondRuns { 0 }, thirdRuns { 0 };

    // Two askers of one entry, and a third asking for the same file again while it waits.
    queue->addPostDownloadAction (target ("shared"), [&] { ++firstRuns; });
    // Two entries for the same target, so two installations run; the check below shows each of the
    // three actions running exactly once across them, with none left over.
    queue->addToDownloadQueue (fileUrl ("shared"), target ("shared"), [&] { ++secondRuns; });
    queue->addToDownloadQueue (fileUrl ("shared"), target ("shared"), [&] { ++thirdRuns; });

    ASSERT_TRUE (pumpUntilCount ("installationFinished", 2));
    TestSupport::pumpFor (50);

    EXPECT_EQ (firstRuns.load(), 1);
    EXPECT_EQ (secondRuns.load(), 1);
    EXPECT_EQ (thirdRuns.load(), 1);
    EXPECT_EQ (queue->getNumPostDownloadActions(), 0);
}

TEST_F (DownloadQueueTest, EntriesMovedToTheFrontStartBeforeTheOthersInTheOrderGiven)
{
    for (const auto* name : { "a", "b", "c" })
        startHeld (name);

    const Names waiting { "d", "e", "f", "g", "h", "i" };

    for (const auto& name : waiting)
        queue->addToDownloadQueue (held.url (name), target (name));

    // A file with no waiting entry ("a" runs, "zzz" was never queued) is passed over.
    queue->moveToFront ({ target ("h"), target ("a"), target ("zzz"), target ("f") });
    queue->moveToFront ({ target ("i") });

    const Names expected { "a", "b", "c", "i", "h", "f", "d", "e", "g" };

    // One end at a time, each starting exactly one entry, so the requests come in start order.
    for (size_t i = 3; i < expected.size(); ++i)
    {
        // Completing the oldest running request frees one place, so exactly one new request
        // follows and the requests arrive in start order.
        held.complete (held.getRequested()[i - 3]);
        ASSERT_TRUE (pumpUntilRequested (i + 1)) << i;
    }

    for (const auto& name : held.getRequested())
        held.complete (name);

    ASSERT_TRUE (pumpUntilCount ("finished", (int) expected.size()));
    EXPECT_EQ (held.getRequested(), expected);
}

TEST_F (DownloadQueueTest, EveryTaskIsReportedStartedBeforeItsProgressAndItsEnd)
{
    // Small files end at once; a listener that is slow to take the start, called before the
    // recorder, gives their threads every chance to report the end first.
    struct SlowStarter final : QV_DownloaderManager::Listener
    {
        // The 30 ms sleep in each start widens the window in which a worker could report progress
        // or an end too early.
        void downloadStarted (Task*) override { juce::Thread::sleep (30); }
        void downloadFinished (Task*, bool) override {}
    } slowStarter;

    // Added after the recorder; listeners are called most recent first, so this one runs before
    // the recorder.
    queue->addListener (&slowStarter);
    constexpr int count = 8;

    for (int i = 0; i < count; ++i)
        queue->addToDownloadQueue (fileUrl ("small-" + std::to_string (i)), target ("small-" + std::to_string (i)));

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return recorder.count ("finished") == count; }, 20000));

    const auto events = recorder.all();
    std::set<Task*> started;

    for (const auto& event : events)
    {
        if (event.kind == "started")
        {
            started.insert (event.task);
        }
        else if (event.kind == "progress" || (event.kind == "finished" && event.task != nullptr))
        {
            EXPECT_EQ (started.count (event.task), 1u) << event.kind << " before its start";
        }
    }

    EXPECT_EQ ((int) started.size(), count);
}

// A listener may read the task it is handed during the call. The message thread tells of the
// start (and of the progress held for it) while the worker goes on with the body; were the
// worker to write the task meanwhile, a listener would read the download's end during its
// start, and the two threads would race on the task's fields.
TEST_F (DownloadQueueTest, ATaskIsWrittenByNoOtherThreadWhileAListenerReadsIt)
{
    struct Seen
    {
        int status = 0;
        // Starts at values no real read gives, so a missing read cannot pass the checks.
        juce::int64 total = -2, downloaded = -2;
        bool finished = true, failed = true;

        static Seen of (Task& task)
        {
            return { task.statusCode(), task.getTotalLength(), task.getLengthDownloaded(), task.isFinished(),
                     task.hadError() };
        }
    };

    // Holds the start until the worker has ended the body, so that the worker has progress and
    // an end in hand while the message thread still tells of the start.
    struct ReadingListener final : QV_DownloaderManager::Listener
    {
        explicit ReadingListener (QV_DownloaderManager& q)
            : queue (q)
        {
        }

        void downloadStarted (Task* task) override
        {
            // Blocks the start until the worker's download has ended, which is seen as no
            // unfinished downloads left.
            bodyEndedDuringStart =
                TestSupport::waitUntil ([this] { return queue.getNumUnfinishedDownloads() == 0; }, 10000);
            atStart = Seen::of (*task);
        }

        void downloadProgress (Task* task, juce::int64 bytes, juce::int64) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            progress.emplace_back (task->getLengthDownloaded(), bytes);
        }

        void downloadFinished (Task* task, bool) override
        {
            if (task != nullptr)
                atEnd = Seen::of (*task);

            ended = true;
        }

        QV_DownloaderManager& queue;
        std::mutex lock;
        // Pairs of the task's own downloaded count and the count passed to the listener; they must
        // agree in every report.
        std::vector<std::pair<juce::int64, juce::int64>> progress; // the task's count, the reported one
        Seen atStart, atEnd;
        bool bodyEndedDuringStart = false;
        std::atomic<bool> ended { false };
    } reader (*queue);

    // 256 KiB plus 100 bytes, large enough that the body produces progress reports.
    constexpr juce::int64 size = 256 * 1024 + 100;
    serve ("body", DevBackend::Reply { 200, std::string ((size_t) size, 'x'), "application/octet-stream" });
    queue->addListener (&reader);
    queue->addToDownloadQueue (fileUrl ("body"), target ("body"));

    ASSERT_TRUE (TestSupport::pumpUntil ([&reader] { return reader.ended.load(); }, 20000));
    ASSERT_TRUE (reader.bodyEndedDuringStart) << "the body did not end while the start was told";

    EXPECT_EQ (reader.atStart.status, 200);
    EXPECT_EQ (reader.atStart.total, size);
    // While the start is being told, the task still shows 0 bytes and not finished, even though
    // its body has already arrived.
    EXPECT_EQ (reader.atStart.downloaded, 0) << "the start shows what was told before it, not the body's end";
    EXPECT_FALSE (reader.atStart.finished) << "the end showed during the start";
    EXPECT_FALSE (reader.atStart.failed);

    {
        const std::lock_guard<std::mutex> guard (reader.lock);
        ASSERT_FALSE (reader.progress.empty());

        for (const auto& [onTask, reported] : reader.progress)
            EXPECT_EQ (onTask, reported) << "the task shows the progress being told";
    }

    EXPECT_TRUE (reader.atEnd.finished);
    EXPECT_FALSE (reader.atEnd.failed);
    EXPECT_EQ (reader.atEnd.downloaded, size);
    EXPECT_EQ (target ("body").getSize(), size);

    queue->removeListener (&reader);
}

TEST_F (DownloadQueueTest, ListenersAreCalledMostRecentFirstAndNotAfterRemoval)
{
    struct Tagged final : QV_DownloaderManager::Listener
    {
        Tagged (std::string t, Names& l) : tag (std::move (t)), log (l) {}
        void downloadAddedToQueue (juce::URL, juce::File) override { log.push_back (tag); }
        void downloadStarted (Task*) override {}
        void downloadFinished (Task*, bool) override {}

        std::string tag;
        Names& log;
    };

    Names log;
    Tagged first ("first", log), second ("second", log);
    queue->addListener (&first);
    queue->addListener (&second);
    // Adding a listener that is already registered leaves the list as it was.
    queue->addListener (&first); // already there: no change

    // An empty addition is still reported as added, and synchronously, because the log is checked
    // without pumping.
    queue->addToDownloadQueue (juce::URL(), juce::File());
    EXPECT_EQ (log, (Names { "second", "first" }));

    queue->removeListener (&second);
    queue->addToDownloadQueue (juce::URL(), juce::File());
    // The removed listener is not called again; only "first" logs.
    EXPECT_EQ (log, (Names { "second", "first", "first" }));
}

TEST_F (DownloadQueueTest, AdditionFromAWorkerThreadStartsOnTheMessageThread)
{
    std::thread worker ([this] { queue->addToDownloadQueue (fileUrl ("update"), target ("update")); });
    worker.join();

    ASSERT_TRUE (pumpUntilCount ("finished", 1));

    // "added" is told on the adding thread, while the start waits for the message thread.
    EXPECT_FALSE (recorder.ofKind ("added").front().onMessageThread);
    EXPECT_TRUE (recorder.ofKind ("started").front().onMessageThread);
    EXPECT_TRUE (recorder.ofKind ("finished").front().success);
}

TEST_F (DownloadQueueTest, DestroyingTheQueueStopsRunningDownloadsWithoutAnyEvent)
{
    for (const auto* name : { "a", "b", "c" })
        startHeld (name);

    // "d" waits behind the three held downloads and is never requested.
    queue->addToDownloadQueue (held.url ("d"), target ("d"));

    // Each held download reports its progress once before it blocks.
    ASSERT_TRUE (pumpUntilCount ("progress", 3));
    const auto eventsBefore = recorder.all().size();

    queue.reset();
    // Completing "a" after the reset must produce no event and must not start "d".
    held.complete ("a");
    TestSupport::pumpFor (200);

    EXPECT_EQ (recorder.all().size(), eventsBefore);
    EXPECT_EQ (held.getRequested(), (Names { "a", "b", "c" }));
}
} // namespace
