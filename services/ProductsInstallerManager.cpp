#include "services/ProductsInstallerManager.h"

#include "services/ApiManager.h"
#include "services/Product.h"

//==============================================================================
ProductsInstallerManager::ProductsInstallerManager (ApiManager& backendClient) : apiManager (backendClient) {}

ProductsInstallerManager::~ProductsInstallerManager()
{
    stopAllJobs();
}

void ProductsInstallerManager::stopAllJobs()
{
    juce::OwnedArray<DownloadAndInstallThread> endingJobs, endingCancelledJobs;
    juce::OwnedArray<UninstallThread> endingUninstalls;

    listeners.clear();

    const std::lock_guard<std::mutex> cancelling (cancelLock);

    {
        // Jobs that end from here on start no others, and find themselves no longer queued.
        const std::lock_guard<std::mutex> guard (jobsLock);
        shuttingDown = true;
        endingJobs.swapWith (jobs);
        endingCancelledJobs.swapWith (cancelledJobs);
        endingUninstalls.swapWith (uninstallJobs);
    }

    deleteLastFirst (endingUninstalls);
    deleteLastFirst (endingJobs);
    deleteLastFirst (endingCancelledJobs);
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
    else if (job.isCancelled() || job.finishedDownloading)
        return;
    else if (job.countedByQueue)
        ++found.downloading;
    else if (! job.startedByQueue)
        ++found.queued;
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

        jobs.add (job.release());
    }

    // The job's own events come on its threads; were it started before this posted report is
    // delivered, a card could hear "started" or "failed" first and then stay "Waiting..." for
    // good. So the job waits, as queued, until the report is out.
    postQueueReport (product, queued);
}

void ProductsInstallerManager::postQueueReport (Product* product, DownloadAndInstallThread* queued)
{
    juce::MessageManager::callAsync ([queue = juce::WeakReference<ProductsInstallerManager> (this), product, queued]
    {
        if (queue != nullptr)
            queue->reportAddedToQueue (product, queued);
    });
}

void ProductsInstallerManager::reportAddedToQueue (Product* product, DownloadAndInstallThread* queued)
{
    {
        // A cancelled job of the product that was reporting an event when it was cancelled
        // reports its cancel on its own thread just after; heard after this report, it would end
        // the new job's "Waiting..." on the product's card. So this report follows that cancel
        // (owedCancelReported).
        const std::lock_guard<std::mutex> guard (jobsLock);

        if (jobs.contains (queued) && isOwingCancelReport (product->id))
        {
            queued->queueReportHeld = true;
            return;
        }
    }

    listeners.call ([product] (Listener& l) { l.downloadAddedToQueue (product); });

    const std::lock_guard<std::mutex> guard (jobsLock);

    // The job may have been cancelled and removed meanwhile.
    if (jobs.contains (queued))
        queued->queueReportDelivered = true;

    startQueuedJobs();
}

void ProductsInstallerManager::uninstallProduct (Product* product)
{
    auto job = std::make_unique<UninstallThread> (product);
    job->addListener (this);

    const std::lock_guard<std::mutex> guard (jobsLock);

    if (shuttingDown)
        return;

    uninstallJobs.add (job.release())->startThread();
}

void ProductsInstallerManager::cancelJobsOf (int productId)
{
    const std::lock_guard<std::mutex> cancelling (cancelLock);
    juce::Array<DownloadAndInstallThread*> cancelled;

    {
        // Marked under the lock, so that no other thread starts or counts out these jobs
        // between the decision and the cancelling; a late end report of one is dropped.
        const std::lock_guard<std::mutex> guard (jobsLock);

        // A download that failed has been counted out already; its job still takes the
        // user's cancel, so that whoever shows it as running hears of its end. Earlier jobs
        // of the product were followed by a later one and are left alone.
        if (auto* latest = latestJobOf (productId);
            latest != nullptr && latest->hasFailedDownload() && ! latest->isCancelled())
        {
            latest->cancelled = true;
            cancelled.add (latest);
        }

        for (auto* job : jobs)
        {
            // Downloaded, its installer not begun: it is stopped before it installs. Its slot
            // was freed with its download's end.
            if (isJobOf (*job, productId) && job->isAwaitingInstaller())
            {
                job->cancelled = true;
                cancelled.add (job);
                continue;
            }

            if (! isJobOf (*job, productId) || job->isCancelled() || job->finishedDownloading
                || job->downloadEndReported)
                continue;

            if (job->countedByQueue)
            {
                job->countedByQueue = false;
                --activeJobs;
            }

            job->cancelled = true;
            cancelled.add (job);
        }
    }

    if (cancelled.isEmpty())
        return;

    // Outside jobsLock: each job reports downloadCanceled through this queue, whose listeners
    // may ask about the jobs. cancelLock keeps the jobs alive meanwhile.
    for (auto* job : cancelled)
        job->cancel();

    const std::lock_guard<std::mutex> guard (jobsLock);
    startQueuedJobs();
}

void ProductsInstallerManager::cancelAllJobs()
{
    const std::lock_guard<std::mutex> cancelling (cancelLock);
    juce::OwnedArray<DownloadAndInstallThread> cancelled;

    {
        const std::lock_guard<std::mutex> guard (jobsLock);
        activeJobs = 0;

        for (auto* job : jobs)
            job->countedByQueue = false;

        cancelled.swapWith (jobs);
    }

    // Outside the lock: each job reports downloadCanceled through this queue, on this thread
    // (never the message thread), which waits for each download to stop. A job whose
    // installer runs returns at once and reports its end (and the cancel) later.
    for (auto* job : cancelled)
        job->cancelAndWaitForDownload();

    juce::OwnedArray<DownloadAndInstallThread> ended;

    {
        // A job stays known until its thread has ended, so that no other job of its product
        // downloads its image or replaces its volume under its installer meanwhile.
        const std::lock_guard<std::mutex> guard (jobsLock);
        juce::OwnedArray<DownloadAndInstallThread> earlier;
        earlier.swapWith (cancelledJobs);

        for (auto* list : { &earlier, &cancelled })
            while (! list->isEmpty())
            {
                auto* job = list->removeAndReturn (0);
                (job->isUnderWay() ? cancelledJobs : ended).add (job);
            }
    }

    deleteLastFirst (ended);
}

