#pragma once

#include "ground/QV_DownloadTask.h"
#include "ground/QV_FileDownload.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

//==============================================================================
/** A queue of downloads, each a source address and a target file, started oldest first
    unless moveToFront has put some waiting entries ahead of the others.

    What runs where:
    - Any thread adds entries (downloadAddedToQueue is told on that thread) and asks the queue's
      asynchronous update to set workers going.
    - Up to 3 workers, threads of the queue's own, loop: take the front waiting entry, create its
      target's folder, download it with a QV_FileDownload (4000 ms connection time-out, stall
      limit, no file left by a failure), tell its progress and its end, run its post-download
      actions, take the next. So an end starts the next download on the same thread at once,
      and the queue keeps 3 downloads unfinished while it has waiting entries, as long as no
      worker is held by a listener call or an action: hand anything slow to a thread of yours.
      A download's connection is closed when its body ends; a worker ends once it has waited
      2 s for work, so an idle program keeps none.
    - The message thread, at the queue's asynchronous update (one wake for whatever has piled
      up), tells of every download whose answer's head came: downloadStarted, or downloadInvalid
      for an error status or no answer, followed by the latest progress that came before it;
      tells downloadInvalid (nullptr) for every entry whose target's folder cannot be written;
      and sets idle or new workers to the waiting entries. While the queue has no listener a
      start is told to nobody, at once, by its worker.

    For each task, downloadStarted or downloadInvalid always comes before its progress and end
    reports. A worker whose download ends before the message thread has told of its start does
    not wait for it: it takes the next entry, and the next free worker tells of the end once
    the start is told. While maxAwaitingStartReport starts wait for the message thread, no
    download starts. A download answered with an HTTP status of 400 or more ends as a failure,
    and the error page that was written into its target file is removed.

    Post-download actions belong to one entry: the one they are queued with, or, for an action
    given to addPostDownloadAction, the next entry of that target file queued after it. A
    successful download runs the actions of its entry, each once; a download that fails, an
    entry that cannot start and the queue's destruction drop them unrun, so no action outlives
    the download it was meant for.

    The task a listener is handed is a small record (QV_DownloadTask) that stays until the queue
    has nothing under way, so while downloads go on no two tasks share an address; a listener
    may use it only during that call, and no other thread writes it meanwhile: it shows the
    download as that event tells it (during downloadStarted the answer's head, with the bytes
    of the last progress told; the end only from downloadFinished on). Destroying the queue
    stops the running downloads at once, also those still waiting for an answer, waits for its
    workers to return and tells no listener. No listener is called while the queue holds its lock. Once removeListener
   has returned, the listener gets no further call, so it may then be deleted; a listener's callback must therefore
   never wait for the thread that removes it.

    Events reach the listeners, most recently added first, on these threads:
    - downloadAddedToQueue: the thread that called addToDownloadQueue;
    - downloadStarted, downloadInvalid: the message thread;
    - downloadProgress: the download's worker, or the message thread for the latest progress
      that came before the start was told;
    - downloadFinished and the installation events: the download's worker or, when its body
      ended before its start was told, the next free worker.
*/
class QV_DownloaderManager final : private juce::AsyncUpdater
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
        be written), on the download's thread or the one that found the folder unwritable, with
        the answer's HTTP status: 0 when no answer came or no download could be made, below 400
        for a body cut short or stalled. It is dropped unrun when the download succeeds, for an
        entry without address or target, and by the queue's destruction. */
    void addToDownloadQueue (juce::URL url, juce::File targetFile, std::function<void()> postDownloadAction,
                             std::function<void (int httpStatus)> onFailure);

    /** As above, with a rule the body must keep to (see QV_FileDownload::BodyRule): a body that
        breaks it stops there, leaves nothing and fails with the answer's status. */
    void addToDownloadQueue (juce::URL url, juce::File targetFile, std::function<void()> postDownloadAction,
                             std::function<void (int httpStatus)> onFailure, QV_FileDownload::BodyRule rule);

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

    /** How long a worker waits for work before it ends. */
    static constexpr int workerIdleLimitMs = 2000;

private:
    //==============================================================================
    using Action = std::function<void()>;
    using FailureAction = std::function<void (int httpStatus)>;

    struct Entry
    {
        juce::URL url;
        juce::File file;
        std::vector<Action> actions;
        FailureAction onFailure;
        QV_FileDownload::BodyRule rule;
    };

    using Waiting = std::list<Entry>;

    /** A download a worker has taken, with what its reports need. */
    struct Download;

    void queueEntry (Entry entry);
    void handleAsyncUpdate() override;
    void reportStart (Download& download);
    void setWorkersGoing();

    void work();
    bool hasWorkLocked() const;
    Download* takeNextDownloadLocked (std::unique_lock<std::mutex>& guard);
    Entry popFrontEntryLocked();
    void runDownload (Download& download);
    void reportProgress (Download& download, juce::int64 bytesDownloaded, juce::int64 totalLength);
    void reportEnd (Download& download);
    void runPostDownloadActions (const juce::File& targetFile, std::vector<Action> actions);
    void noteReportsEnded();

    template <typename Callback>
    void callListeners (Callback&& callback);

    //==============================================================================
    const QV_FileDownload::Sync fileSync;

    mutable std::mutex lock;

    // Everything below is guarded by `lock`.
    Waiting waiting;
    std::multimap<juce::String, Waiting::iterator> waitingByTarget; // by full path, in queue order per path
    std::vector<std::pair<juce::File, Action>> actionsForNextEntry; // from addPostDownloadAction
    std::vector<std::unique_ptr<Download>> downloads;               // taken since the queue was last idle
    std::vector<Download*> forMessageThread; // answered, start not told yet; null: a target that cannot be written
    std::deque<Download*> endsToReport;      // ended before their start was told, which now is
    juce::ListenerList<Listener> listeners;
    std::vector<std::pair<Listener*, std::thread::id>> listenersBeingCalled;
    int numDownloading = 0;         // taken by a worker, body not ended
    int numAwaitingStartReport = 0; // answered, start not told on the message thread yet
    int numReportsEnded = 0;        // of `downloads`
    int numWorkers = 0, numIdleWorkers = 0;
    bool shuttingDown = false;

    std::condition_variable workAdded;         // idle workers wait on it
    std::condition_variable workerEnded;       // the destruction waits on it for every worker
    std::condition_variable listenerCallEnded; // a removal waits on it for the calls under way

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_DownloaderManager)
};
