#pragma once

#include "kit/QV_FileDownload.h"

#include <juce_core/juce_core.h>

//==============================================================================
/** A download task of the kit's download queue: a juce::URL::DownloadTask whose own thread
    connects and writes the body with a QV_FileDownload (connection time-out, stall limit,
    large reads, no file left behind by a failure).

    Its thread tells the listener connected() once the answer's head has arrived or no answer
    came, then progress() for the body and finished() at the end. Deleting the task stops the
    download at any moment and waits for its thread; a task being deleted reports no end.

    Threads: start() and deletion on the owner's thread; the status, length and target may be
    read from any thread after connected(); every report comes on the task's thread.
*/
class QV_DownloadTask final : public juce::URL::DownloadTask,
                              private juce::Thread
{
public:
    class Listener : public juce::URL::DownloadTaskListener
    {
    public:
        /** The answer's head has arrived (statusCode() is its HTTP status) or no answer came
            (statusCode() is 0). */
        virtual void connected (QV_DownloadTask* task) = 0;
    };

    QV_DownloadTask (juce::URL address, juce::File targetFile, Listener& listener);
    ~QV_DownloadTask() override;

    /** Starts the task's thread. */
    void start();

private:
    void run() override;

    QV_FileDownload download;
    Listener& listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_DownloadTask)
};
