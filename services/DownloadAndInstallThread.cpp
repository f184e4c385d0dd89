#include "services/DownloadAndInstallThread.h"
#include "services/SafeXml.h"

#include "services/ApiIdentifiers.h"
#include "services/ApiManager.h"
#include "services/ApiRequest.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Product.h"
#include "services/RecordReading.h"
#include "services/SystemHelpers.h"
#include "services/platform/DiskImage.h"
#include "services/platform/ProcessRunner.h"
#include "services/platform/SafePathComponent.h"

#include <cmath>
#include <utility>

namespace
{
const juce::String osNameValue { "Mac OSX" };
const juce::String archNameValue { "64bit" };

juce::String threadNameFor (const Product* product)
{
    return (product != nullptr ? product->name : juce::String()) + " Download And Install Thread";
}

bool isWebAddress (const juce::URL& url)
{
    const auto scheme = url.getScheme();
    return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
}

/** What ended a body that did not arrive whole, as the listeners are told it. */
DownloadFailureCause causeOfFailedBody (QV_FileDownload::Failure failure)
{
    switch (failure)
    {
        case QV_FileDownload::Failure::timedOut:
            return DownloadFailureCause::timedOut;
        case QV_FileDownload::Failure::writeFailed:
            return DownloadFailureCause::writeFailed;
        case QV_FileDownload::Failure::none:
        case QV_FileDownload::Failure::notAnswered:
        case QV_FileDownload::Failure::cutShort:
        case QV_FileDownload::Failure::cancelled:
        case QV_FileDownload::Failure::refused:
            break;
    }

    return DownloadFailureCause::cutShort;
}

/** bytes / total, or 0 when the total is not known (or 0); never below 0 or above 1. */
float downloadedRatio (juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    if (totalLength <= 0)
        return 0.0f;

    const auto ratio = (float) ((double) bytesDownloaded / (double) totalLength);
    return std::isfinite (ratio) ? juce::jlimit (0.0f, 1.0f, ratio) : 0.0f;
}

std::mutex imageCheckHookLock;
std::function<void()> imageCheckHook; // guarded by imageCheckHookLock
} // namespace

//==============================================================================
DownloadAndInstallThread::DownloadAndInstallThread (Product* productToInstall,
                                                    ApiManager* backendClient,
                                                    const juce::String& token)
    : juce::Thread (threadNameFor (productToInstall)),
      product (productToInstall),
      productHold (productToInstall),
      apiManager (backendClient),
      accessToken (token)
{
}

DownloadAndInstallThread::~DownloadAndInstallThread()
{
    signalThreadShouldExit();
    stopTransfers();
    stopThread (-1);
}

void DownloadAndInstallThread::addListener (Listener* listener)
{
    listeners.add (listener);
}

void DownloadAndInstallThread::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void DownloadAndInstallThread::cancel()
{
    stopForCancel();
    reportCancelUnlessTheThreadWill();
}

void DownloadAndInstallThread::cancelAndWaitForDownload()
{
    stopForCancel();
    waitForDownloadToEnd();
    reportCancelUnlessTheThreadWill();
}

void DownloadAndInstallThread::stopForCancel()
{
    cancelled = true;
    signalThreadShouldExit();
    stopTransfers();

    // A job that never ran starts and returns at once, reporting nothing; one that ran is not
    // run again: its run would remove the image, which another job of the product may use by
    // now.
    if (! started)
        start();
}

void DownloadAndInstallThread::reportCancelUnlessTheThreadWill()
{
    {
        // While the thread reports an event, or runs the installer (which is not stopped
        // half-way), it reports the cancel itself right after, so that nothing of the job
        // follows the cancel. Otherwise the thread reports nothing more from here on, and the
        // cancel is told now: the thread may take a while yet to stop and clear up.
        const std::lock_guard<std::mutex> guard (reportLock);

        // A cancel whose report the thread is about to make, or makes, is that one.
        if (onFloor || cancelReportOwed)
        {
            cancelReportOwed = true;
            return;
        }
    }

    reportCancel();
}

