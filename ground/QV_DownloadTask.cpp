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
    behind another: it gets an idle thread or a new one at once.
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

    void run (std::function<void()> job)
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

    static constexpr auto idleLimit = std::chrono::seconds (2);

private:
    void serve (std::function<void()> job)
    {
        juce::Thread::setCurrentThreadName ("Download Task Thread");

        for (;;)
        {
            job();
            job = nullptr;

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

    std::mutex lock;
    std::condition_variable jobAdded;
    std::deque<std::function<void()>> jobs; // guarded by `lock`
    int idle = 0;                           // waiting threads less the jobs they are to take; guarded by `lock`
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
        auto ended = std::make_shared<std::promise<void>>();
        runEnded = ended->get_future();

        // The promise, not this object, tells of the end: this object may go the moment it is told.
        DownloadThreads::get().run (
            [this, ended]
            {
                task.run (*this);
                ended->set_value();
            });
    }

    bool threadShouldExit() const noexcept { return stopping; }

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

void QV_DownloadTask::run (Worker& thread)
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

    listener.finished (this, succeeded);
    listener.reportsEnded (this);
}
