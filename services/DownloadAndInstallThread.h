#pragma once

#include "ground/QV_FileDownload.h"
#include "ground/GuardedListenerList.h"
#include "services/Product.h"

#include "services/DownloadFailureCause.h"
#include "services/InstallationFailureCause.h"
#include "services/ProgressThinning.h"
#include "services/ScriptRecord.h"
#include "services/platform/DiskImage.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class ApiManager;
class ApiRequest;

/** One download-and-install job of the installation queue.

    Its thread asks the backend for the product's download link ("installer/download"),
    downloads the product's disk image into the temporary downloads folder and, once the image
    has arrived complete, attaches it, runs its installer script unattended and unmounts it.
    Every job has a number of its own in this run of the program, and the image file and the
    volume's folder carry the product's identifier and that number in their names
    ("<id>-<job>-<file name>", "<id>-<job>-<volume name>"): no two jobs share either, whatever
    the backend calls them, so a new job of a product starts at once while a cancelled one still
    winds down. The installer's bundle keeps the name the image has on the backend.
    The download (QV_FileDownload) gives the connection 4000 ms to come up, gives up a
    transfer that stalls, and can be stopped at any moment; a download that fails or is
    stopped leaves no file. The image is written as it arrives and not forced onto the disk:
    the job installs it and deletes it, and what a crash leaves the next start removes
    (removeImagesLeftBehind); a job writes nothing before that removal is over.

    The names the link reply gives for the image file ("filename") and for its volume
    ("executable") are used only when each is one plain path component, and the image's
    address only when it is an http or https one; otherwise the download is invalid.

    The job's life is one state under one lock (stateLock), changed only by the transitions
    below, each made by one thread; the event a transition makes is told by the thread that
    made it, outside the lock:

        queued --------- begin() (queue) -------------------------------> askingForLink
        askingForLink -- image answered (job) ---- downloadStarted -----> downloading
        askingForLink -- no usable link (job) ---- downloadInvalid -----> failed
        downloading ---- body arrived whole (job) ----------------------> checkingImage
        downloading ---- body failed (job) ------- downloadFinished ----> failed
        checkingImage -- damaged (job) ----------- downloadFinished ----> failed
        checkingImage -- whole (job) ------------- downloadFinished ----> downloaded
        downloaded ----- installer begins (job) -- installationStarted -> installing
        installing ----- installer over (job) ---- installationFinished > finished
        queued --------- supersede() (queue) ----------------------------> finished
        any but ended -- cancel() (canceller) ---- downloadCanceled -----> cancelled
        failed --------- cancel() (canceller) ---- downloadCanceled -----> cancelled
        any ------------ destruction (owner) ----------------------------> abandoned

    (downloadFailed comes just before an unsuccessful downloadFinished or a downloadInvalid,
    installationFailed just before installationFinished when the installer could not do its
    work, and downloadProgress is told while downloading.) cancelled, failed, finished and
    abandoned are ends: nothing of the job is told after them, except the cancel a failed job
    still takes from its user. A cancel that comes while the job's thread tells an event, or
    while the job installs (neither its unpacking nor its installer script is stopped
    half-way), is the job's thread's to make
    (cancelOwed): it tells downloadCanceled right after that event, or after
    installationFinished. Otherwise the canceller makes it and tells it before cancel() returns,
    so whoever shows the job sees the cancel without waiting for its download, its image check
    or its thread to stop.

    One stop function (isStopping(): true once the job is cancelled, or its owner goes) is heard
    within a tenth of a second by the link request, the download and the image check; the
    unpacking of the image hears only the owner's going, which stops it (nothing of the user's
    has been touched yet), and the installer script hears nothing: once begun it runs to its
    end, unattended (ProcessRunner), and nothing it starts is ever ended by the job. The job
    waits for the script itself, as the system shell would, not for what the script leaves
    running; while it runs, its ScriptRecord tells a later start of the program about it. Only
    leaveScriptRunning() ends that wait early: the script then runs on on its own, its record
    stays and its volume is left for a later start. The link request and the download, with
    their connection, are released as soon as the download has ended; however the job ends, its
    thread removes the image, and the volume's folder unless some process still uses it (a
    later start removes that one once it is free), before it ends.

    Threads: begin(), cancel() and destruction on the queue's threads (message thread, account
    worker); the state may be read from anywhere; the download fields are written by the job's
    thread before the download starts and read by it only.
*/
class DownloadAndInstallThread final : public juce::Thread
{
public:
    //==============================================================================
    /** Where the job is in its life (see the class comment). */
    enum class Phase
    {
        queued,        ///< waiting for the queue to begin it
        askingForLink, ///< its thread asks for the link and for the image
        downloading,   ///< the image's body comes
        checkingImage, ///< the image arrived; the job checks that it is whole
        downloaded,    ///< the image is whole; the installer has not begun
        installing,    ///< attaching, installing and unmounting
        cancelled,     ///< ended by a cancel
        failed,        ///< ended with its download (no usable link, no whole image)
        finished,      ///< ended after its installer, or superseded before it began
        abandoned      ///< ended by its owner's going: nothing is told
    };