bool DownloadAndInstallThread::isCancelReportOwed() const
{
    const std::lock_guard<std::mutex> guard (reportLock);
    return cancelReportOwed;
}

void DownloadAndInstallThread::start()
{
    started = true;
    underWay = true;
    downloadOver.reset();

    if (! startThread())
    {
        underWay = false;
        downloadOver.signal();
    }
}

void DownloadAndInstallThread::waitForDownloadToEnd()
{
    if (underWay && juce::Thread::getCurrentThread() != this)
        downloadOver.wait (-1);
}

//==============================================================================
void DownloadAndInstallThread::run()
{
    runJob();
    releaseConnection();

    // Also after a cancel that came between a finished download and its installation.
    discardImage();

    underWay = false;
    downloadOver.signal();
    listeners.call ([this] (Listener& l) { l.jobEnded (*this); });
}

void DownloadAndInstallThread::discardImage()
{
    if (targetFile != juce::File())
        targetFile.deleteFile();

    if (volumeName.isNotEmpty())
        DiskImage::unmount (volumeName);
}

void DownloadAndInstallThread::runJob()
{
    if (product == nullptr || apiManager == nullptr || cancelled)
        return;

    ApiRequest* request = nullptr;

    {
        const std::lock_guard<std::mutex> guard (taskLock);

        if (cancelled)
            return;

        linkRequest = std::make_unique<ApiRequest> (ApiRequest::Method::post,
                                                    "installer/download",
                                                    "Request Download Link For Product: " + juce::String (product->id));
        linkRequest->withParameter (ApiIdentifiers::productId, juce::String (product->id))
            .withParameter (ApiIdentifiers::osName, osNameValue)
            .withParameter (ApiIdentifiers::archName, archNameValue)
            .withAccessToken (accessToken);
        request = linkRequest.get();
    }

    const auto response = request->send (*apiManager);

    // A job cancelled while it waited for its link has been counted out already.
    if (isStopped())
        return;

    if (! response.valid || response.error.isNotEmpty() || ! readDownloadLink (response.document.get()))
    {
        reportInvalid (DownloadFailureCause::invalidLink);
        return;
    }

    download();
}

bool DownloadAndInstallThread::readDownloadLink (const juce::XmlElement* xml)
{
    if (xml == nullptr)
        return false;

    const juce::URL address (RecordReading::childText (*xml, ApiIdentifiers::file));
    const auto fileName = RecordReading::childText (*xml, ApiIdentifiers::fileName);
    const auto volume = RecordReading::childText (*xml, ApiIdentifiers::fileExecutableName);
    const auto& downloads = LocalStoreFilePaths::tempDownloadsDirectoryPath;

    // The names come from outside: each must stay one plain name inside its folder, and so
    // must the installer's bundle, named after the image.
    const auto imageAsNamed = SafePathComponent::childInside (downloads, fileName);

    if (! isWebAddress (address) || ! imageAsNamed || ! DiskImage::installerScript (*imageAsNamed, volume))
        return false;

    const auto target = SafePathComponent::childInside (downloads, ownNameFor (product->id, fileName));
    const auto ownVolume = ownNameFor (product->id, volume);
    const auto bundle = imageAsNamed->getFileNameWithoutExtension();

    if (! target || ! DiskImage::installerScript (ownVolume, bundle))
        return false;

    downloadURL = address;
    targetFile = *target;
    volumeName = ownVolume;
    bundleName = bundle;
    return true;
}

juce::String DownloadAndInstallThread::ownNameFor (int productId, const juce::String& backendName)
{
    // The identifier ends at the first "-" after its digits, so no two products' names meet.
    return juce::String (productId) + "-" + backendName;
}

namespace
{
/** "<id>-...", or ".<id>-..." for the hidden file a download writes before the image is whole. */
bool isNamedByAJob (const juce::String& fileName)
{
    const auto name = fileName.startsWithChar ('.') ? fileName.substring (1) : fileName;
    const auto digits = name.initialSectionContainingOnly ("0123456789");
    return digits.isNotEmpty() && name.substring (digits.length()).startsWithChar ('-');
}
} // namespace

