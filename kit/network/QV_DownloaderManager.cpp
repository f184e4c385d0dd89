#include "kit/network/QV_DownloaderManager.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isFolder (const char* path)
{
    struct stat info
    {
    };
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

bool isAnswered (int status)
{
    return status > 0 && status < 400;
}
} // namespace

//==============================================================================
struct QV_DownloaderManager::Download
{
    Download (Entry& entry, QV_FileDownload::Sync sync)
        : task (entry.file),
          transfer (std::make_unique<QV_FileDownload> (entry.url, entry.file, sync, std::move (entry.rule))),
          actions (std::move (entry.actions)),
          onFailure (std::move (entry.onFailure))
    {
    }

    // Written only by the thread that reports on it next, just before it calls the listeners:
    // the worker for the answer, before it hands the start to the message thread; the message
    // thread for the progress held for the start; the worker again once the start is told
    // (startTold), for the progress and the end. So a listener is never handed a task that
    // another thread writes during its call.
    QV_DownloadTask task;

    // Guarded by the queue's lock.
    std::unique_ptr<QV_FileDownload> transfer; // while the body runs; used by the worker alone
    std::vector<Action> actions;
    FailureAction onFailure;
    std::optional<std::pair<juce::int64, juce::int64>> progressBeforeStart; // the latest only
    juce::int64 bytesAtEnd = 0;
    bool startTold = false, ended = false, succeeded = false;
};

//==============================================================================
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
        std::unique_lock<std::mutex> guard (lock);
        shuttingDown = true;

        for (auto& download : downloads)
            if (download->transfer != nullptr)
                download->transfer->cancel();

        // A worker in a listener call or an action finishes it; none starts another.
        workAdded.notify_all();
        workerEnded.wait (guard, [this] { return numWorkers == 0; });
    }

    cancelPendingUpdate();
}

//==============================================================================
void QV_DownloaderManager::addToDownloadQueue (juce::URL url, juce::File targetFile)
{
    queueEntry ({ url, targetFile, {}, {}, {} });
}

void QV_DownloaderManager::addToDownloadQueue (juce::URL url, juce::File targetFile,
                                               std::function<void()> postDownloadAction)
{
    addToDownloadQueue (std::move (url), std::move (targetFile), std::move (postDownloadAction), nullptr);
}

void QV_DownloaderManager::addToDownloadQueue (juce::URL url, juce::File targetFile,
                                               std::function<void()> postDownloadAction,
                                               std::function<void (int httpStatus)> onFailure)
{
    addToDownloadQueue (std::move (url), std::move (targetFile), std::move (postDownloadAction), std::move (onFailure),
                        {});
}

void QV_DownloaderManager::addToDownloadQueue (juce::URL url, juce::File targetFile,
                                               std::function<void()> postDownloadAction,
                                               std::function<void (int httpStatus)> onFailure,
                                               QV_FileDownload::BodyRule rule)
{
    Entry entry { url, targetFile, {}, std::move (onFailure), std::move (rule) };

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
        waiting.push_back (std::move (entry));
        waitingByTarget.emplace (path, std::prev (waiting.end()));
    }

    callListeners ([&] (Listener& l) { l.downloadAddedToQueue (url, targetFile); });

    // The workers are set going on the message thread, so that the entries added in one turn
    // are all there (and in the order moveToFront gives) before the first of them starts.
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
            waiting.splice (waiting.begin(), waiting, it->second);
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

    listenerCallEnded.wait (guard,
                            [&]
                            {
                                return std::none_of (listenersBeingCalled.begin(), listenersBeingCalled.end(),
                                                     [&] (const auto& call)
                                                     { return call.first == listener && call.second != thisThread; });
                            });
}

int QV_DownloaderManager::getNumWaitingDownloads() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) waiting.size();
}

int QV_DownloaderManager::getNumUnfinishedDownloads() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return numDownloading;
}

int QV_DownloaderManager::getNumPostDownloadActions() const
{
    const std::lock_guard<std::mutex> guard (lock);
    auto count = actionsForNextEntry.size();

    for (const auto& entry : waiting)
        count += entry.actions.size();

    for (const auto& download : downloads)
        count += download->actions.size();

    return (int) count;
}

