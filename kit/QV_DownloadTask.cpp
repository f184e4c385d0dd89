/*
 * Runs one download on the task's own thread, filling the DownloadTask fields and reporting to the
 * listener between the steps.
 */
#include "kit/QV_DownloadTask.h"

QV_DownloadTask::QV_DownloadTask (juce::URL address, juce::File targetFile, Listener& taskListener)
    : juce::Thread ("Download Task Thread"),
      download (std::move (address), targetFile),
      listener (taskListener)
{
    targetLocation = targetFile;
    httpCode = 0;
}

QV_DownloadTask::~QV_DownloadTask()
{
    // Cancelling after the exit flag is set lets a blocked connect or write return, so the
    // unbounded wait ends.
    signalThreadShouldExit();
    download.cancel();
    waitForThreadToExit (-1);
}

void QV_DownloadTask::start()
{
    startThread();
}

void QV_DownloadTask::run()
{
    httpCode = download.connect();
    contentLength = download.getTotalLength();

    if (threadShouldExit())
        return;

    listener.connected (this);

    auto succeeded = false;

    // Only a status from 1 to 399 gets its body written; 0 (no answer) or, for example, 404 ends
    // as failed.
    if (httpCode > 0 && httpCode < 400)
    {
        succeeded = download.writeBody ([this] (juce::int64 bytes, juce::int64 total)
        {
            downloaded = bytes;

            if (! threadShouldExit())
                listener.progress (this, bytes, total);
        });
    }

    downloaded = download.getBytesDownloaded();
    error = ! succeeded;
    finished = true;

    if (! threadShouldExit())
        listener.finished (this, succeeded);
}