void DownloadAndInstallThread::removeImagesLeftBehind()
{
    const auto& downloads = LocalStoreFilePaths::tempDownloadsDirectoryPath;

    for (const auto& file : downloads.findChildFiles (juce::File::findFiles, false))
        if (isNamedByAJob (file.getFileName()))
            file.deleteFile();

    for (const auto& volume : DiskImage::mountRoot().findChildFiles (juce::File::findDirectories, false))
        DiskImage::unmount (volume.getFileName());
}

bool DownloadAndInstallThread::isStopped() const
{
    return cancelled || threadShouldExit();
}

void DownloadAndInstallThread::download()
{
    targetFile.getParentDirectory().createDirectory();

    QV_FileDownload* transfer = nullptr;

    {
        const std::lock_guard<std::mutex> guard (taskLock);

        if (isStopped())
            return;

        imageDownload = std::make_unique<QV_FileDownload> (downloadURL, targetFile);
        transfer = imageDownload.get();
    }

    const auto status = transfer->connect();

    if (isStopped())
        return;

    // No answer, or an error status, before anything was downloaded: the link does not lead
    // to a file, unless the server took too long to answer.
    if (status <= 0 || status >= 400)
    {
        const auto timedOut = status <= 0 && transfer->getFailure() == QV_FileDownload::Failure::timedOut;
        reportInvalid (timedOut ? DownloadFailureCause::timedOut : DownloadFailureCause::invalidLink);
        return;
    }

    reportUnlessCancelled ([this] (Listener& l) { l.downloadStarted (product); });

    const auto complete = transfer->writeBody ([this, status] (juce::int64 bytes, juce::int64 total)
    {
        reportProgress (bytes, total, status);
    });

    // A stopped download has removed its file and reports nothing.
    if (isStopped())
        return;

    auto succeeded = complete;
    auto cause = causeOfFailedBody (transfer->getFailure());

    // The connection is not needed for the installation, which may take long.
    releaseConnection();

    // A body without an announced length that broke off looks complete: only reading the
    // image tells it is damaged.
    if (succeeded && ! isWholeImage())
    {
        succeeded = false;
        cause = DownloadFailureCause::damaged;
    }

    if (! isStopped())
        endDownload (succeeded, status, cause);
}

bool DownloadAndInstallThread::isWholeImage()
{
    std::function<void()> hook;

    {
        const std::lock_guard<std::mutex> guard (imageCheckHookLock);
        hook = imageCheckHook;
    }

    if (hook != nullptr)
        hook();

    // A large image takes a while to read; a cancel does not wait for that.
    return DiskImage::isWhole (targetFile, [this] { return isStopped(); });
}

void DownloadAndInstallThread::setImageCheckHookForTesting (std::function<void()> hook)
{
    const std::lock_guard<std::mutex> guard (imageCheckHookLock);
    imageCheckHook = std::move (hook);
}

void DownloadAndInstallThread::stopTransfers()
{
    const std::lock_guard<std::mutex> guard (taskLock);

    if (linkRequest != nullptr)
        linkRequest->cancel();

    if (imageDownload != nullptr)
        imageDownload->cancel(); // the download removes its partial image
}

void DownloadAndInstallThread::releaseConnection()
{
    std::unique_ptr<ApiRequest> request;
    std::unique_ptr<QV_FileDownload> transfer;

    {
        const std::lock_guard<std::mutex> guard (taskLock);
        request = std::move (linkRequest);
        transfer = std::move (imageDownload);
    }

    // Destroyed outside the lock: closing a connection may take a moment, and cancel() must
    // not wait for it.
}

//==============================================================================
bool DownloadAndInstallThread::takeFloor()
{
    const std::lock_guard<std::mutex> guard (reportLock);

    if (cancelled)
        return false;

    onFloor = true;
    return true;
}

void DownloadAndInstallThread::leaveFloor()
{
    auto owed = false;

    {
        const std::lock_guard<std::mutex> guard (reportLock);
        onFloor = false;
        owed = cancelReportOwed;
    }

    if (! owed)
        return;

    reportCancel();

    {
        // Owed until every listener has heard it: the queue holds back a new job's report
        // until then.
        const std::lock_guard<std::mutex> guard (reportLock);
        cancelReportOwed = false;
    }

    listeners.call ([this] (Listener& l) { l.owedCancelReported (*this); });
}