//==============================================================================
void ProductsInstallerManager::startQueuedJobs()
{
    if (shuttingDown)
        return;

    for (auto* job : jobs)
    {
        if (activeJobs >= maxConcurrentJobs)
            return;

        if (! job->queueReportDelivered || job->startedByQueue || job->finishedDownloading || job->isCancelled()
            || isProductBusy (job->getProduct()->id))
            continue;

        job->startedByQueue = true;
        job->countedByQueue = true;
        ++activeJobs;
        job->start();
    }
}

bool ProductsInstallerManager::isOwingCancelReport (int productId) const
{
    // Not a job whose installer runs: its cancel comes after the installer's end, whatever a
    // new job of the product does meanwhile, and the new job waits for that end to run.
    for (const auto* list : { &jobs, &cancelledJobs })
        for (auto* job : *list)
            if (isJobOf (*job, productId) && job->isCancelReportOwed() && ! job->isInstalling())
                return true;

    return false;
}

void ProductsInstallerManager::releaseHeldQueueReports (int productId)
{
    // None for a job cancelled meanwhile, whose card has heard of its end only.
    if (isOwingCancelReport (productId))
        return;

    for (auto* job : jobs)
        if (job->queueReportHeld && isJobOf (*job, productId))
        {
            job->queueReportHeld = false;

            if (! job->isCancelled())
                postQueueReport (job->getProduct(), job);
        }
}

// Two jobs of one product would write the same image file and mount the same volume, and
// a job removes both when it ends, whatever ended it.
bool ProductsInstallerManager::isProductBusy (int productId) const
{
    for (const auto* list : { &jobs, &cancelledJobs })
        for (auto* job : *list)
            if (isJobOf (*job, productId) && job->isUnderWay())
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

bool ProductsInstallerManager::isReportingEnd (const Product* product) const
{
    const std::lock_guard<std::mutex> guard (jobsLock);

    for (auto* job : jobs)
        if (job->getProduct() == product && job->countedByQueue && job->downloadEndReported)
            return true;

    return false;
}

bool ProductsInstallerManager::endDownload (int productId)
{
    const std::lock_guard<std::mutex> guard (jobsLock);

    // The job that reports has claimed its end before reporting it; a late report of a job
    // cancelled meanwhile finds no such job and is dropped.
    DownloadAndInstallThread* counted = nullptr;

    for (auto* job : jobs)
        if (isJobOf (*job, productId) && job->countedByQueue && job->downloadEndReported)
            counted = job;

    if (counted == nullptr)
        return false;

    for (auto* job : jobs)
        if (isJobOf (*job, productId))
            job->finishedDownloading = true;

    counted->countedByQueue = false;
    --activeJobs;
    startQueuedJobs();
    return true;
}

//==============================================================================
void ProductsInstallerManager::downloadInvalid (Product* product)
{
    if (endDownload (product->id))
        listeners.call ([product] (Listener& l) { l.downloadInvalid (product); });
}

void ProductsInstallerManager::downloadFinished (Product* product, bool success, int httpStatusCode)
{
    if (endDownload (product->id))
        listeners.call ([=] (Listener& l) { l.downloadFinished (product, success, httpStatusCode); });
}

void ProductsInstallerManager::downloadFailed (Product* product, DownloadFailureCause cause)
{
    // Passed on only for an end that will be passed on: not for a job cancelled meanwhile.
    if (isReportingEnd (product))
        listeners.call ([=] (Listener& l) { l.downloadFailed (product, cause); });
}

void ProductsInstallerManager::downloadCanceled (Product* product)
{
    listeners.call ([product] (Listener& l) { l.downloadCanceled (product); });
}

void ProductsInstallerManager::downloadStarted (Product* product)
{
    listeners.call ([product] (Listener& l) { l.downloadStarted (product); });
}

void ProductsInstallerManager::downloadProgress (Product* product, float ratio, int httpStatusCode)
{
    listeners.call ([=] (Listener& l) { l.downloadProgress (product, ratio, httpStatusCode); });
}

void ProductsInstallerManager::installationStarted (Product* product)
{
    listeners.call ([product] (Listener& l) { l.installationStarted (product); });
}

void ProductsInstallerManager::installationFailed (Product* product, InstallationFailureCause cause)
{
    listeners.call ([product, cause] (Listener& l) { l.installationFailed (product, cause); });
}

void ProductsInstallerManager::installationFinished (Product* product)
{
    listeners.call ([product] (Listener& l) { l.installationFinished (product); });
}

void ProductsInstallerManager::owedCancelReported (DownloadAndInstallThread& cancelledJob)
{
    // The report of a job of the product queued while this cancel was still owed.
    const std::lock_guard<std::mutex> guard (jobsLock);
    releaseHeldQueueReports (cancelledJob.getProduct()->id);
}

void ProductsInstallerManager::jobEnded (DownloadAndInstallThread& ended)
{
    const std::lock_guard<std::mutex> guard (jobsLock);
    releaseHeldQueueReports (ended.getProduct()->id);

    // A job of this product that was queued while this one ran may start now.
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
