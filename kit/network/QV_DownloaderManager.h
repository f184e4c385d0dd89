#pragma once

#include "ground/QV_DownloadTask.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

//==============================================================================
/** A queue of downloads, each a source address and a target file, started oldest first
    unless moveToFront has put some waiting entries ahead of the others.

    Entries can be added from any thread. The queue keeps 3 of its downloads unfinished while
    it has waiting entries: an addition starts entries on the message thread, at its next
    asynchronous update, as many as there are free places; a download that ends starts the
    next one at once and runs it on its own thread, handing its own end reports to another
    download thread. While the message thread
    lags behind with the start reports (maxAwaitingStartReport), starts wait for it. An
    entry's target folder is created when it starts. Each download connects on a thread of its
    own while it runs, reused for later ones (QV_DownloadTask: 4000 ms connection time-out,
    stall limit, no file left by a failure), and its start is reported on the message thread
    once the answer's head has arrived; while the queue has no listener, nobody is told, at
    once, without a round trip through the message thread. A task's thread and connection are let go on the
    message thread soon after its last report (its end, or the end of its post-download
    actions), so a long-running program does not pile up open connections. The task itself, a
    small record, stays until the queue has nothing under way (no waiting entry, every task
    released), so while downloads go on no two tasks share an address; a listener may use the
    task it is handed only during that call. Destroying the queue stops the running downloads
    at once, also those still waiting for an answer, without telling any listener.

    Post-download actions belong to one entry: the one they are queued with, or, for an action
    given to addPostDownloadAction, the next entry of that target file queued after it. A
    successful download runs the actions of its entry, each once; a download that fails, an
    entry that cannot start and the queue's destruction drop them unrun, so no action outlives
    the download it was meant for.

    A download's end waits until its start has been reported on the message thread; the latest
    progress reported before that is kept and reported just after the start, so the body is
    never held up waiting for the message thread. Once the message loop has been told to stop
    (the application quits), no start report can come any more: the thread reporting the end
    then gives up reporting and ends by itself, so it neither stays blocked nor holds up the
    destruction of the queue.

    Events reach the listeners, most recently added first, on these threads:
    - downloadAddedToQueue: the thread that called addToDownloadQueue;
    - downloadStarted, downloadInvalid: the message thread;
    - downloadProgress: the download's thread;
    - downloadFinished and the installation events: the download's thread or, when its end
      started the next download, another download thread.

    For each task, downloadStarted or downloadInvalid always comes before its progress and end
    reports. A download answered with an HTTP status of 400 or more ends as a failure, and the
    error page that was written into its target file is removed.

    No listener is called while the queue holds its lock. Once removeListener has returned,
    the listener gets no further call, so it may then be deleted; a listener's callback must
    therefore never wait for the thread that removes it.
*/
class QV_DownloaderManager final : private QV_DownloadTask::Listener,
                                   private juce::AsyncUpdater
{
public:
    //==============================================================================
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void downloadAddedToQueue (juce::URL, juce::File) {}

        /** A download that could not start: its answer had an HTTP status of 400 or more, or
            no answer came at all (refused, or none within the connection time-out). The task
            stays with the queue and its end is reported as a failure later. The task is null
            when no download could be made at all (the target's folder cannot be written);
            nothing more follows then.
        */
        virtual void downloadInvalid (juce::URL::DownloadTask*) {}

        virtual void downloadStarted (juce::URL::DownloadTask*) = 0;

        /** The end of a download; the task is null when the download failed. */
        virtual void downloadFinished (juce::URL::DownloadTask*, bool success) = 0;

        /** Bytes downloaded so far and the total length (-1 when unknown). */
        virtual void downloadProgress (juce::URL::DownloadTask*, juce::int64, juce::int64) {}

        /** Around the post-download actions of a download, with its target file. */
        virtual void installationStarted (juce::File) {}
        virtual void installationFinished (juce::File) {}

        /** Never raised by the queue. */
        virtual void uninstallationStarted (juce::File) {}
        virtual void uninstallationFinished (juce::File) {}
    };

    //==============================================================================
    /** Whether each downloaded file is forced onto the disk before it takes its name (see
        QV_FileDownload::Sync): worth its cost for a few large files, not for thousands of
        small ones that can be fetched again. */
    explicit QV_DownloaderManager (QV_FileDownload::Sync sync = QV_FileDownload::Sync::toDisk);
    ~QV_DownloaderManager() override;

    /** Queues a download of the address into the target file (its parent folder is created
        when missing). Callable from any thread.
    */
    void addToDownloadQueue (juce::URL url, juce::File targetFile);

    /** As above, and runs the action once, on the download's thread, when this download has
        succeeded; when it fails the action is dropped unrun. */
    void addToDownloadQueue (juce::URL url, juce::File targetFile, std::function<void()> postDownloadAction);

    /** As above; in addition `onFailure` runs once when this download fails (no answer, an
        error status, a body cut short or stalled) or cannot be made (its target's folder cannot
        be written), on the download's thread or the one that found the folder unwritable.
        It is dropped unrun when the download succeeds, for an entry without address or target,
        and by the queue's destruction. */
    void addToDownloadQueue (juce::URL url, juce::File targetFile, std::function<void()> postDownloadAction,
                             std::function<void()> onFailure);

    /** Gives the action to the next download of the target file queued after this call: it
        runs once, on the download's thread, when that download succeeds, and is dropped when
        it fails. Callable from any thread.
    */
    void addPostDownloadAction (juce::File targetFile, std::function<void()> action);

    /** Puts the waiting entries of these target files ahead of every other waiting entry, in
        the order given (entries of one file keep their order). Files with no waiting entry
        are passed over; nothing that runs is touched. Callable from any thread.
    */
    void moveToFront (const juce::Array<juce::File>& targetFiles);

    void addListener (Listener* listener);

    /** After this returns, the listener is called no more. */
    void removeListener (Listener* listener);

    /** Entries not started yet. */
    int getNumWaitingDownloads() const;

    /** Tasks started and not yet ended. */
    int getNumUnfinishedDownloads() const;

    /** Post-download actions held: waiting for their entry, with a waiting entry, or with a
        running download. */
    int getNumPostDownloadActions() const;

    static constexpr int maxUnfinishedDownloads = 3;

    /** Tasks whose start the message thread has not reported yet: beyond this, no more start
        until it has caught up. */
    static constexpr int maxAwaitingStartReport = 32;

