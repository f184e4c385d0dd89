#include "ground/QV_DownloadTask.h"

/** The part of a task that holds resources: its thread and its download's connection. */
class QV_DownloadTask::Worker final : public juce::Thread
{
public:
    Worker (QV_DownloadTask& t, juce::URL address, juce::File targetFile)
        : juce::Thread ("Download Task Thread"), download (std::move (address), std::move (targetFile)), task (t)
    {
    }

    ~Worker() override
    {
        signalThreadShouldExit();
        download.cancel();
        waitForThreadToExit (-1);
    }

    void run() override { task.run (*this); }

    QV_FileDownload download;

private:
    QV_DownloadTask& task;
};

//==============================================================================
QV_DownloadTask::QV_DownloadTask (juce::URL address, juce::File targetFile, Listener& taskListener)
    : listener (taskListener),
      worker (std::make_unique<Worker> (*this, std::move (address), targetFile))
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
    worker->startThread();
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
