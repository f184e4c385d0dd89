#include "services/ProductsInstallerManager.h"

#include "services/ApiManager.h"
#include "services/Product.h"

//==============================================================================
ProductsInstallerManager::ProductsInstallerManager (ApiManager& backendClient)
    : apiManager (backendClient),
      carriedOverScripts ([this] (const ScriptRecord::Entry& ended) { carriedOverScriptEnded (ended); })
{
}

ProductsInstallerManager::~ProductsInstallerManager()
{
    stopAllJobs();
}

void ProductsInstallerManager::stopAllJobs()
{
    juce::OwnedArray<DownloadAndInstallThread> endingJobs, endingCancelledJobs;
    juce::OwnedArray<UninstallThread> endingUninstalls;

    listeners.clear();
    carriedOverScripts.stop();

    const std::lock_guard<std::mutex> cancelling (cancelLock);

    {
        // Jobs that end from here on start no others, and find themselves no longer queued.
        const std::lock_guard<std::mutex> guard (jobsLock);
        shuttingDown = true;
        endingJobs.swapWith (jobs);
        endingCancelledJobs.swapWith (cancelledJobs);
        endingUninstalls.swapWith (uninstallJobs);
    }

    // All of them stop at once; each deletion then waits only for its own thread's last steps.
    for (const auto* list : { &endingJobs, &endingCancelledJobs })
        for (auto* job : *list)
            job->abandon();

    deleteLastFirst (endingUninstalls);
    deleteLastFirst (endingJobs);
    deleteLastFirst (endingCancelledJobs);
}

void ProductsInstallerManager::stopAllButScripts()
{
    // Jobs are deleted only under cancelLock, so those listed here stay while they are told.
    const std::lock_guard<std::mutex> cancelling (cancelLock);
    juce::Array<DownloadAndInstallThread*> stopping;

    {
        const std::lock_guard<std::mutex> guard (jobsLock);
        shuttingDown = true;
        stopping.addArray (jobs);
        stopping.addArray (cancelledJobs);
    }

    for (auto* job : stopping)
        job->abandon();
}

template <typename Job>
void ProductsInstallerManager::deleteLastFirst (juce::OwnedArray<Job>& ending)
{
    for (int i = ending.size(); --i >= 0;)
        ending.remove (i);
}

void ProductsInstallerManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ProductsInstallerManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

int ProductsInstallerManager::getNumJobs() const
{
    const std::lock_guard<std::mutex> guard (jobsLock);
    return jobs.size();
}

int ProductsInstallerManager::getActiveJobs() const
{
    const std::lock_guard<std::mutex> guard (jobsLock);
    return countActiveJobs();
}

int ProductsInstallerManager::countActiveJobs() const
{
    int active = 0;

    for (auto* job : jobs)
        active += job->isDownloading() ? 1 : 0;

    return active;
}

namespace
{
template <typename Job>
bool isJobOf (const Job& job, int productId)
{
    return job.getProduct() != nullptr && job.getProduct()->id == productId;
}
} // namespace

ProductsInstallerManager::ProductJobs ProductsInstallerManager::getJobsOf (int productId) const
{
    ProductJobs found;
    found.installing = carriedOverScripts.count (productId, ScriptRecord::Kind::install);
    found.uninstalling = carriedOverScripts.count (productId, ScriptRecord::Kind::uninstall);

    const std::lock_guard<std::mutex> guard (jobsLock);

    for (auto* job : uninstallJobs)
        if (isJobOf (*job, productId))
            tally (found, *job);

    for (const auto* list : { &jobs, &cancelledJobs })
        for (auto* job : *list)
            if (isJobOf (*job, productId))
                tally (found, *job);

    return found;
}

bool ProductsInstallerManager::hasUnfinishedJobs() const
{
    if (carriedOverScripts.any())
        return true;

    ProductJobs found;
    const std::lock_guard<std::mutex> guard (jobsLock);

    for (auto* job : uninstallJobs)
        tally (found, *job);

    for (const auto* list : { &jobs, &cancelledJobs })
        for (auto* job : *list)
            tally (found, *job);

    return ! found.isEmpty();
}

void ProductsInstallerManager::tally (ProductJobs& found, const UninstallThread& job)
{
    if (job.isUninstalling())
        ++found.uninstalling;
}

