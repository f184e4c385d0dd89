#pragma once

#include "ground/QV_FileDownload.h"
#include "ground/GuardedListenerList.h"
#include "services/Product.h"

#include "services/DownloadFailureCause.h"
#include "services/InstallationFailureCause.h"
#include "services/ProgressThinning.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ApiManager;
class ApiRequest;

/** One download-and-install job of the installation queue.

    Its thread asks the backend for the product's download link ("installer/download"),
    downloads the product's disk image into the temporary downloads folder and, once the image
    has arrived complete, attaches it, runs its installer script unattended and unmounts it.
    The image file and the volume's folder carry the product's identifier in their names
    ("<id>-<file name>", "<id>-<volume name>"), so that jobs of two products never share
    either, whatever the backend calls them; the installer's bundle keeps the name the image
    has on the backend.
    The download (QV_FileDownload) gives the connection 4000 ms to come up, gives up a
    transfer that stalls, and can be stopped at any moment; a download that fails or is
    stopped leaves no file.

    The names the link reply gives for the image file ("filename") and for its volume
    ("executable") are used only when each is one plain path component, and the image's
    address only when it is an http or https one; otherwise the download is invalid.

    Events, all on the job's thread, which is also the download's thread: downloadStarted, or
    downloadInvalid (no usable link, or no answer or an HTTP status of 400 or more to the
    image's request); then downloadProgress, downloadFinished and the installation events.
    A download that fails after it started ends in downloadFinished (product, false, status);
    so does one whose image arrived but cannot be read whole (DownloadFailureCause::damaged):
    a body cut short without an announced length looks complete until it is read.
    Every such end, and every downloadInvalid, comes just after downloadFailed, which tells
    why (DownloadFailureCause). Progress is passed on thinned by time (ProgressThinning): the
    first two reports, then at most one per tenth of a second; the download reports at least once a
    second however slowly it goes, so its listeners hear of it at least that often.
    An installation whose image cannot be attached, lacks its script, or whose script exits
    with an error reports installationFailed just before its installationFinished; so does one
    whose image passed the check but unpacks damaged or past its bounds
    (InstallationFailureCause::imageDamaged).
    The end of a download (downloadInvalid or downloadFinished) is reported exactly once. A
    cancelled job reports downloadCanceled once, after every other report of its download, and
    nothing of its download from then on: when the job's thread is not reporting at the moment
    of the cancel, the canceller reports it at once, before cancel() returns, so that whoever
    shows the job sees the cancel without waiting for its download, its image check or its
    thread to stop; otherwise the job's thread reports it right after the report under way.
    An installation already under way still reports its end before the cancel; one that has
    not begun when the cancel comes is not begun (see cancel()).

    The link request and the download, with their connection, are released as soon as the
    download has ended, before the installation runs; the thread ends when run() returns.
    However the job ends (installed, failed, cancelled), its thread removes the image and the
    volume's folder before it ends: images are large, and the next job of the product may
    only download once they are gone.

    The check that the image arrived whole (DiskImage::isWhole) looks at what a cut changes
    rather than reading every byte, and stops as soon as the job is cancelled.

    Threads: cancel() and destruction on the queue's threads (message thread, account worker);
    the flags may be read from anywhere; the download fields are written by the job's thread
    before the download starts and read by it only.
*/
class DownloadAndInstallThread final : public juce::Thread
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
        virtual void installationFailed (Product*, InstallationFailureCause) = 0;
        virtual void installationFinished (Product*) = 0;

        /** Just before downloadInvalid, or downloadFinished without success: why. */
        virtual void downloadFailed (Product*, DownloadFailureCause) {}

        /** On the job's thread, after a downloadCanceled that a cancel left to it (see
            cancel()) has been heard. */
        virtual void owedCancelReported (DownloadAndInstallThread&) {}

        /** The last call on the job's thread: the job has ended, its image and volume are
            gone, and another job of its product may start. */
        virtual void jobEnded (DownloadAndInstallThread&) {}
    };

    //==============================================================================
    /** A job for the product, which it holds until it is deleted, sending its link request with the backend client
        (not owned) and the account's access token. Its thread is not started. */
    DownloadAndInstallThread (Product* product, ApiManager* apiManager, const juce::String& accessToken);

    /** Abandons the link request and stops the download, then waits for the thread, an
        installation running there included. Nothing more is reported. */
    ~DownloadAndInstallThread() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** Ends the job without waiting for its thread: marks it cancelled, abandons its link
        request and stops its download (the image check included), and starts its thread when
        it never ran (it then returns at once). The job's thread winds down behind the call:
        it reports nothing more of its download, installs nothing, and removes the image.
        downloadCanceled is reported on the calling thread before this returns, unless the
        job's thread is reporting an event at that moment (it then reports the cancel just
        after that one) or runs the installer, which is not stopped half-way (it then reports
        the cancel just after installationFinished). The thread is asked to exit first, so that
        a listener on it waiting for the message manager's lock gives up. */
    void cancel();

    /** Like cancel(), but waits until the download has stopped (the thread has ended or its
        installation has begun), so that the cancel of a job that was downloading is reported
        on the calling thread before this returns: not for the message thread. */
    void cancelAndWaitForDownload();

    /** Starts the job's thread, once; from then on until it has ended the job is under way. */
    void start();

    /** From start() (or a cancel() that started it) until the thread has removed the image
        and volume and is about to report jobEnded. */
    bool isUnderWay() const noexcept { return underWay.load(); }

    Product* getProduct() const noexcept { return product; }
    bool isCancelled() const noexcept { return cancelled.load(); }
    bool isInstalling() const noexcept { return installing.load(); }

    /** True once the download has ended without an image: invalid, failed or incomplete. */
    bool hasFailedDownload() const noexcept { return downloadEndReported.load() && ! downloadSucceeded.load(); }

    /** True from the end of a successful download until the job's thread has decided to run
        the installer: a cancel meanwhile still keeps the installer from starting. */
    bool isAwaitingInstaller() const noexcept
    {
        return downloadSucceeded.load() && ! installerDecided.load() && ! cancelled.load();
    }

    /** True from a cancel that left its downloadCanceled to the job's thread (which was
        reporting another event, or runs the installer) until every listener has heard it. */
    bool isCancelReportOwed() const;

    /** Set by the queue once the download of this job, or of another job of the same
        product, has ended; such a job is never started. */
    std::atomic<bool> finishedDownloading { false };

    /** Tests only: called on a job's thread as the check of its downloaded image begins,
        before the image is read, so that a test can hold a job there (nullptr: nothing).
        Set it while no job runs. */
    static void setImageCheckHookForTesting (std::function<void()> hook);

    /** Replaces the clock by which progress reports are thinned (tests); before the thread
        starts. */
    void setProgressClock (ProgressThinning::Clock clock) { progressThinning = ProgressThinning (std::move (clock)); }

    /** The names the job gives the image file and the volume's folder: the backend's name
        after the product's identifier. */
    static juce::String ownNameFor (int productId, const juce::String& backendName);

    /** Removes from the temporary downloads folder what jobs of an earlier run left there (a
        run that ended abruptly): images and partial images named by ownNameFor, and every
        volume in the mount root. Other files, the application update's, stay. Call it before
        any job starts. */
    static void removeImagesLeftBehind();

    //==============================================================================
    /** The job's thread: the link request, the download and the installation. */
    void run() override;

    /** A progress report of the download (on the job's thread, and by tests): passed on,
        thinned by time, as downloadProgress with the part downloaded. */
    void reportProgress (juce::int64 bytesDownloaded, juce::int64 totalLength, int httpStatusCode);