template <typename Call>
void DownloadAndInstallThread::reportUnlessCancelled (Call&& call)
{
    if (! takeFloor())
        return;

    listeners.call (std::forward<Call> (call));
    leaveFloor();
}

bool DownloadAndInstallThread::claimDownloadEnd()
{
    if (! takeFloor())
        return false;

    if (! downloadEndReported.exchange (true))
        return true;

    leaveFloor();
    return false;
}

void DownloadAndInstallThread::reportFailure (DownloadFailureCause cause)
{
    listeners.call ([this, cause] (Listener& l) { l.downloadFailed (product, cause); });
}

void DownloadAndInstallThread::reportInvalid (DownloadFailureCause cause)
{
    if (! claimDownloadEnd())
        return;

    reportFailure (cause);
    listeners.call ([this] (Listener& l) { l.downloadInvalid (product); });
    leaveFloor();
}

void DownloadAndInstallThread::endDownload (bool succeeded, int httpStatusCode, DownloadFailureCause causeOfFailure)
{
    if (! claimDownloadEnd())
        return;

    // Marked before the queue hears of the end, so that no other job of the product starts
    // meanwhile.
    downloadSucceeded = succeeded;
    installing = succeeded;

    // The download is over: whoever waits for that (cancelAndWaitForDownload) does not wait for the
    // installation.
    if (succeeded)
        downloadOver.signal();

    if (! succeeded)
    {
        targetFile.deleteFile();
        reportFailure (causeOfFailure);
    }

    listeners.call ([this, succeeded, httpStatusCode] (Listener& l) { l.downloadFinished (product, succeeded, httpStatusCode); });

    if (succeeded && decideToInstall())
        runInstall();

    installing = false;
    leaveFloor();
}

bool DownloadAndInstallThread::decideToInstall()
{
    // Under the lock a cancel takes to decide who reports it: a cancel from here on is
    // reported after the installation's end.
    const std::lock_guard<std::mutex> guard (reportLock);
    installerDecided = true;
    return ! cancelled;
}

void DownloadAndInstallThread::reportProgress (juce::int64 bytesDownloaded, juce::int64 totalLength, int httpStatusCode)
{
    if (cancelled || downloadEndReported || ! progressThinning.take())
        return;

    const auto ratio = downloadedRatio (bytesDownloaded, totalLength);
    reportUnlessCancelled ([this, ratio, httpStatusCode] (Listener& l)
                           { l.downloadProgress (product, ratio, httpStatusCode); });
}

//==============================================================================
void DownloadAndInstallThread::reportCancel()
{
    listeners.call ([this] (Listener& l) { l.downloadCanceled (product); });
}

void DownloadAndInstallThread::runInstall()
{
    listeners.call ([this] (Listener& l) { l.installationStarted (product); });

    auto failure = InstallationFailureCause::notInstalled;
    const auto installed = install (failure);

    // Gone before the installation reports its end, so whoever hears of it finds no image
    // or volume left.
    discardImage();
    installing = false;

    // The version file the installer leaves tells the product's state afterwards; the user
    // is told when the installer could not do its work.
    if (! installed)
        listeners.call ([this, failure] (Listener& l) { l.installationFailed (product, failure); });

    listeners.call ([this] (Listener& l) { l.installationFinished (product); });
}

bool DownloadAndInstallThread::install (InstallationFailureCause& failure)
{
    auto succeeded = false;
    const auto attachment = DiskImage::attach (targetFile, volumeName);

    // A script is run only from the image that was attached just now.
    if (attachment)
        if (const auto script = DiskImage::installerScript (volumeName, bundleName))
            succeeded = ProcessRunner::runScript (*script, SystemHelpers::silentModeArguments()) == 0;

    DiskImage::unmount (volumeName);
    failure = attachment.imageDamaged ? InstallationFailureCause::imageDamaged : InstallationFailureCause::notInstalled;
    return succeeded;
}