void ProductsInstallerManager::tally (ProductJobs& found, const DownloadAndInstallThread& job)
{
    if (job.isInstalling())
        ++found.installing;
    else if (job.isDownloading())
        ++found.downloading;
    else if (job.getPhase() == DownloadAndInstallThread::Phase::queued)
        ++found.queued;
}

std::vector<ProductsInstallerManager::RunningScript> ProductsInstallerManager::getRunningScripts() const
{
    std::vector<RunningScript> found;
    const auto add = [&found] (const auto& job)
    {
        if (job.isRunningScript() && job.getProduct() != nullptr)
            found.push_back ({ job.getProduct()->id, job.getProduct()->name });
    };

    const std::lock_guard<std::mutex> guard (jobsLock);

    for (auto* job : uninstallJobs)
        add (*job);

    for (const auto* list : { &jobs, &cancelledJobs })
        for (auto* job : *list)
            add (*job);

    return found;
}

void ProductsInstallerManager::leaveScriptsRunning()
{
    const std::lock_guard<std::mutex> guard (jobsLock);
    leavingScripts = true;

    for (auto* job : uninstallJobs)
        job->leaveScriptRunning();

    for (const auto* list : { &jobs, &cancelledJobs })
        for (auto* job : *list)
            job->leaveScriptRunning();
}

//==============================================================================
void ProductsInstallerManager::downloadAndInstallProduct (Product* product, const juce::String& accessToken)
{
    if (product == nullptr)
        return;

    auto job = std::make_unique<DownloadAndInstallThread> (product, &apiManager, accessToken);
    job->addListener (this);
    auto* queued = job.get();

    {
        const std::lock_guard<std::mutex> guard (jobsLock);

        if (shuttingDown)
            return;

        if (leavingScripts)
            job->leaveScriptRunning();

        jobs.add (job.release());
    }

    // The job's own events come on its threads; were it started before this posted report is
    // delivered, a card could hear "started" or "failed" first and then stay "Waiting..." for
    // good. So the job waits, as queued, until the report is out.
    postQueueReport (product, queued);
}

void ProductsInstallerManager::postQueueReport (Product* product, DownloadAndInstallThread* queued)
{
    // The report may come after its job was cancelled and deleted: it holds the product and
    // the job's number, never the job.
    juce::MessageManager::callAsync (
        [queue = juce::WeakReference<ProductsInstallerManager> (this), held = Product::Ptr (product),
         jobNumber = queued->getNumber()]
        {
            if (queue != nullptr)
                queue->reportAddedToQueue (held.get(), jobNumber);
        });
}

DownloadAndInstallThread* ProductsInstallerManager::findQueuedJob (int jobNumber) const
{
    for (auto* job : jobs)
        if (job->getNumber() == jobNumber)
            return job;

    return nullptr;
}

void ProductsInstallerManager::reportAddedToQueue (Product* product, int jobNumber)
{
    {
        // A cancelled job of the product that was telling an event when it was cancelled tells
        // its cancel on its own thread just after; heard after this report, it would end the
        // new job's "Waiting..." on the product's card. So this report follows that cancel,
        // posted again when it has been told. A report posted twice is made once.
        const std::lock_guard<std::mutex> guard (jobsLock);
        const auto* queued = findQueuedJob (jobNumber);

        if (queued != nullptr && (queued->isAnnounced() || isOwingCancelReport (product->id)))
            return;
    }

    listeners.call ([product] (Listener& l) { l.downloadAddedToQueue (product); });

    const std::lock_guard<std::mutex> guard (jobsLock);

    // The job may have been cancelled and removed meanwhile.
    if (auto* queued = findQueuedJob (jobNumber))
        queued->markAnnounced();

    startQueuedJobs();
}

void ProductsInstallerManager::uninstallProduct (Product* product)
{
    auto job = std::make_unique<UninstallThread> (product);
    job->addListener (this);

    const std::lock_guard<std::mutex> guard (jobsLock);

    if (shuttingDown)
        return;

    if (leavingScripts)
        job->leaveScriptRunning();

    uninstallJobs.add (job.release())->startThread();
}

