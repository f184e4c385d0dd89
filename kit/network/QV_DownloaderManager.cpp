#include "kit/network/QV_DownloaderManager.h"

#include <algorithm>
#include <chrono>
#include <memory>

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

        stateChanged.notify_all();
    }
}

//==============================================================================
QV_DownloaderManager::QV_DownloaderManager() = default;

QV_DownloaderManager::~QV_DownloaderManager()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        shuttingDown = true;
    }

    // Wakes the download threads that wait for their start to be reported; they now return
    // without telling anybody.
    stateChanged.notify_all();
    cancelPendingUpdate();
    startReporter.cancelPendingUpdate();
    taskReleaser.cancelPendingUpdate();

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
    // The folder comes first: a download ending on another thread may start this entry at once.
    if (targetFile.getFullPathName().isNotEmpty() && ! targetFile.getParentDirectory().isDirectory())
        targetFile.getParentDirectory().createDirectory();

    {
        const std::lock_guard<std::mutex> guard (lock);
        downloadQueue.emplace_back (url, targetFile);
    }

    callListeners ([&] (Listener& l) { l.downloadAddedToQueue (url, targetFile); });
    triggerAsyncUpdate();
}

void QV_DownloaderManager::addPostDownloadAction (juce::File targetFile, std::function<void()> action)
{
    const std::lock_guard<std::mutex> guard (lock);
    postDownloadActions.add (new PostDownloadAction (std::move (action), targetFile));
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

    stateChanged.wait (guard, [&]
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

int QV_DownloaderManager::countUnfinishedLocked() const
{
    return (int) std::count_if (downloadTasks.begin(), downloadTasks.end(), [this] (const auto* task)
    {
        return endedTasks.count (task) == 0;
    });
}

//==============================================================================
void QV_DownloaderManager::handleAsyncUpdate()
{
    downloadNextURL();
}

bool QV_DownloaderManager::takeNextEntry (std::pair<juce::URL, juce::File>& entry)
{
    const std::lock_guard<std::mutex> guard (lock);

    while (countUnfinishedLocked() < maxUnfinishedDownloads && ! downloadQueue.empty())
    {
        const auto& oldest = downloadQueue.front();

        const auto usable = oldest.first.toString (true).isNotEmpty() && oldest.second.getFullPathName().isNotEmpty();

        if (usable)
            entry = oldest;

        downloadQueue.pop_front();

        if (usable)
            return true;
    }

    return false;
}

void QV_DownloaderManager::downloadNextURL()
{
    std::pair<juce::URL, juce::File> entry;

    if (! takeNextEntry (entry))
        return;

    const auto folder = entry.second.getParentDirectory();

    if (! folder.isDirectory() || ! folder.hasWriteAccess() || entry.second.isDirectory())
    {
        reportInvalidEntry();
        return;
    }

    auto* task = new QV_DownloadTask (entry.first, entry.second, *this);

    {
        const std::lock_guard<std::mutex> guard (lock);
        downloadTasks.add (task);
    }

    // Connects on its own thread; connected() has its start reported.
    task->start();
}

void QV_DownloaderManager::reportInvalidEntry()
{
    callListeners ([] (Listener& l) { l.downloadInvalid (nullptr); });

    // Nothing will end for this entry, so nothing else would start the next one.
    triggerAsyncUpdate();
}

void QV_DownloaderManager::handOver (std::vector<QV_DownloadTask*>& list,
                                     QV_DownloadTask* task,
                                     MessageThreadStep& step)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        list.push_back (task);
    }

    step.triggerAsyncUpdate();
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
    handOver (connectedTasks, task, startReporter);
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

        {
            const std::lock_guard<std::mutex> guard (lock);
            reportedTasks.insert (task);
        }

        stateChanged.notify_all();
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

        stateChanged.wait_for (guard, std::chrono::milliseconds (50));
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
        triggerAsyncUpdate();
        return;
    }

    if (! waitUntilStartReported (task))
        return;

    // An answer with an error status, or none at all, is never a downloaded file.
    if (task->statusCode() >= 400 || task->statusCode() <= 0)
        success = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        endedTasks.insert (task);
    }

    if (! success)
    {
        callListeners ([] (Listener& l) { l.downloadFinished (nullptr, false); });
        triggerAsyncUpdate();
        return;
    }

    callListeners ([task] (Listener& l) { l.downloadFinished (task, true); });
    triggerAsyncUpdate();
    runPostDownloadAction (task->getTargetLocation());
}

void QV_DownloaderManager::reportsEnded (QV_DownloadTask* task)
{
    // Not the queue's own update: that one starts an entry, and this end has triggered it once.
    handOver (doneTasks, task, taskReleaser);
}

void QV_DownloaderManager::releaseDoneTasks()
{
    const auto done = takeAll (doneTasks);

    // Waits for each task's thread, which has made its last report and only returns now, so
    // the message thread is not held up. The lock is not held meanwhile.
    for (auto* task : done)
        task->release();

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
    if (task == nullptr || ! waitUntilStartReported (task))
        return;

    callListeners ([&] (Listener& l) { l.downloadProgress (task, bytesDownloaded, totalLength); });
}

void QV_DownloaderManager::runPostDownloadAction (const juce::File& targetFile)
{
    std::unique_ptr<PostDownloadAction> entry;

    {
        // Taken out before it runs, so two downloads of the same file cannot both run it.
        const std::lock_guard<std::mutex> guard (lock);

        for (int i = 0; i < postDownloadActions.size(); ++i)
        {
            const auto* candidate = postDownloadActions.getUnchecked (i);

            if (candidate->second == targetFile && candidate->first != nullptr)
            {
                entry.reset (postDownloadActions.removeAndReturn (i));
                break;
            }
        }
    }

    if (entry == nullptr)
        return;

    callListeners ([&] (Listener& l) { l.installationStarted (targetFile); });
    entry->first();
    entry.reset();
    callListeners ([&] (Listener& l) { l.installationFinished (targetFile); });
}