//==============================================================================
// The message thread's part: one update for whatever piled up since the last.
void QV_DownloaderManager::handleAsyncUpdate()
{
    std::vector<Download*> batch;

    {
        const std::lock_guard<std::mutex> guard (lock);
        batch.swap (forMessageThread);
    }

    for (auto* download : batch)
    {
        if (download == nullptr)
            callListeners ([] (Listener& l) { l.downloadInvalid (nullptr); });
        else
            reportStart (*download);
    }

    setWorkersGoing();
}

void QV_DownloaderManager::reportStart (Download& download)
{
    auto* task = &download.task;

    if (isAnswered (task->statusCode()))
        callListeners ([task] (Listener& l) { l.downloadStarted (task); });
    else
        callListeners ([task] (Listener& l) { l.downloadInvalid (task); });

    // The progress that came meanwhile follows, the latest of it; the start counts as told once
    // none is left, and from then on the worker tells the rest itself.
    for (;;)
    {
        std::pair<juce::int64, juce::int64> held;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (! download.progressBeforeStart.has_value())
            {
                download.startTold = true;
                --numAwaitingStartReport;

                if (download.ended)
                    endsToReport.push_back (&download);

                return;
            }

            held = *download.progressBeforeStart;
            download.progressBeforeStart.reset();
        }

        // The worker leaves the task alone until the start is told.
        task->setDownloaded (held.first);
        callListeners ([&] (Listener& l) { l.downloadProgress (task, held.first, held.second); });
    }
}

void QV_DownloaderManager::setWorkersGoing()
{
    int newWorkers = 0;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown || ! hasWorkLocked())
            return;

        const auto startable = std::min ((int) waiting.size(), maxUnfinishedDownloads - numDownloading);
        const auto work = (int) endsToReport.size() + std::max (0, startable);

        workAdded.notify_all();
        newWorkers = std::min (work - numIdleWorkers, maxUnfinishedDownloads - numWorkers);
        numWorkers += std::max (0, newWorkers);
    }

    for (int i = 0; i < newWorkers; ++i)
        std::thread ([this] { work(); }).detach();
}

//==============================================================================
// A worker's loop. It holds the lock except while it downloads or reports.
void QV_DownloaderManager::work()
{
    juce::Thread::setCurrentThreadName ("Download Queue Worker");
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        ++numIdleWorkers;
        const auto hasWork = workAdded.wait_for (guard, std::chrono::milliseconds (workerIdleLimitMs),
                                                 [this] { return shuttingDown || hasWorkLocked(); });
        --numIdleWorkers;

        if (shuttingDown || ! hasWork)
            break;

        if (! endsToReport.empty())
        {
            auto* download = endsToReport.front();
            endsToReport.pop_front();
            guard.unlock();
            reportEnd (*download);
            guard.lock();
        }
        else if (auto* download = takeNextDownloadLocked (guard))
        {
            guard.unlock();
            runDownload (*download);
            guard.lock();
        }
    }

    // Notified under the lock: the queue may be gone the moment the lock is let go.
    --numWorkers;
    workerEnded.notify_all();
}

bool QV_DownloaderManager::hasWorkLocked() const
{
    return ! endsToReport.empty() || (! waiting.empty() && numDownloading < maxUnfinishedDownloads &&
                                      numAwaitingStartReport < maxAwaitingStartReport);
}

QV_DownloaderManager::Entry QV_DownloaderManager::popFrontEntryLocked()
{
    const auto [first, last] = waitingByTarget.equal_range (waiting.front().file.getFullPathName());
    const auto byTarget = std::find_if (first, last, [&] (const auto& e) { return e.second == waiting.begin(); });

    if (byTarget != last)
        waitingByTarget.erase (byTarget);

    auto entry = std::move (waiting.front());
    waiting.pop_front();
    return entry;
}