    //==============================================================================
    /** Observer of one job: the queue that owns it. Each event carries the job. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void downloadInvalid (DownloadAndInstallThread&) = 0;
        virtual void downloadCanceled (DownloadAndInstallThread&) = 0;
        virtual void downloadStarted (DownloadAndInstallThread&) = 0;
        virtual void downloadFinished (DownloadAndInstallThread&, bool success, int httpStatusCode) = 0;
        virtual void downloadProgress (DownloadAndInstallThread&, float ratio, int httpStatusCode) = 0;
        virtual void installationStarted (DownloadAndInstallThread&) = 0;
        virtual void installationFailed (DownloadAndInstallThread&, InstallationFailureCause) = 0;
        virtual void installationFinished (DownloadAndInstallThread&) = 0;

        /** Just before downloadInvalid, or downloadFinished without success: why. */
        virtual void downloadFailed (DownloadAndInstallThread&, DownloadFailureCause) {}
    };

    //==============================================================================
    /** A job for the product, which it holds until it is deleted, sending its link request with the backend client
        (not owned) and the account's access token. Its thread is not started. */
    DownloadAndInstallThread (Product* product, ApiManager* apiManager, const juce::String& accessToken);

    /** Abandons the job (nothing more is told), stops whatever its thread does and waits for the
        thread, which hears that within a tenth of a second; but an installer script under way
        is not stopped: this waits for its end (and its volume's removal), without limit, unless
        leaveScriptRunning() was called. */
    ~DownloadAndInstallThread() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** The queue's listeners have heard that the job joined the queue: from now on it may
        begin. */
    void markAnnounced();

    /** queued -> askingForLink, and starts the job's thread; false when the job is not queued
        (cancelled or superseded meanwhile) or not announced yet. */
    bool begin();

    /** queued -> finished: another job of the product has downloaded it; this one never runs. */
    void supersede();

    /** Ends the job without waiting for its thread (see the class comment): true when the cancel
        was taken, false for a job that has ended otherwise or was cancelled already. The
        thread is asked to stop, so that a listener on it waiting for the message manager's
        lock gives up; it tells nothing more of its download, installs nothing, and removes
        the image. */
    bool cancel();

    /** Like cancel(), but a cancel that comes while the job's thread tells an event waits for
        that event's end and is then told on the calling thread: not for the message thread.
        Only a cancel during the installer is left to the job's thread. */
    bool cancelAndWaitForReport();

    /** Asks the job's thread to stop without a report, as its owner's going does, without
        waiting for it: whoever deletes several jobs lets all of them stop at once. An
        installer script under way runs on to its end. */
    void abandon();

    /** From now on the job does not wait for its installer script: a wait under way ends at
        once, and a script begun later is not waited for either. The script runs on to its own
        end; its record stays and its volume is left, for a later start. Any thread. */
    void leaveScriptRunning() noexcept { installerRun.leaveRunning(); }

    /** Whether the job's thread waits for its installer script right now (any thread). */
    bool isRunningScript() const noexcept { return installerRun.isRunning(); }

    /** The job's own number in this run of the program: what may outlive the job holds this. */
    int getNumber() const noexcept { return number; }

    Product* getProduct() const noexcept { return product; }
    Phase getPhase() const;

    /** Whether the queue's listeners have heard that the job joined the queue. */
    bool isAnnounced() const;

    /** Counted against the queue's limit of downloads: asking for its link, downloading or
        checking its image, and not cancelled. */
    bool isDownloading() const;

    /** Downloaded (and its installer not begun) or installing, a cancelled installation
        included until its end: what the queue counts as installing. */
    bool isInstalling() const;

    /** True while the job may still take the place of its product: not ended, no cancel taken. */
    bool isLive() const;

    /** A failed download that has not taken its user's cancel yet. */
    bool hasFailedUncancelled() const;

    /** A cancel taken while its thread told an event, not told yet (not one waiting for an
        installer's end). */
    bool owesCancelReport() const;

    /** Tests only: called on a job's thread as the check of its downloaded image begins,
        before the image is read, so that a test can hold a job there (nullptr: nothing).
        Set it while no job runs. */
    static void setImageCheckHookForTesting (std::function<void()> hook);

    /** Replaces the clock by which progress reports are thinned (tests); before the thread
        starts. */
    void setProgressClock (ProgressThinning::Clock clock) { progressThinning = ProgressThinning (std::move (clock)); }

    /** The names the job gives the image file and the volume's folder: the backend's name
        after the product's identifier and the job's number. */
    static juce::String ownNameFor (int productId, int jobNumber, const juce::String& backendName);

    /** Removes from the temporary downloads folder what jobs of an earlier run left there (a
        run that ended abruptly): the hidden partial images of names of ownNameFor's form
        ("<id>-<job>-<name>", whatever the numbers), every whole image a job marked as its
        own (a job marks its image beside the volumes while it holds it, since a name of that
        form may be another file's, the application update's), and every volume in the mount
        root, however deep (TreeRemoval). Other files stay. Runs on the calling thread and
        stops between two files or folders once `shouldStop` returns true; it must be over
        before any job writes a file (see ImagesLeftBehindRemoval, which runs it off the
        message thread and holds the jobs back meanwhile). */
    static void removeImagesLeftBehind (const std::function<bool()>& shouldStop = {});

    //==============================================================================
    /** The job's thread: the link request, the download and the installation. */
    void run() override;

    /** A progress report of the download (on the job's thread, and by tests): passed on,
        thinned by time, as downloadProgress with the part downloaded. */
    void reportProgress (juce::int64 bytesDownloaded, juce::int64 totalLength, int httpStatusCode);