void ProductsInstallerManager::cancelJobsOf (int productId)
{
    const std::lock_guard<std::mutex> cancelling (cancelLock);
    juce::Array<DownloadAndInstallThread*> toCancel;

    {
        const std::lock_guard<std::mutex> guard (jobsLock);

        // A download that failed has ended its job already; the job still takes the user's
        // cancel, so that whoever shows it as running hears of its end. Earlier jobs of the
        // product were followed by a later one and are left alone.
        if (auto* latest = latestJobOf (productId); latest != nullptr && latest->hasFailedUncancelled())
            toCancel.add (latest);

        // Queued, downloading, or downloaded with its installer not begun (which then never
        // begins); not one that installs.
        for (auto* job : jobs)
            if (isJobOf (*job, productId) && job->isLive() &&
                job->getPhase() != DownloadAndInstallThread::Phase::installing)
                toCancel.add (job);
    }

    if (toCancel.isEmpty())
        return;

    // Outside jobsLock: each job reports downloadCanceled through this queue, whose listeners
    // may ask about the jobs. cancelLock keeps the jobs alive meanwhile.
    for (auto* job : toCancel)
        job->cancel();

    const std::lock_guard<std::mutex> guard (jobsLock);
    startQueuedJobs();
}

void ProductsInstallerManager::cancelAllJobs()
{
    const std::lock_guard<std::mutex> cancelling (cancelLock);
    juce::Array<DownloadAndInstallThread*> toCancel;

    {
        // Out of the queue at once, and still the queue's until their threads have ended, so
        // that their cancels are passed on and no other job of their products downloads its
        // image or replaces its volume under an installer meanwhile.
        const std::lock_guard<std::mutex> guard (jobsLock);
        toCancel.addArray (jobs);

        while (! jobs.isEmpty())
            cancelledJobs.add (jobs.removeAndReturn (0));
    }

    // Outside the lock: each job reports downloadCanceled through this queue, on this thread
    // (never the message thread), after any event its thread tells at that moment. A job whose
    // installer runs reports its end (and the cancel) later.
    for (auto* job : toCancel)
        job->cancelAndWaitForReport();

    juce::OwnedArray<DownloadAndInstallThread> ended;

    {
        const std::lock_guard<std::mutex> guard (jobsLock);

        for (int i = cancelledJobs.size(); --i >= 0;)
            if (! cancelledJobs.getUnchecked (i)->isThreadRunning())
                ended.add (cancelledJobs.removeAndReturn (i));
    }

    deleteLastFirst (ended);
}

//==============================================================================
void ProductsInstallerManager::startQueuedJobs()
{
    if (shuttingDown)
        return;

    auto active = countActiveJobs();

    for (auto* job : jobs)
    {
        if (active >= maxConcurrentJobs)
            return;

        if (job->getPhase() != DownloadAndInstallThread::Phase::queued || ! job->isAnnounced() ||
            isProductBusy (job->getProduct()->id))
            continue;

        if (job->begin())
            ++active;
    }
}

bool ProductsInstallerManager::isOwingCancelReport (int productId) const
{
    // Not a job whose installer runs: its cancel comes after the installer's end, whatever a
    // new job of the product does meanwhile, and the new job waits for that end to run.
    for (const auto* list : { &jobs, &cancelledJobs })
        for (auto* job : *list)
            if (isJobOf (*job, productId) && job->owesCancelReport())
                return true;

    return false;
}

void ProductsInstallerManager::postHeldQueueReports (int productId)
{
    // None for a job cancelled meanwhile, whose card has heard of its end only.
    if (isOwingCancelReport (productId))
        return;

    for (auto* job : jobs)
        if (isJobOf (*job, productId) && ! job->isAnnounced() &&
            job->getPhase() == DownloadAndInstallThread::Phase::queued)
            postQueueReport (job->getProduct(), job);
}

// One job of a product at a time downloads or installs it, and none while a script of an
// earlier run still works on it; a cancelled one that still winds
// down uses files of its own and is not waited for, but an installer is never run twice at
// once for one product.
bool ProductsInstallerManager::isProductBusy (int productId) const
{
    // A script of an earlier run still installs or uninstalls it.
    if (carriedOverScripts.anyOf (productId))
        return true;

    for (const auto* list : { &jobs, &cancelledJobs })
        for (auto* job : *list)
            if (isJobOf (*job, productId) && (job->isDownloading() || job->isInstalling() || job->owesCancelReport()))
                return true;

    return false;
}

DownloadAndInstallThread* ProductsInstallerManager::latestJobOf (int productId) const
{
    for (int i = jobs.size(); --i >= 0;)
        if (isJobOf (*jobs.getUnchecked (i), productId))
            return jobs.getUnchecked (i);

    return nullptr;
}

bool ProductsInstallerManager::holds (const DownloadAndInstallThread& job) const
{
    const std::lock_guard<std::mutex> guard (jobsLock);
    return jobs.contains (&job) || cancelledJobs.contains (&job);
}

