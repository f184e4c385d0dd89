#pragma once

#include "ground/QV_FileDownload.h"

#include <juce_core/juce_core.h>

#include <memory>

//==============================================================================
/** A download task of the kit's download queue: a juce::URL::DownloadTask whose thread (its
    own while it runs, reused for later downloads once it has ended) connects and writes the
    body with a QV_FileDownload (connection time-out, stall limit, large reads, no file left behind by a failure).

    Its thread tells the listener connected() once the answer's head has arrived or no answer
    came, then progress() for the body, downloadEnded() and finished() at the end, and last
    reportsEnded(); when downloadEnded() started another download, finished() and reportsEnded()
    come from another download thread.
    release() stops the download at any moment, waits for its run to end, frees its thread and
    the connection; the task keeps its results (status, lengths, target). A task released or
    deleted while its download runs reports no end.

    Threads: start() once, on any thread but the task's own; release() and deletion on the
    owner's thread, never on the task's own;
    the status, length and target may be read from any thread after connected(); every
    report comes on a download thread, as told above.
*/
class QV_DownloadTask final : public juce::URL::DownloadTask
{
public:
    class Listener : public juce::URL::DownloadTaskListener
    {
    public:
        /** The answer's head has arrived (statusCode() is its HTTP status) or no answer came
            (statusCode() is 0). */
        virtual void connected (QV_DownloadTask* task) = 0;

        /** The download has ended (its results are fixed), just before finished(); the listener
            may start the next download here. The first task started from here runs on this same
            thread next, and then finished() and reportsEnded() come from another thread. */
        virtual void downloadEnded (QV_DownloadTask* task) = 0;

        /** After the last report of a download that was not released: the task's thread uses
            nothing of the task any more, so the task may now be released. */
        virtual void reportsEnded (QV_DownloadTask* task) = 0;
    };

    QV_DownloadTask (juce::URL address, juce::File targetFile, Listener& listener,
                     QV_FileDownload::Sync sync = QV_FileDownload::Sync::toDisk);
    ~QV_DownloadTask() override;

    /** Starts the task's thread. */
    void start();

    /** Stops the download if it still runs, waits for its thread and frees the thread and the
        connection. Nothing is reported afterwards. */
    void release();

    /** Whether the task's thread is done with it: after its last report its thread still has
        to return, and release() waits for that. Released or never started counts as ended.
        On the owner's thread. */
    bool hasRunEnded() const;

private:
    class Worker;

    void run (Worker& worker, std::shared_ptr<void> runEnd);
    void reportEnd (Worker& worker, bool succeeded);

    Listener& listener;
    std::unique_ptr<Worker> worker; // null once released

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_DownloadTask)
};