private:
    //==============================================================================
    /** The job's one state, guarded by stateLock. */
    struct State
    {
        Phase phase = Phase::queued;
        bool announced = false;  // the queue's listeners heard of the job
        bool telling = false;    // the job's thread tells an event of its phase
        bool cancelOwed = false; // cancelled while telling or installing: the job's thread tells it
    };

    static bool hasEnded (Phase) noexcept;

    void runJob();
    bool readDownloadLink (const juce::XmlElement* reply);
    void download();
    bool isStopping() const;
    void stopTransfers(); // abandons the link request and stops the download
    void releaseConnection();
    void runInstall();
    /** Attaches, installs and unmounts: true when installed, otherwise why not in `failure`. */
    bool install (InstallationFailureCause& failure);
    void discardImage();
    DiskImage::Check checkImage();

    /** Makes the transition from `from` to `to` and tells its events (the call, given each
        listener in turn) on this thread; false (and nothing told) when the job is no longer in
        `from`. A cancel that came while they were told is told right after, on this thread. */
    template <typename Event>
    bool tell (Phase from, Phase to, Event&& event);

    /** Tells an event of the phase the job is in, unless it has ended. */
    template <typename Event>
    void tellWithinPhase (Event&& event);

    /** The end of a tell: the owed cancel, when one came meanwhile (not during the installer). */
    void endTelling();

    enum class CancelReport
    {
        byThisThreadOrTheJobs, // now, unless the job's thread tells an event or installs
        byThisThreadAfterEvent // waits for an event under way, then tells it here
    };

    bool takeCancel (CancelReport);
    void tellCancel();
    bool move (Phase from, Phase to); // a transition without an event

    void failLink (DownloadFailureCause cause);
    void failDownload (Phase from, int httpStatusCode, DownloadFailureCause cause);

    //==============================================================================
    Product* const product;
    const Product::Ptr productHold; // keeps the product alive as long as the job: a refresh may replace it
    ApiManager* const apiManager;
    const juce::String accessToken;
    const int number;

    // Written and read by the job's thread only.
    juce::URL downloadURL;
    juce::File targetFile;          // <temporary downloads>/<id>-<job>-<file name>
    juce::String volumeName;        // <id>-<job>-<volume name>: the folder the image is mounted on
    juce::String bundleName;        // the backend's file name without extension
    bool scriptLeftRunning = false; // its volume then stays for a later start
    ProgressThinning progressThinning;

    std::mutex transferLock;
    std::unique_ptr<ApiRequest> linkRequest;        // guarded by transferLock
    std::unique_ptr<QV_FileDownload> imageDownload; // guarded by transferLock

    ScriptRecord installerRun;

    GuardedListenerList<Listener> listeners;

    mutable std::mutex stateLock;      // never held while a listener is called
    std::condition_variable toldEvent; // notified under stateLock when a tell ends
    State state;                       // guarded by stateLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadAndInstallThread)
};
