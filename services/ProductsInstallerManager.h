#pragma once

#include "ground/GuardedListenerList.h"

#include "services/CarriedOverScripts.h"
#include "services/DownloadAndInstallThread.h"
#include "services/UninstallThread.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <vector>

class ApiManager;
class Product;

/** The installation pipeline: a first-in-first-out queue of download-and-install jobs, of
    which at most maxConcurrentJobs download at a time, and uninstall jobs, which start at once.

    A job counts as active from its start (its link request) until its download ends
    (downloadInvalid or downloadFinished) or it is cancelled; the next queued job starts then,
    while the installation of the ended one may still run. What a job is doing is its own
    state (DownloadAndInstallThread::Phase); the queue keeps nothing of a job beside it. Two
    jobs of one product never download or install at the same time: a job waits while
    another job of its product downloads, awaits its installer or installs (a cancelled
    installation included, until its end), but not for a cancelled job that still winds
    down, whose files carry its own job number. When a product's download ends every job of
    that product still queued is superseded and never starts. A product is known by its
    identifier here: a catalogue refresh replaces the Product objects, and the jobs of the
    replaced one still count as that product's.

    Installer and uninstaller scripts run unattended and are never ended by the queue, at a
    job's end or at a quit: a job waits for its script itself, not for what the script leaves
    running. A script an earlier run of the program started (and left running: a quit that left
    it, a killed program) is found at construction from its record (CarriedOverScripts): until
    it ends its product counts as installing or uninstalling in getJobsOf(), and a new job of
    the product waits as it waits for another job's installer. When it ends the listeners hear
    installationFinished or uninstallationFinished for the product, on the watch's thread, with
    a product that carries only its identifier and name.

        Every job holds its product (Product::Ptr) until the job is deleted, so a refresh never frees
    a product a job uses; the events carry the job's own product, which may be one the
    catalogue has replaced meanwhile. A listener that needs the product as it is listed now
    looks it up by the event's product identifier.

    Threads: downloadAndInstallProduct(), uninstallProduct(), cancelJobsOf(), stopAllJobs(),
    leaveScriptsRunning() and the listener registration belong to the message thread,
    cancelAllJobs() may run on any thread but the job threads; getActiveJobs(), getNumJobs(),
    getJobsOf() and getRunningScripts() may be read from anywhere.
    Cancelling operations run one at a time (cancelLock), so a job one of them is stopping is
    never deleted by another. Every event reaches the listeners on the thread that raised it
    (see Listener), outside any lock of this class; each comes from one job, and an event of a
    job the queue no longer holds is dropped.
    A listener that touches components posts to the message thread, or takes the message
    manager lock as juce::MessageManagerLock (juce::Thread::getCurrentThread()) and gives up
    when it is not gained, so that destruction, which waits for the job threads, never waits
    for it. A listener removed while an event is being delivered on another thread may still
    receive that one call.

    Build and destroy the queue on the message thread.
*/
class ProductsInstallerManager final : private DownloadAndInstallThread::Listener, private UninstallThread::Listener
{
public:
    //==============================================================================
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Posted to the message thread after a job was queued; while a cancelled job of the
            product still owes its downloadCanceled (its thread was telling an event), only once
            that has been heard. */
        virtual void downloadAddedToQueue (Product*) {}

        /** On the job's thread: no usable download link, or the image's address gave no
            answer or one with an HTTP status of 400 or more; the job has ended. */
        virtual void downloadInvalid (Product*) = 0;

        /** On the thread that cancelled the jobs, before the cancelling call returns, and
            after every other event of the job: no event of its download follows, though its
            thread may still be stopping. But when the job's thread was reporting an event at
            that moment, on the job's thread just after that event; and for a job whose
            installer ran meanwhile, on the job's thread just after installationFinished. */
        virtual void downloadCanceled (Product*) {}

        /** On the job's thread: the download has started. */
        virtual void downloadStarted (Product*) {}

        /** On the job's thread, which also downloads: success, and the HTTP status code. A
            download that stalls, breaks off or is incomplete ends here as a failure. */
        virtual void downloadFinished (Product*, bool /*success*/, int /*httpStatusCode*/) {}

