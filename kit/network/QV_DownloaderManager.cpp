#include "kit/network/QV_DownloaderManager.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isFolder (const char* path)
{
    struct stat info {};
    return ::stat (path, &info) == 0 && S_ISDIR (info.st_mode);
}

/** Whether a download can write its target: its folder, made when missing, takes new files and
    the target itself is no folder. Straight system calls, one look at each path: juce::File
    looked the folder up four times, a good part of the time between two small downloads. */
bool canWriteTarget (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto* folderPath = folder.getFullPathName().toRawUTF8();

    if (! isFolder (folderPath) && ! (folder.createDirectory().wasOk() && isFolder (folderPath)))
        return false;

    return ::access (folderPath, W_OK) == 0 && ! isFolder (target.getFullPathName().toRawUTF8());
}
} // namespace

template <typename Callback>
void QV_DownloaderManager::callListeners (Callback&& callback)
{
    juce::Array<Listener*> snapshot;

    {
        const std::lock_guard<std::mutex> guard (lock);
        snapshot = listeners.getListeners();
    }

    const auto thisThread = std::this_thread::get_id();

    // Most recently added first; a listener removed meanwhile is skipped.
    for (int i = snapshot.size(); --i >= 0;)
    {
        auto* listener = snapshot.getUnchecked (i);

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (shuttingDown || ! listeners.contains (listener))
                continue;

            listenersBeingCalled.emplace_back (listener, thisThread);
        }

        callback (*listener);

        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto call = std::find (listenersBeingCalled.begin(), listenersBeingCalled.end(),
                                         std::make_pair (listener, thisThread));
            listenersBeingCalled.erase (call);
        }

        // Only a removal waits for this: the download threads waiting for their start report
        // sleep on a condition of their own, so the calls of the busy downloads do not wake them.
        listenerCallEnded.notify_all();
    }
}

//==============================================================================
QV_DownloaderManager::QV_DownloaderManager (QV_FileDownload::Sync sync)
    : fileSync (sync)
{
}

QV_DownloaderManager::~QV_DownloaderManager()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        shuttingDown = true;
    }

    // Wakes the download threads that wait for their start to be reported; they now return
    // without telling anybody.
    startReported.notify_all();
    cancelPendingUpdate();
    startReporter.cancelPendingUpdate();
    taskReleaser.cancelPendingUpdate();
    releaseRetry.stopTimer();
    invalidEntryReporter.cancelPendingUpdate();

    // Deleting a task stops its download and waits for its thread, so no callback comes later.
    // The lock is not held meanwhile: a callback that is running may still need it.
    for (;;)
    {
        std::unique_ptr<juce::URL::DownloadTask> task;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (downloadTasks.isEmpty())
                break;

            task.reset (downloadTasks.removeAndReturn (downloadTasks.size() - 1));
        }
    }
}

//==============================================================================
void QV_DownloaderManager::addToDownloadQueue (juce::URL url, juce::File targetFile)
{
    queueEntry ({ url, targetFile, {}, {} });
}

void QV_DownloaderManager::addToDownloadQueue (juce::URL url, juce::File targetFile,
                                               std::function<void()> postDownloadAction)
{
    Entry entry { url, targetFile, {}, {} };

    if (postDownloadAction != nullptr)
        entry.actions.push_back (std::move (postDownloadAction));

    queueEntry (std::move (entry));
}

void QV_DownloaderManager::addToDownloadQueue (juce::URL url, juce::File targetFile,
                                               std::function<void()> postDownloadAction,
                                               std::function<void()> onFailure)
{
    Entry entry { url, targetFile, {}, std::move (onFailure) };

    if (postDownloadAction != nullptr)
        entry.actions.push_back (std::move (postDownloadAction));

    queueEntry (std::move (entry));
}

void QV_DownloaderManager::queueEntry (Entry entry)
{
    const auto url = entry.url;
    const auto targetFile = entry.file;

    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto it = actionsForNextEntry.begin(); it != actionsForNextEntry.end();)
        {
            if (it->first == targetFile)
            {
                entry.actions.push_back (std::move (it->second));
                it = actionsForNextEntry.erase (it);
            }
            else
            {
                ++it;
            }
        }

        const auto path = targetFile.getFullPathName();
        downloadQueue.push_back (std::move (entry));
        waitingByTarget.emplace (path, std::prev (downloadQueue.end()));
    }

    callListeners ([&] (Listener& l) { l.downloadAddedToQueue (url, targetFile); });
    triggerAsyncUpdate();
}

