#include "ground/QV_DownloadTask.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
/** Threads that run downloads one after another. Making a thread for each download cost
    more than a small picture's whole download (milliseconds on a busy machine); a thread
    here takes the next download as soon as its last one has returned, and ends once it has
    waited idleLimit for one, so an idle program keeps none. A download is never queued
    behind another: it gets an idle thread or a new one at once, or the thread of the download
    whose end started it, which hands its own remaining work on (waking a waiting thread took
    a good part of a small picture's whole download).
*/
class DownloadThreads final
{
public:
    /** Never destroyed: idle threads may still wait here while the program exits. */
    static DownloadThreads& get()
    {
        static auto* threads = new DownloadThreads();
        return *threads;
    }

    /** Runs the job on a download thread. While a job of a download thread keeps the next job
        for its thread (keepNextJobHere), the first job given here on that thread waits for it
        instead. Otherwise the job gets an idle thread or a new one at once. */
    void run (std::function<void()> job)
    {
        if (keepingNextJob && nextJobOfThisThread != nullptr && *nextJobOfThisThread == nullptr)
        {
            *nextJobOfThisThread = std::move (job);
            return;
        }

        runElsewhere (std::move (job));
    }

    /** Gives the job to an idle thread or a new one at once, never to the calling thread. */
    void runElsewhere (std::function<void()> job)
    {
        {
            std::unique_lock<std::mutex> guard (lock);

            if (idle > 0)
            {
                // The place of one waiting thread, taken now so that no second job counts on it.
                --idle;
                jobs.push_back (std::move (job));

                // Woken after the lock is let go, so the thread does not wake only to wait for it.
                guard.unlock();
                jobAdded.notify_one();
                return;
            }
        }

        std::thread ([this, first = std::move (job)]() mutable { serve (std::move (first)); }).detach();
    }

    /** Called by a job on a download thread: the first job that `starting` gives to run() on this
        thread is kept for this thread, which runs it as soon as the current job returns. True
        when one was kept: the current job should then hand whatever it has left to do to
        runElsewhere and return. */
    template <typename Starting>
    static bool keepNextJobHere (Starting&& starting)
    {
        keepingNextJob = true;
        starting();
        keepingNextJob = false;
        return nextJobOfThisThread != nullptr && *nextJobOfThisThread != nullptr;
    }

    static constexpr auto idleLimit = std::chrono::seconds (2);

private:
    void serve (std::function<void()> job)
    {
        juce::Thread::setCurrentThreadName ("Download Task Thread");
        std::function<void()> nextJob;
        nextJobOfThisThread = &nextJob;

        for (;;)
        {
            job();

            // A download that ended starts the next one here, without waking another thread.
            job = std::move (nextJob);
            nextJob = nullptr;

            if (job != nullptr)
                continue;

            std::unique_lock<std::mutex> guard (lock);
            ++idle;

            if (! jobAdded.wait_for (guard, idleLimit, [this] { return ! jobs.empty(); }))
            {
                --idle;
                return;
            }

            job = std::move (jobs.front());
            jobs.pop_front();
        }
    }

    static thread_local bool keepingNextJob;
    static thread_local std::function<void()>* nextJobOfThisThread; // null on other threads

    std::mutex lock;
    std::condition_variable jobAdded;
    std::deque<std::function<void()>> jobs; // guarded by `lock`
    int idle = 0;                           // waiting threads less the jobs they are to take; guarded by `lock`
};

thread_local bool DownloadThreads::keepingNextJob = false;
thread_local std::function<void()>* DownloadThreads::nextJobOfThisThread = nullptr;

/** Tells of the end of a task's run once every job holding it has let it go: the run's own
    and, when the run handed its reports to another thread, that one too. */
struct RunEnd final
{
    ~RunEnd() { ended.set_value(); }

    std::promise<void> ended;
};
} // namespace

//==============================================================================
/** The part of a task that holds resources: its run on a download thread and its
    download's connection. */
class QV_DownloadTask::Worker final
{
public:
    Worker (QV_DownloadTask& t, juce::URL address, juce::File targetFile, QV_FileDownload::Sync sync)
        : download (std::move (address), std::move (targetFile), sync),
          task (t)
    {
    }

    ~Worker()
    {
        stopping = true;
        download.cancel();

        // The run's own end: its thread goes back to waiting for another download.
        if (runEnded.valid())
            runEnded.wait();
    }

    void start()
    {
        auto runEnd = std::make_shared<RunEnd>();
        runEnded = runEnd->ended.get_future();

        // The record, not this object, tells of the end: this object may go the moment it is told.
        DownloadThreads::get().run ([this, runEnd] { task.run (*this, runEnd); });
    }

    bool threadShouldExit() const noexcept { return stopping; }

    bool hasRunEnded() const
    {
        return ! runEnded.valid() || runEnded.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
    }

    QV_FileDownload download;

private:
    QV_DownloadTask& task;
    std::atomic<bool> stopping { false };
    std::future<void> runEnded;
};

//==============================================================================
QV_DownloadTask::QV_DownloadTask (juce::URL address, juce::File targetFile, Listener& taskListener,
                                  QV_FileDownload::Sync sync)
    : listener (taskListener),
      worker (std::make_unique<Worker> (*this, std::move (address), targetFile, sync))
{
    targetLocation = targetFile;
    httpCode = 0;
}

QV_DownloadTask::~QV_DownloadTask()
{
    release();
}

void QV_DownloadTask::start()
{
    worker->start();
}

void QV_DownloadTask::release()
{
    worker.reset();
}

bool QV_DownloadTask::hasRunEnded() const
{
    return worker == nullptr || worker->hasRunEnded();
}

void QV_DownloadTask::run (Worker& thread, std::shared_ptr<void> runEnd)
{
    auto& download = thread.download;
    httpCode = download.connect();
    contentLength = download.getTotalLength();

    if (thread.threadShouldExit())
        return;

    listener.connected (this);

    auto succeeded = false;

    if (httpCode > 0 && httpCode < 400)
    {
        succeeded = download.writeBody ([this, &thread] (juce::int64 bytes, juce::int64 total)
        {
            downloaded = bytes;

            if (! thread.threadShouldExit())
                listener.progress (this, bytes, total);
        });
    }

    downloaded = download.getBytesDownloaded();
    error = ! succeeded;
    finished = true;

    if (thread.threadShouldExit())
        return;

    // The end's reports may wait for the message thread and run post-download actions of any
    // length: when the end has started a next download, this thread goes on with that one and
    // another reports this one's end.
    if (DownloadThreads::keepNextJobHere ([this] { listener.downloadEnded (this); }))
    {
        DownloadThreads::get().runElsewhere ([this, &thread, succeeded, runEnd] { reportEnd (thread, succeeded); });
        return;
    }

    reportEnd (thread, succeeded);
}

void QV_DownloadTask::reportEnd (Worker& thread, bool succeeded)
{
    if (thread.threadShouldExit())
        return;

    listener.finished (this, succeeded);
    listener.reportsEnded (this);
}
