#pragma once

#include "services/GuardedListenerList.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

class ApiManager;
class ApiRequest;
class Product;

/** One download-and-install job of the installation queue.

    Its thread asks the backend for the product's download link ("installer/download"),
    starts downloading the product's disk image into the temporary downloads folder and ends.
    The download goes on in the framework's download thread, which, once the image has arrived
    complete with an HTTP status below 400, attaches the image, runs its installer script
    unattended and unmounts it.

    The names the link reply gives for the image file ("filename") and for its volume
    ("executable") are used only when each is one plain path component, and the image's
    address only when it is an http or https one; otherwise the download is invalid.

    Events, each on the thread that raises it:
    - on the job's thread: downloadStarted, or downloadInvalid (no usable link, no download);
    - on the download's thread: downloadProgress, downloadFinished and the installation events.
    A download whose server answers with a status of 400 or more ends in
    downloadFinished (product, false, status), whether that is known at its start or its end.
    The end of a download (downloadInvalid or downloadFinished) is reported exactly once, and
    always after downloadStarted. A cancelled job reports downloadCanceled and, from then on,
    nothing of its download; an installation already under way still reports its end.
*/
class DownloadAndInstallThread final : public juce::Thread,
                                       private juce::URL::DownloadTaskListener
{
public:
    //==============================================================================
    /** Observer of one job: the queue that owns it. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void downloadInvalid (Product*) = 0;
        virtual void downloadCanceled (Product*) = 0;
        virtual void downloadStarted (Product*) = 0;
        virtual void downloadFinished (Product*, bool success, int httpStatusCode) = 0;
        virtual void downloadProgress (Product*, float ratio, int httpStatusCode) = 0;
        virtual void installationStarted (Product*) = 0;
        virtual void installationFinished (Product*) = 0;
    };

    //==============================================================================
    /** A job for the product (not owned), sending its link request with the backend client
        (not owned) and the account's access token. Its thread is not started. */
    DownloadAndInstallThread (Product* product, ApiManager* apiManager, const juce::String& accessToken);

    /** Abandons the link request, waits for run() to end, then deletes the download, which
        stops it and waits for its thread, including an installation running there. */
    ~DownloadAndInstallThread() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** Ends the job: marks it cancelled, abandons its link request, deletes its download
        (waiting for an installation that runs on it), starts its thread when it has neither
        run nor downloaded (it then returns at once), and reports downloadCanceled. */
    void cancel();

    Product* getProduct() const noexcept { return product; }
    bool isCancelled() const noexcept { return cancelled.load(); }
    bool isInstalling() const noexcept { return installing.load(); }

    /** Set by the queue once the download of this job, or of another job of the same
        product, has ended; such a job is never started. */
    std::atomic<bool> finishedDownloading { false };

    static constexpr int progressReportInterval = 150;

    //==============================================================================
    /** The job's thread: the link request and the start of the download. */
    void run() override;

    /** Called by the download task on its thread (and by tests). */
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

private:
    //==============================================================================
    friend class ProductsInstallerManager;

    bool readDownloadLink (const juce::String& replyBody);
    void startDownload();
    void runInstall();

    /** True for the 1st, 2nd, 151st, 301st, ... call. */
    bool takeProgressReport();

    /** Claims the one report of the download's end; false when it was made already. */
    bool claimDownloadEnd();
    void reportInvalid();
    void endDownload (bool succeeded, int httpStatusCode);

    template <typename Event>
    void report (Event&& event);

    //==============================================================================
    Product* const product;
    ApiManager* const apiManager;
    const juce::String accessToken;

    // Written by the job's thread before the download starts; read by the download's thread.
    juce::URL downloadURL;
    juce::File targetFile;
    juce::String volumeName;

    std::mutex taskLock;
    std::unique_ptr<ApiRequest> linkRequest;               // guarded by taskLock
    std::unique_ptr<juce::URL::DownloadTask> downloadTask; // guarded by taskLock

    // Closed while the job's thread decides how the download started, so that the download's
    // thread, which may already run, reports nothing before that.
    juce::WaitableEvent startDecided { true };

    GuardedListenerList<Listener> listeners;

    std::atomic<bool> cancelled { false }, downloadEndReported { false }, installing { false };
    int progressCallCount = 0; // the download's thread only

    // Kept by the queue under its own lock.
    bool startedByQueue = false, countedByQueue = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadAndInstallThread)
};