void ProductsInstallerManager::endDownload (const DownloadAndInstallThread& ended)
{
    const std::lock_guard<std::mutex> guard (jobsLock);

    for (auto* job : jobs)
        if (job != &ended && isJobOf (*job, ended.getProduct()->id))
            job->supersede();

    startQueuedJobs();
}

//==============================================================================
// The job has left its downloading phase before it tells its end, so the queue's count (and
// whoever reads it on hearing the end) no longer counts it.
void ProductsInstallerManager::downloadInvalid (DownloadAndInstallThread& job)
{
    if (! holds (job))
        return;

    endDownload (job);
    listeners.call ([product = job.getProduct()] (Listener& l) { l.downloadInvalid (product); });
}

void ProductsInstallerManager::downloadFinished (DownloadAndInstallThread& job, bool success, int httpStatusCode)
{
    if (! holds (job))
        return;

    endDownload (job);
    listeners.call ([product = job.getProduct(), success, httpStatusCode] (Listener& l)
                    { l.downloadFinished (product, success, httpStatusCode); });
}

void ProductsInstallerManager::downloadFailed (DownloadAndInstallThread& job, DownloadFailureCause cause)
{
    if (holds (job))
        listeners.call ([product = job.getProduct(), cause] (Listener& l) { l.downloadFailed (product, cause); });
}

void ProductsInstallerManager::downloadCanceled (DownloadAndInstallThread& job)
{
    if (! holds (job))
        return;

    listeners.call ([product = job.getProduct()] (Listener& l) { l.downloadCanceled (product); });

    // A job of the product queued while this cancel was owed is reported now, and a job that
    // waited for this one's installer may start.
    const std::lock_guard<std::mutex> guard (jobsLock);
    postHeldQueueReports (job.getProduct()->id);
    startQueuedJobs();
}

void ProductsInstallerManager::downloadStarted (DownloadAndInstallThread& job)
{
    if (holds (job))
        listeners.call ([product = job.getProduct()] (Listener& l) { l.downloadStarted (product); });
}

void ProductsInstallerManager::downloadProgress (DownloadAndInstallThread& job, float ratio, int httpStatusCode)
{
    if (holds (job))
        listeners.call ([product = job.getProduct(), ratio, httpStatusCode] (Listener& l)
                        { l.downloadProgress (product, ratio, httpStatusCode); });
}

void ProductsInstallerManager::installationStarted (DownloadAndInstallThread& job)
{
    if (holds (job))
        listeners.call ([product = job.getProduct()] (Listener& l) { l.installationStarted (product); });
}

void ProductsInstallerManager::installationFailed (DownloadAndInstallThread& job, InstallationFailureCause cause)
{
    if (holds (job))
        listeners.call ([product = job.getProduct(), cause] (Listener& l) { l.installationFailed (product, cause); });
}

void ProductsInstallerManager::installationFinished (DownloadAndInstallThread& job)
{
    if (! holds (job))
        return;

    listeners.call ([product = job.getProduct()] (Listener& l) { l.installationFinished (product); });

    // A job of the product that waited for this installer may start now; after this job's
    // owed cancel, when there is one (see downloadCanceled).
    const std::lock_guard<std::mutex> guard (jobsLock);
    startQueuedJobs();
}

void ProductsInstallerManager::uninstallationStarted (Product* product)
{
    listeners.call ([product] (Listener& l) { l.uninstallationStarted (product); });
}

void ProductsInstallerManager::uninstallationFinished (Product* product)
{
    listeners.call ([product] (Listener& l) { l.uninstallationFinished (product); });
}

void ProductsInstallerManager::carriedOverScriptEnded (const ScriptRecord::Entry& ended)
{
    // The listeners know the product by its identifier; the catalogue's own may not be listed
    // yet, or may be replaced meanwhile, so they hear of a product that carries only that.
    const Product::Ptr product (new Product (nullptr, false));
    product->id = ended.productId;
    product->name = ended.productName;

    if (ended.kind == ScriptRecord::Kind::install)
        listeners.call ([&product] (Listener& l) { l.installationFinished (product.get()); });
    else
        listeners.call ([&product] (Listener& l) { l.uninstallationFinished (product.get()); });

    // A job of the product that waited for the script may start now.
    const std::lock_guard<std::mutex> guard (jobsLock);
    startQueuedJobs();
}