void QV_DownloaderManager::addPostDownloadAction (juce::File targetFile, std::function<void()> action)
{
    if (action == nullptr)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    actionsForNextEntry.emplace_back (targetFile, std::move (action));
}

void QV_DownloaderManager::moveToFront (const juce::Array<juce::File>& targetFiles)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Last first, each put at the very front, so the first one given ends up first.
    for (int i = targetFiles.size(); --i >= 0;)
    {
        const auto [first, last] = waitingByTarget.equal_range (targetFiles.getReference (i).getFullPathName());

        for (auto it = last; it != first;)
        {
            --it;
            downloadQueue.splice (downloadQueue.begin(), downloadQueue, it->second);
        }
    }
}

void QV_DownloaderManager::addListener (Listener* listener)
{
    const std::lock_guard<std::mutex> guard (lock);
    listeners.add (listener);
}

void QV_DownloaderManager::removeListener (Listener* listener)
{
    std::unique_lock<std::mutex> guard (lock);
    listeners.remove (listener);

    // A call already under way on another thread must end before the caller may delete the
    // listener; a call on this very thread is the caller itself.
    const auto thisThread = std::this_thread::get_id();

    listenerCallEnded.wait (guard, [&]
    {
        return std::none_of (listenersBeingCalled.begin(), listenersBeingCalled.end(), [&] (const auto& call)
        {
            return call.first == listener && call.second != thisThread;
        });
    });
}

int QV_DownloaderManager::getNumWaitingDownloads() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) downloadQueue.size();
}

int QV_DownloaderManager::getNumUnfinishedDownloads() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return countUnfinishedLocked();
}

int QV_DownloaderManager::getNumPostDownloadActions() const
{
    const std::lock_guard<std::mutex> guard (lock);
    auto count = actionsForNextEntry.size();

    for (const auto& entry : downloadQueue)
        count += entry.actions.size();

    for (const auto& [task, actions] : taskActions)
        count += actions.size();

    return (int) count;
}

int QV_DownloaderManager::countUnfinishedLocked() const
{
    return numUnfinished;
}

//==============================================================================
void QV_DownloaderManager::handleAsyncUpdate()
{
    startWaitingDownloads();
}

bool QV_DownloaderManager::mayStartLocked() const
{
    // Off the message thread a start has to wait for nothing, but each started task holds a
    // thread and a connection until the message thread has reported its start: while that
    // thread is busy, ended tasks would pile up behind it without this bound.
    return ! shuttingDown && countUnfinishedLocked() < maxUnfinishedDownloads &&
           numAwaitingStartReport < maxAwaitingStartReport;
}

bool QV_DownloaderManager::takeNextEntry (Entry& entry, std::vector<Action>& dropped)
{
    const std::lock_guard<std::mutex> guard (lock);

    while (mayStartLocked() && ! downloadQueue.empty())
    {
        auto& front = downloadQueue.front();
        const auto [first, last] = waitingByTarget.equal_range (front.file.getFullPathName());
        const auto byTarget = std::find_if (first, last, [&] (const auto& e) { return e.second == downloadQueue.begin(); });

        if (byTarget != last)
            waitingByTarget.erase (byTarget);

        const auto usable = front.url.toString (true).isNotEmpty() && front.file.getFullPathName().isNotEmpty();

        if (usable)
            entry = std::move (front);
        else
            std::move (front.actions.begin(), front.actions.end(), std::back_inserter (dropped));

        downloadQueue.pop_front();

        if (usable)
        {
            // Holds the place until the task is made, so no other thread starts a fourth.
            ++numUnfinished;
            return true;
        }
    }

    return false;
}

void QV_DownloaderManager::startWaitingDownloads()
{
    // On the message thread (an addition) or on the thread of a download that just ended, so
    // a place that comes free is taken again at once instead of at a later turn of the loop.
    if (! juce::MessageManager::existsAndIsCurrentThread() && messageLoopIsStopping())
        return;

    for (;;)
    {
        Entry entry;

        {
            // Actions of entries that never start go unrun, destroyed outside the lock.
            std::vector<Action> dropped;

            if (! takeNextEntry (entry, dropped))
                return;
        }

        startEntry (entry);
    }
}