private:
    //==============================================================================
    void connected (QV_DownloadTask* task) override;
    void downloadEnded (QV_DownloadTask* task) override;
    void reportsEnded (QV_DownloadTask* task) override;
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void handleAsyncUpdate() override;

    /** Reports, on the message thread, the start of every task whose answer has come. */
    void reportConnectedTasks();

    /** On the message thread: frees the thread and connection of every task that has made its
        last report, and deletes the tasks once the queue has nothing under way. */
    void releaseDoneTasks();

    /** Posts one of the queue's message-thread steps apart from the queue's own update, which
        starts entries: triggering it never starts a download. */
    struct MessageThreadStep final : juce::AsyncUpdater
    {
        using Step = void (QV_DownloaderManager::*)();
        MessageThreadStep (QV_DownloaderManager& q, Step s) : queue (q), step (s) {}
        void handleAsyncUpdate() override { (queue.*step)(); }
        QV_DownloaderManager& queue;
        const Step step;
    };

    /** On the message thread: empties the list and returns what it held. */
    std::vector<QV_DownloadTask*> takeAll (std::vector<QV_DownloadTask*>& list);

    using Action = std::function<void()>;

    struct Entry
    {
        juce::URL url;
        juce::File file;
        std::vector<Action> actions;
        Action onFailure;
    };

    using Waiting = std::list<Entry>;

    void queueEntry (Entry entry);
    void startWaitingDownloads();
    bool mayStartLocked() const;
    bool takeNextEntry (Entry& entry, std::vector<Action>& dropped);
    void startEntry (Entry& entry);
    void reportInvalidEntry();
    void reportInvalidEntries();
    bool waitUntilStartReported (juce::URL::DownloadTask* task);
    void reportProgressHeldUntilStart (QV_DownloadTask* task);
    /** Under the lock: the task's start counts as told, so its own thread reports the rest. */
    void countStartReportedLocked (const juce::URL::DownloadTask* task);
    static bool messageLoopIsStopping();
    std::vector<Action> takeActionsOf (const juce::URL::DownloadTask* task);
    Action takeFailureActionOf (const juce::URL::DownloadTask* task);
    void runPostDownloadActions (const juce::File& targetFile, std::vector<Action> actions);
    int countUnfinishedLocked() const;
    /** Counts the task as finished, once, and starts what may start in its place. */
    void freePlaceOf (const juce::URL::DownloadTask* task);

    template <typename Callback>
    void callListeners (Callback&& callback);

    //==============================================================================
    const QV_FileDownload::Sync fileSync;

    // Everything below is guarded by `lock`.
    juce::OwnedArray<juce::URL::DownloadTask> downloadTasks;
    Waiting downloadQueue;
    std::multimap<juce::String, Waiting::iterator> waitingByTarget; // by full path, in queue order per path
    std::vector<std::pair<juce::File, Action>> actionsForNextEntry; // from addPostDownloadAction
    std::map<const juce::URL::DownloadTask*, std::vector<Action>> taskActions;
    std::map<const juce::URL::DownloadTask*, Action> taskFailureActions;
    juce::ListenerList<Listener> listeners;

    std::set<const juce::URL::DownloadTask*> reportedTasks, endedTasks;
    std::vector<QV_DownloadTask*> connectedTasks; // answered, start not reported yet
    std::map<const juce::URL::DownloadTask*, std::pair<juce::int64, juce::int64>>
        progressBeforeStartReport; // the latest progress of each, until its start is reported
    std::vector<QV_DownloadTask*> doneTasks; // last report made, not released yet
    std::set<const juce::URL::DownloadTask*> releasedTasks; // thread and connection freed
    std::vector<std::pair<Listener*, std::thread::id>> listenersBeingCalled;
    int numUnfinished = 0;          // started, or about to be, and not ended
    int numAwaitingStartReport = 0; // started, start not reported on the message thread yet
    int invalidEntriesToReport = 0; // found off the message thread, reported on it
    bool shuttingDown = false;

    mutable std::mutex lock;
    std::condition_variable listenerCallEnded; // a removal waits on it for the calls under way
    std::condition_variable startReported;     // the download threads wait on it for their start report
    MessageThreadStep startReporter { *this, &QV_DownloaderManager::reportConnectedTasks };
    MessageThreadStep taskReleaser { *this, &QV_DownloaderManager::releaseDoneTasks };

    /** Brings releaseDoneTasks back shortly for tasks whose threads had not yet returned. */
    struct ReleaseRetry final : juce::Timer
    {
        explicit ReleaseRetry (QV_DownloaderManager& q) : queue (q) {}

        void timerCallback() override
        {
            stopTimer();
            queue.releaseDoneTasks();
        }

        QV_DownloaderManager& queue;
    } releaseRetry { *this };
    static constexpr int releaseRetryMs = 2;
    MessageThreadStep invalidEntryReporter { *this, &QV_DownloaderManager::reportInvalidEntries };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_DownloaderManager)
};