        /** On the job's thread: the part downloaded, 0 to 1 (0 while the total length is
            unknown), and the HTTP status code. The download reports per 32 KiB received and
            at least once a second; passed on are its first two reports and then at most one
            per tenth of a second (ProgressThinning). */
        virtual void downloadProgress (Product*, float /*ratio*/, int /*httpStatusCode*/) {}

        /** On the job's thread, just before downloadInvalid or an unsuccessful
            downloadFinished: why the download ended without an image. */
        virtual void downloadFailed (Product*, DownloadFailureCause) {}

        /** On the job's thread, around attaching, installing and unmounting. */
        virtual void installationStarted (Product*) {}

        /** On the job's thread, just before installationFinished, when the image could not be
            attached or its installer failed: the product is not (or not newly) installed. The
            cause tells an image that unpacks damaged or past its bounds from the rest. */
        virtual void installationFailed (Product*, InstallationFailureCause) {}

        virtual void installationFinished (Product*) {}

        /** On the uninstall job's thread. */
        virtual void uninstallationStarted (Product*) {}
        virtual void uninstallationFinished (Product*) {}
    };

    //==============================================================================
    explicit ProductsInstallerManager (ApiManager& apiManager);

    /** Calls stopAllJobs(). */
    ~ProductsInstallerManager() override;

    /** Drops the listeners, then stops and deletes every uninstall job and every
        download-and-install job, waiting for each, the last made first; the download jobs are
        all told to stop first, so that they wind down together, each within a tenth of a
        second. An uninstaller or installer script under way is not stopped: this waits for its
        end, without limit, unless leaveScriptsRunning() was called. The watch of scripts of an
        earlier run stops. From then on no job is taken. An owner whose
        members the listeners use calls it before those members go. Message thread. */
    void stopAllJobs();

    /** The first step of a quit that lets running scripts end first: no job is taken from
        then on, and every download-and-install job is asked to stop as at the owner's going,
        without waiting: downloads, image checks and unpacking stop, an installer script under
        way runs on, and so do uninstallations. The jobs stay until stopAllJobs(), and nothing
        more is told of the download-and-install jobs. Message thread. */
    void stopAllButScripts();

    /** A product whose installer or uninstaller script this process runs now. */
    struct RunningScript
    {
        int productId = 0;
        juce::String productName;
    };

    /** The products whose installer or uninstaller script a job of this queue waits for now
        (not the scripts of an earlier run). Any thread; it never waits for a job's thread. */
    std::vector<RunningScript> getRunningScripts() const;

    /** From now on no job waits for its script: a job waiting for one stops waiting at once
        and a script begun later is not waited for either. Each script runs on on its own to its
        end, its record kept and its volume left for a later start; stopAllJobs() and the
        destruction then no longer wait for scripts. Message thread. */
    void leaveScriptsRunning();

    //==============================================================================
    /** Queues a download-and-install job for the product, which the job holds (the product
        must be reference counted through Product::Ptr by its owner), with the account's
        access token and posts downloadAddedToQueue; the posted call then starts what may
        start. A null product is ignored. */
    void downloadAndInstallProduct (Product* product, const juce::String& accessToken);

    /** Starts an uninstall job for the product (held like a download-and-install job's) at
        once; uninstallations are not limited. */
    void uninstallProduct (Product* product);

    /** Cancels, in queue order, every job of the product whose download has not ended, or
        has ended with its image and its installer not begun yet: a running one is counted out
        and its download stopped, a never-started one never starts, one that awaits its
        installer does not install, and each reports downloadCanceled (see
        Listener), as a rule before this returns. The product's latest job, when its download
        has ended without an image and it was not cancelled yet, reports downloadCanceled
        too, its slot freed already and not again. Then waiting jobs start while fewer than
        maxConcurrentJobs are active, a new job of the same product among them: it does not wait
        for the cancelled ones to wind down. The jobs stay in the queue's list; a job that
        already installs is not stopped. An identifier without such a job changes nothing. It
        never waits for a job's thread: the window calls it. */
    void cancelJobsOf (int productId);

    /** Cancels every download-and-install job, queued or running, each reporting
        downloadCanceled on the calling thread, and takes them out of the queue. It waits for
        an event a job's thread tells at that moment (not for the message thread), but not for
        the job's thread to end, nor for installations
        under way: such a job goes on, still counted by getJobsOf() and the busy checks until
        its thread has ended, and reports downloadCanceled on its own thread after
        installationFinished; it is deleted by a later cancelAllJobs() or stopAllJobs(). The
        other jobs are deleted. Running uninstallations go on. */
    void cancelAllJobs();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** Jobs started and whose download has not ended yet, nor been cancelled. */
    int getActiveJobs() const;

    /** Download-and-install jobs in the queue, ended ones included. */
    int getNumJobs() const;

    /** The jobs of one product that have not ended, by what they do at the moment. A job
        leaves its state before it reports the event that ends it. */
    struct ProductJobs
    {
        int queued = 0;       // waiting for a free slot (or for another job of the product)
        int downloading = 0;  // started: asking for the link or downloading
        int installing = 0;   // downloaded, its installer runs (a cancelled job's, or an earlier run's, included)
        int uninstalling = 0; // an uninstall job that has not reported its end, or an earlier run's script

        bool isEmpty() const noexcept { return queued + downloading + installing + uninstalling == 0; }

        bool operator== (const ProductJobs& other) const noexcept
        {
            return queued == other.queued && downloading == other.downloading && installing == other.installing &&
                   uninstalling == other.uninstalling;
        }
    };

    /** The jobs of the product with that identifier, whichever Product object they hold. */
    ProductJobs getJobsOf (int productId) const;

    /** Whether any job has not ended, of any product: one that getJobsOf() would count (a
        script of an earlier run that still runs included). */
    bool hasUnfinishedJobs() const;

    static constexpr int maxConcurrentJobs = 2;