void QV_DownloaderManager::startEntry (Entry& entry)
{
    const auto writable = canWriteTarget (entry.file);
    std::unique_lock<std::mutex> guard (lock);

    if (shuttingDown || ! writable)
    {
        --numUnfinished;
        const auto invalid = ! shuttingDown;
        guard.unlock();
        entry.actions.clear();

        if (invalid)
        {
            reportInvalidEntry();

            if (entry.onFailure != nullptr)
                entry.onFailure();
        }

        return;
    }

    auto* task = new QV_DownloadTask (entry.url, entry.file, *this, fileSync);
    downloadTasks.add (task);
    ++numAwaitingStartReport;

    if (! entry.actions.empty())
        taskActions[task] = std::move (entry.actions);

    if (entry.onFailure != nullptr)
        taskFailureActions[task] = std::move (entry.onFailure);

    // Started under the lock: the queue's destruction, which may come from the message thread
    // while another download's thread is here, deletes only tasks that have been started.
    // Connects on its own thread; connected() has its start reported.
    task->start();
}

void QV_DownloaderManager::reportInvalidEntry()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        callListeners ([] (Listener& l) { l.downloadInvalid (nullptr); });
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        ++invalidEntriesToReport;
    }

    invalidEntryReporter.triggerAsyncUpdate();
}

void QV_DownloaderManager::reportInvalidEntries()
{
    int count = 0;

    {
        const std::lock_guard<std::mutex> guard (lock);
        std::swap (count, invalidEntriesToReport);
    }

    while (--count >= 0)
        callListeners ([] (Listener& l) { l.downloadInvalid (nullptr); });
}

std::vector<QV_DownloadTask*> QV_DownloaderManager::takeAll (std::vector<QV_DownloadTask*>& list)
{
    std::vector<QV_DownloadTask*> taken;
    const std::lock_guard<std::mutex> guard (lock);
    taken.swap (list);
    return taken;
}

void QV_DownloaderManager::connected (QV_DownloadTask* task)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        // With nobody to tell (the picture cache's queue has no listener), the start is told to
        // nobody at once, instead of by a round trip through the message thread for each download.
        if (listeners.isEmpty())
        {
            countStartReportedLocked (task);
            return;
        }

        connectedTasks.push_back (task);
    }

    startReporter.triggerAsyncUpdate();
}

void QV_DownloaderManager::reportConnectedTasks()
{
    for (auto* task : takeAll (connectedTasks))
    {
        // The status is fixed before connected() is called; 0 means that no answer came.
        const auto status = task->statusCode();

        if (status > 0 && status < 400)
            callListeners ([task] (Listener& l) { l.downloadStarted (task); });
        else
            callListeners ([task] (Listener& l) { l.downloadInvalid (task); });

        reportProgressHeldUntilStart (task);
    }

    // One wake for the whole batch: every download thread waiting for its start report sleeps
    // on this condition, and a wake for each report had them all contend for the queue's lock
    // with this thread again and again, which held the message loop for a long time.
    startReported.notify_all();

    // Starts held back while too many tasks waited for their start report may go now.
    startWaitingDownloads();
}

void QV_DownloaderManager::countStartReportedLocked (const juce::URL::DownloadTask* task)
{
    reportedTasks.insert (task);
    --numAwaitingStartReport;
}

// The progress that came while the start was not yet reported follows the start, the latest
// of it only; the task counts as reported once none is left, so that its thread reports its
// later progress and its end itself, after this.
void QV_DownloaderManager::reportProgressHeldUntilStart (QV_DownloadTask* task)
{
    for (;;)
    {
        std::pair<juce::int64, juce::int64> held;

        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto found = progressBeforeStartReport.find (task);

            if (found == progressBeforeStartReport.end())
            {
                countStartReportedLocked (task);
                return;
            }

            held = found->second;
            progressBeforeStartReport.erase (found);
        }

        callListeners ([&] (Listener& l) { l.downloadProgress (task, held.first, held.second); });
    }
}

//==============================================================================
bool QV_DownloaderManager::waitUntilStartReported (juce::URL::DownloadTask* task)
{
    // The task's thread starts inside downloadToFile, so its first reports can arrive before
    // the message thread has kept the task and told the listeners that it started.
    std::unique_lock<std::mutex> guard (lock);

    while (! shuttingDown && reportedTasks.count (task) == 0)
    {
        // A stopping message loop reports no start any more, and the message thread may be
        // busy tearing down for a long time before it destroys this queue. Nothing tells the
        // queue that the loop stops, so the wait looks again now and then.
        if (messageLoopIsStopping())
            return false;

        startReported.wait_for (guard, std::chrono::milliseconds (50));
    }

    return ! shuttingDown;
}

bool QV_DownloaderManager::messageLoopIsStopping()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->hasStopMessageBeenSent();
}