QV_DownloaderManager::Download* QV_DownloaderManager::takeNextDownloadLocked (std::unique_lock<std::mutex>& guard)
{
    auto entry = popFrontEntryLocked();

    if (entry.url.toString (true).isEmpty() || entry.file.getFullPathName().isEmpty())
    {
        // Dropped silently; its actions are let go outside the lock.
        guard.unlock();
        entry = {};
        guard.lock();
        return nullptr;
    }

    // Looked at under the lock, so that the message thread tells of this entry before it tells
    // of the start of any entry queued after it.
    if (! canWriteTarget (entry.file))
    {
        forMessageThread.push_back (nullptr);
        guard.unlock();
        triggerAsyncUpdate();
        entry.actions.clear();

        if (entry.onFailure != nullptr)
            entry.onFailure (0);

        entry = {};
        guard.lock();
        return nullptr;
    }

    downloads.push_back (std::make_unique<Download> (entry, fileSync));
    ++numDownloading;
    return downloads.back().get();
}

void QV_DownloaderManager::runDownload (Download& download)
{
    auto& transfer = *download.transfer;
    const auto status = transfer.connect();
    download.task.setAnswer (status, transfer.getTotalLength());
    bool tellMessageThread = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        // With nobody to tell (the picture cache's queue has no listener), the start is told to
        // nobody at once, instead of by a round trip through the message thread.
        download.startTold = listeners.isEmpty();
        tellMessageThread = ! download.startTold;

        if (tellMessageThread)
        {
            forMessageThread.push_back (&download);
            ++numAwaitingStartReport;
        }
    }

    if (tellMessageThread)
        triggerAsyncUpdate();

    const auto succeeded = isAnswered (status) && transfer.writeBody ([&] (juce::int64 bytes, juce::int64 total)
                                                                      { reportProgress (download, bytes, total); });

    std::unique_ptr<QV_FileDownload> spent; // its connection closed outside the lock

    {
        // The task itself is written as its end is reported: the message thread may still be
        // telling of its start.
        const std::lock_guard<std::mutex> guard (lock);
        spent = std::move (download.transfer);
        --numDownloading;
        download.succeeded = succeeded;
        download.bytesAtEnd = spent->getBytesDownloaded();
        download.ended = true;

        // The message thread hands the end to the next free worker once it has told the start.
        if (shuttingDown || ! download.startTold)
            return;
    }

    spent.reset();
    reportEnd (download);
}

void QV_DownloaderManager::reportProgress (Download& download, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    {
        // Kept for the message thread to tell just after the start, rather than waited for:
        // waiting would hold the body, and with it the worker, until the message thread came round.
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        if (! download.startTold)
        {
            download.progressBeforeStart = std::make_pair (bytesDownloaded, totalLength);
            return;
        }
    }

    // The start is told: the message thread is done with the task.
    auto* task = &download.task;
    task->setDownloaded (bytesDownloaded);
    callListeners ([&] (Listener& l) { l.downloadProgress (task, bytesDownloaded, totalLength); });
}

void QV_DownloaderManager::reportEnd (Download& download)
{
    std::vector<Action> actions;
    FailureAction onFailure;
    bool succeeded = false;
    juce::int64 bytes = 0;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        actions = std::move (download.actions);
        onFailure = std::move (download.onFailure);
        download.actions.clear();
        succeeded = download.succeeded;
        bytes = download.bytesAtEnd;
    }

    // The end is reported once the start is told, on one thread: nobody else reads the task now.
    download.task.setEnded (bytes, ! succeeded);

    if (succeeded)
    {
        onFailure = nullptr;
        auto* task = &download.task;
        callListeners ([task] (Listener& l) { l.downloadFinished (task, true); });
        runPostDownloadActions (task->getTargetLocation(), std::move (actions));
    }
    else
    {
        // The failed download's actions go with it: a later download of the same file belongs
        // to whoever asks for it then.
        actions.clear();
        callListeners ([] (Listener& l) { l.downloadFinished (nullptr, false); });

        if (onFailure != nullptr)
            onFailure (download.task.statusCode());
    }

    noteReportsEnded();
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

void QV_DownloaderManager::noteReportsEnded()
{
    std::vector<std::unique_ptr<Download>> spent;

    {
        const std::lock_guard<std::mutex> guard (lock);
        ++numReportsEnded;

        // Listeners may tell tasks apart by their addresses, so the records stay while the queue
        // has work; once it has none, they go together.
        if (! waiting.empty() || numReportsEnded != (int) downloads.size())
            return;

        spent.swap (downloads);
        numReportsEnded = 0;
    }
}