private:
    //==============================================================================
    void downloadInvalid (DownloadAndInstallThread&) override;
    void downloadCanceled (DownloadAndInstallThread&) override;
    void downloadStarted (DownloadAndInstallThread&) override;
    void downloadFinished (DownloadAndInstallThread&, bool, int) override;
    void downloadProgress (DownloadAndInstallThread&, float, int) override;
    void downloadFailed (DownloadAndInstallThread&, DownloadFailureCause) override;
    void installationStarted (DownloadAndInstallThread&) override;
    void installationFailed (DownloadAndInstallThread&, InstallationFailureCause) override;
    void installationFinished (DownloadAndInstallThread&) override;
    void uninstallationStarted (Product*) override;
    void uninstallationFinished (Product*) override;
    void carriedOverScriptEnded (const ScriptRecord::Entry&); // on the watch's thread

    static void tally (ProductJobs&, const DownloadAndInstallThread&);
    static void tally (ProductJobs&, const UninstallThread&);

    template <typename Job>
    static void deleteLastFirst (juce::OwnedArray<Job>& ending); // waits for each job's thread

    /** Whether the job is one of the queue's: an event of any other is dropped. */
    bool holds (const DownloadAndInstallThread& job) const;

    /** After a job's download ended: the product's queued jobs are superseded, and what may
        start starts. */
    void endDownload (const DownloadAndInstallThread& job);

    void startQueuedJobs();      // under jobsLock
    int countActiveJobs() const; // under jobsLock
    void postQueueReport (Product*, DownloadAndInstallThread*);
    void reportAddedToQueue (Product*, int jobNumber);             // message thread
    DownloadAndInstallThread* findQueuedJob (int jobNumber) const; // under jobsLock
    bool isProductBusy (int productId) const;                      // under jobsLock
    bool isOwingCancelReport (int productId) const;                // under jobsLock
    void postHeldQueueReports (int productId);                     // under jobsLock
    DownloadAndInstallThread* latestJobOf (int productId) const;   // under jobsLock

    //==============================================================================
    ApiManager& apiManager;

    std::mutex cancelLock; // taken before jobsLock, never while holding it
    mutable std::mutex jobsLock;
    juce::OwnedArray<DownloadAndInstallThread> jobs; // guarded by jobsLock
    // Taken out of the queue by cancelAllJobs while their threads still ran; guarded by jobsLock.
    juce::OwnedArray<DownloadAndInstallThread> cancelledJobs;
    juce::OwnedArray<UninstallThread> uninstallJobs; // guarded by jobsLock
    bool shuttingDown = false;                       // guarded by jobsLock
    bool leavingScripts = false;                     // guarded by jobsLock

    GuardedListenerList<Listener> listeners;

    // Last: its watch calls back into the members above.
    CarriedOverScripts carriedOverScripts;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProductsInstallerManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductsInstallerManager)
};