void QV_DownloaderManager::finished (juce::URL::DownloadTask* task, bool success)
{
    if (task == nullptr)
    {
        callListeners ([] (Listener& l) { l.downloadFinished (nullptr, false); });
        startWaitingDownloads();
        return;
    }

    // Done already by downloadEnded() when the task told of it.
    freePlaceOf (task);

    if (! waitUntilStartReported (task))
        return;

    // An answer with an error status, or none at all, is never a downloaded file.
    if (task->statusCode() >= 400 || task->statusCode() <= 0)
        success = false;

    if (! success)
    {
        // The failed download's actions go with it: a later download of the same file belongs
        // to whoever asks for it then.
        takeActionsOf (task);
        callListeners ([] (Listener& l) { l.downloadFinished (nullptr, false); });

        if (const auto onFailure = takeFailureActionOf (task); onFailure != nullptr)
            onFailure();

        return;
    }

    takeFailureActionOf (task);
    callListeners ([task] (Listener& l) { l.downloadFinished (task, true); });
    runPostDownloadActions (task->getTargetLocation(), takeActionsOf (task));
}

void QV_DownloaderManager::downloadEnded (QV_DownloadTask* task)
{
    // The next download starts before this one's end is reported, which may wait for the
    // message thread: the place is free from now on.
    freePlaceOf (task);
}

void QV_DownloaderManager::freePlaceOf (const juce::URL::DownloadTask* task)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! endedTasks.insert (task).second)
            return;

        --numUnfinished;
    }

    startWaitingDownloads();
}

void QV_DownloaderManager::reportsEnded (QV_DownloadTask* task)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        doneTasks.push_back (task);
    }

    // Not the queue's own update: that one starts an entry, and this end has triggered it once.
    taskReleaser.triggerAsyncUpdate();
}

void QV_DownloaderManager::releaseDoneTasks()
{
    // A task's thread returns just after its last report. One that has not yet is looked at
    // again shortly instead of waited for: the message thread never waits for a download thread
    // (one held off the processor at that moment held the window with it).
    std::vector<QV_DownloadTask*> done, returning;

    for (auto* task : takeAll (doneTasks))
        (task->hasRunEnded() ? done : returning).push_back (task);

    for (auto* task : done)
        task->release();

    if (! returning.empty())
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            doneTasks.insert (doneTasks.begin(), returning.begin(), returning.end());
        }

        releaseRetry.startTimer (releaseRetryMs);
    }

    std::vector<std::unique_ptr<juce::URL::DownloadTask>> spent;

    {
        const std::lock_guard<std::mutex> guard (lock);
        releasedTasks.insert (done.begin(), done.end());

        // Listeners may tell tasks apart by their addresses, so the small records of released
        // tasks stay while the queue has work; once it has none, they go together.
        if (! downloadQueue.empty() || releasedTasks.size() != (size_t) downloadTasks.size())
            return;

        while (! downloadTasks.isEmpty())
            spent.emplace_back (downloadTasks.removeAndReturn (downloadTasks.size() - 1));

        reportedTasks.clear();
        endedTasks.clear();
        releasedTasks.clear();
    }
}

void QV_DownloaderManager::progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded,
                                     juce::int64 totalLength)
{
    if (task == nullptr)
        return;

    {
        // A report that comes before the start has been reported is kept for the message thread
        // to report just after the start, rather than waited for: waiting held the body, and
        // with it the queue's place, until the message thread came round.
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        if (reportedTasks.count (task) == 0)
        {
            progressBeforeStartReport[task] = { bytesDownloaded, totalLength };
            return;
        }
    }

    callListeners ([&] (Listener& l) { l.downloadProgress (task, bytesDownloaded, totalLength); });
}

std::vector<QV_DownloaderManager::Action> QV_DownloaderManager::takeActionsOf (const juce::URL::DownloadTask* task)
{
    std::vector<Action> actions;
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto found = taskActions.find (task); found != taskActions.end())
    {
        actions = std::move (found->second);
        taskActions.erase (found);
    }

    return actions;
}

QV_DownloaderManager::Action QV_DownloaderManager::takeFailureActionOf (const juce::URL::DownloadTask* task)
{
    Action action;
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto found = taskFailureActions.find (task); found != taskFailureActions.end())
    {
        action = std::move (found->second);
        taskFailureActions.erase (found);
    }

    return action;
}

void QV_DownloaderManager::runPostDownloadActions (const juce::File& targetFile, std::vector<Action> actions)
{
    if (actions.empty())
        return;

    callListeners ([&] (Listener& l) { l.installationStarted (targetFile); });

    for (auto& action : actions)
        action();

    actions.clear();
    callListeners ([&] (Listener& l) { l.installationFinished (targetFile); });
}