private:
    //==============================================================================
    friend class ProductsInstallerManager;

    void runJob();
    bool readDownloadLink (const juce::XmlElement* reply);
    void download();
    bool isStopped() const;
    void stopTransfers(); // abandons the link request and stops the download
    void releaseConnection();
    void runInstall();
    /** Attaches, installs and unmounts: true when installed, otherwise why not in `failure`. */
    bool install (InstallationFailureCause& failure);
    void discardImage();

    /** Returns once the thread has ended or its installation has begun: not for the message
        thread. */
    void waitForDownloadToEnd();

    /** The job's thread reports only while it holds the floor, which a cancel takes from it:
        false once the job is cancelled, and nothing may be reported then. */
    bool takeFloor();

    /** Gives the floor back; a cancel that came while it was held is reported now, after
        the reports made under it. */
    void leaveFloor();

    /** Reports the event on the job's thread unless the job is cancelled. */
    template <typename Call>
    void reportUnlessCancelled (Call&& call);

    void stopForCancel();
    void reportCancelUnlessTheThreadWill();
    void reportCancel();
    bool isWholeImage();

    /** Takes the floor and claims the one report of the download's end; false when the job
        was cancelled or the end was reported already (the floor is not held then). */
    bool claimDownloadEnd();
    void reportInvalid (DownloadFailureCause cause);
    void endDownload (bool succeeded, int httpStatusCode, DownloadFailureCause causeOfFailure);
    void reportFailure (DownloadFailureCause cause);

    /** After a successful download's end was reported: whether the installer may run, decided
        once; not when the job was cancelled meanwhile. */
    bool decideToInstall();

    //==============================================================================
    Product* const product;
    const Product::Ptr productHold; // keeps the product alive as long as the job: a refresh may replace it
    ApiManager* const apiManager;
    const juce::String accessToken;

    // Written and read by the job's thread only.
    juce::URL downloadURL;
    juce::File targetFile;   // <temporary downloads>/<id>-<file name>
    juce::String volumeName; // <id>-<volume name>: the folder the image is mounted on
    juce::String bundleName; // the backend's file name without extension

    std::mutex taskLock;
    std::unique_ptr<ApiRequest> linkRequest;      // guarded by taskLock
    std::unique_ptr<QV_FileDownload> imageDownload; // guarded by taskLock

    GuardedListenerList<Listener> listeners;

    std::atomic<bool> cancelled { false }, downloadEndReported { false }, downloadSucceeded { false },
        installing { false }, installerDecided { false }, started { false }, underWay { false };

    // Set once the thread ends or its installation begins: what cancelAndWaitForDownload waits for.
    juce::WaitableEvent downloadOver { true };

    mutable std::mutex reportLock; // never held while a listener is called
    // Guarded by reportLock: the job's thread holds the floor (onFloor) while it reports an
    // event, from the end of its download to its installer's end included; a cancel that
    // comes meanwhile is the thread's to report (cancelReportOwed) when it leaves the floor,
    // and stays owed until that report has been heard.
    bool onFloor = false, cancelReportOwed = false;
    ProgressThinning progressThinning; // the job's thread only

    // Kept by the queue under its own lock. A job starts only once its listeners have heard
    // that it joined the queue, so that no event of the job can come before that report; the
    // report waits while a cancelled job of the product still stops (queueReportHeld).
    bool startedByQueue = false, countedByQueue = false, queueReportDelivered = false, queueReportHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadAndInstallThread)
};
