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
#include "services/platform/TreeRemoval.h"
#include "services/ImagesLeftBehindRemoval.h"

#include <atomic>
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

/** "<digits>-<digits>-<name>": the form of every name ownNameFor gives. */
bool hasTheFormOfAnOwnName (const juce::String& fileName)
{
    auto rest = fileName;

    for (int number = 0; number < 2; ++number)
    {
        const auto digits = rest.initialSectionContainingOnly ("0123456789");

        if (digits.isEmpty() || rest[digits.length()] != '-')
            return false;

        rest = rest.substring (digits.length() + 1);
    }

    return rest.isNotEmpty();
}

/** The hidden file a download writes an image into until it is whole: "." and the own name's
    stem, then "_temp" and more (see QV_FileDownload). A partial file is nobody's finished
    work, whoever wrote it. */
bool isPartialOfAnOwnName (const juce::String& fileName)
{
    return fileName.startsWithChar ('.') && hasTheFormOfAnOwnName (fileName.substring (1)) &&
           fileName.contains ("_temp");
}

/** The mark a job leaves beside the volumes for as long as its whole image lies in the
    temporary downloads folder: "." and the image's name, in the mount root. A name of the own
    form is not enough to tell a job's image from another file there (the application update
    takes whatever name its address ends with); the mount root holds the jobs' volumes only,
    whose names never start with ".". */
juce::File markOfImage (const juce::String& imageName)
{
    return DiskImage::mountRoot().getChildFile ("." + imageName);
}

bool isMarkOfAnImage (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.startsWithChar ('.') && hasTheFormOfAnOwnName (name.substring (1));
}

/** Leaves the mark of the job's whole image, before the image is used; the mark is removed
    just before the image is. */
void markImage (const juce::File& image)
{
    DiskImage::makeMountRoot();
    markOfImage (image.getFileName()).create();
}

/** Why an installation failed, as far as the attach tells it. */
InstallationFailureCause causeOfFailedAttach (const DiskImage::Attachment& attachment)
{
    if (attachment.pastBounds)
        return InstallationFailureCause::pastUnpackingBounds;

    return attachment.imageDamaged ? InstallationFailureCause::imageDamaged : InstallationFailureCause::notInstalled;
}

std::atomic<int> lastJobNumber { 0 };

std::mutex testHooksLock;
std::function<void()> imageCheckHook; // guarded by testHooksLock

void callTestHook (const std::function<void()>& hookToCall)
{
    std::function<void()> hook;

    {
        const std::lock_guard<std::mutex> guard (testHooksLock);
        hook = hookToCall;
    }

    if (hook != nullptr)
        hook();
}
} // namespace

//==============================================================================
DownloadAndInstallThread::DownloadAndInstallThread (Product* productToInstall, ApiManager* backendClient,
                                                    const juce::String& token)
    : juce::Thread (threadNameFor (productToInstall)),
      product (productToInstall),
      productHold (productToInstall),
      apiManager (backendClient),
      accessToken (token),
      number (++lastJobNumber),
      installerRun (productToInstall != nullptr ? productToInstall->id : 0,
                    productToInstall != nullptr ? productToInstall->name : juce::String(), ScriptRecord::Kind::install)
{
}

DownloadAndInstallThread::~DownloadAndInstallThread()
{
    abandon();

    // Every phase of the thread hears the stop within a tenth of a second, but for an installer
    // script, which is waited for to its end unless the job was told to leave it running.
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
bool DownloadAndInstallThread::hasEnded (Phase phase) noexcept
{
    return phase == Phase::cancelled || phase == Phase::failed || phase == Phase::finished || phase == Phase::abandoned;
}

DownloadAndInstallThread::Phase DownloadAndInstallThread::getPhase() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return state.phase;
}

bool DownloadAndInstallThread::isAnnounced() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return state.announced;
}

bool DownloadAndInstallThread::isDownloading() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    const auto phase = state.phase;
    return ! state.cancelOwed &&
           (phase == Phase::askingForLink || phase == Phase::downloading || phase == Phase::checkingImage);
}

bool DownloadAndInstallThread::isInstalling() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return state.phase == Phase::installing || (state.phase == Phase::downloaded && ! state.cancelOwed);
}

bool DownloadAndInstallThread::isLive() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return ! hasEnded (state.phase) && ! state.cancelOwed;
}

bool DownloadAndInstallThread::hasFailedUncancelled() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return state.phase == Phase::failed && ! state.cancelOwed;
}

bool DownloadAndInstallThread::owesCancelReport() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return state.cancelOwed && state.phase != Phase::installing;
}

bool DownloadAndInstallThread::isStopping() const
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);

        if (state.cancelOwed || state.phase == Phase::cancelled || state.phase == Phase::abandoned)
            return true;
    }

    return threadShouldExit();
}

bool DownloadAndInstallThread::move (Phase from, Phase to)
{
    const std::lock_guard<std::mutex> guard (stateLock);

    if (state.phase != from || state.cancelOwed)
        return false;

    state.phase = to;
    return true;
}

//==============================================================================
void DownloadAndInstallThread::markAnnounced()
{
    const std::lock_guard<std::mutex> guard (stateLock);
    state.announced = true;
}

bool DownloadAndInstallThread::begin()
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);

        if (state.phase != Phase::queued || ! state.announced)
            return false;

        state.phase = Phase::askingForLink;
    }

    if (startThread())
        return true;

    // Without a thread the job cannot run; nobody is told, as before it began.
    move (Phase::askingForLink, Phase::failed);
    return false;
}

void DownloadAndInstallThread::supersede()
{
    move (Phase::queued, Phase::finished);
}

bool DownloadAndInstallThread::cancel()
{
    return takeCancel (CancelReport::byThisThreadOrTheJobs);
}

bool DownloadAndInstallThread::cancelAndWaitForReport()
{
    return takeCancel (CancelReport::byThisThreadAfterEvent);
}

bool DownloadAndInstallThread::takeCancel (CancelReport report)
{
    auto leftToTheJob = false, installerRuns = false;

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        const auto phase = state.phase;

        if ((hasEnded (phase) && phase != Phase::failed) || state.cancelOwed)
            return false;

        // The installer is not stopped half-way: its end is told first, then the cancel.
        installerRuns = phase == Phase::installing;
        leftToTheJob = installerRuns || (state.telling && report == CancelReport::byThisThreadOrTheJobs);

        if (leftToTheJob)
            state.cancelOwed = true;
        else
            state.phase = Phase::cancelled;
    }

    // The thread stops at once, and a listener on it waiting for the message manager gives up
    // (before the wait below, which may be for that listener).
    if (! installerRuns)
        signalThreadShouldExit();

    stopTransfers();

    if (leftToTheJob)
        return true;

    {
        std::unique_lock<std::mutex> guard (stateLock);
        toldEvent.wait (guard, [this] { return ! state.telling; });
    }

    tellCancel();
    return true;
}

void DownloadAndInstallThread::abandon()
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        state.phase = Phase::abandoned;
        state.cancelOwed = false;
    }

    signalThreadShouldExit();
    stopTransfers();
}

void DownloadAndInstallThread::tellCancel()
{
    listeners.call ([this] (Listener& l) { l.downloadCanceled (*this); });
}

template <typename Event>
bool DownloadAndInstallThread::tell (Phase from, Phase to, Event&& event)
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);

        // An installation taken by a cancel still tells its end, the cancel after it.
        if (state.phase != from || (state.cancelOwed && from != Phase::installing))
            return false;

        state.phase = to;
        state.telling = true;
    }

    listeners.call (std::forward<Event> (event));
    endTelling();
    return true;
}

template <typename Event>
void DownloadAndInstallThread::tellWithinPhase (Event&& event)
{
    {
        const std::lock_guard<std::mutex> guard (stateLock);

        if (hasEnded (state.phase) || state.cancelOwed)
            return;

        state.telling = true;
    }

    listeners.call (std::forward<Event> (event));
    endTelling();
}

void DownloadAndInstallThread::endTelling()
{
    auto owed = false;

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        state.telling = false;

        if (state.cancelOwed && state.phase != Phase::installing)
        {
            state.cancelOwed = false;
            state.phase = Phase::cancelled;
            owed = true;
        }

        toldEvent.notify_all();
    }

    if (owed)
        tellCancel();
}

//==============================================================================
void DownloadAndInstallThread::run()
{
    runJob();
    releaseConnection();

    // However the job ended: its files carry its number, so no other job uses them.
    discardImage();
}

void DownloadAndInstallThread::discardImage()
{
    if (targetFile != juce::File())
    {
        // The mark goes first: whoever waits for the image to go then finds neither. A crash
        // between the two leaves an unmarked image, which the folder's removal at the next
        // quit takes.
        markOfImage (targetFile.getFileName()).deleteFile();
        targetFile.deleteFile();
    }

    if (volumeName.isNotEmpty() && ! scriptLeftRunning)
        DiskImage::unmount (volumeName);
}

void DownloadAndInstallThread::runJob()
{
    if (product == nullptr || apiManager == nullptr)
    {
        failLink (DownloadFailureCause::invalidLink);
        return;
    }

    ApiRequest* request = nullptr;

    {
        const std::lock_guard<std::mutex> guard (transferLock);

        if (isStopping())
            return;

        linkRequest = std::make_unique<ApiRequest> (ApiRequest::Method::post, "installer/download",
                                                    "Request Download Link For Product: " + juce::String (product->id));
        linkRequest->withParameter (ApiIdentifiers::productId, juce::String (product->id))
            .withParameter (ApiIdentifiers::osName, osNameValue)
            .withParameter (ApiIdentifiers::archName, archNameValue)
            .withAccessToken (accessToken);
        request = linkRequest.get();
    }

    const auto response = request->send (*apiManager);

    if (isStopping())
        return;

    if (! response.valid || response.error.isNotEmpty() || ! readDownloadLink (response.document.get()))
    {
        failLink (DownloadFailureCause::invalidLink);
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

    const auto target = SafePathComponent::childInside (downloads, ownNameFor (product->id, number, fileName));
    const auto ownVolume = ownNameFor (product->id, number, volume);
    const auto bundle = imageAsNamed->getFileNameWithoutExtension();

    if (! target || ! DiskImage::installerScript (ownVolume, bundle))
        return false;

    downloadURL = address;
    targetFile = *target;
    volumeName = ownVolume;
    bundleName = bundle;
    return true;
}

juce::String DownloadAndInstallThread::ownNameFor (int productId, int jobNumber, const juce::String& backendName)
{
    // The identifier and the number each end at the first "-" after their digits, so no two
    // jobs' names meet.
    return juce::String (productId) + "-" + juce::String (jobNumber) + "-" + backendName;
}

void DownloadAndInstallThread::removeImagesLeftBehind (const std::function<bool()>& shouldStop)
{
    const auto& downloads = LocalStoreFilePaths::tempDownloadsDirectoryPath;
    const auto mountRoot = DiskImage::mountRoot();
    const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    for (const auto& file : downloads.findChildFiles (juce::File::findFiles, false))
    {
        if (stopped())
            return;

        if (isPartialOfAnOwnName (file.getFileName()))
            file.deleteFile();
    }

    // Each marked image first, then its mark: a mark outlives its image.
    for (const auto& mark : mountRoot.findChildFiles (juce::File::findFiles, false))
    {
        if (stopped())
            return;

        if (! isMarkOfAnImage (mark))
            continue;

        if (const auto image = SafePathComponent::childInside (downloads, mark.getFileName().substring (1)))
            if (TreeRemoval::remove (*image, shouldStop))
                mark.deleteFile();
    }

    for (const auto& volume : mountRoot.findChildFiles (juce::File::findDirectories, false))
    {
        if (stopped())
            return;

        DiskImage::unmount (volume.getFileName(), shouldStop);
    }
}

void DownloadAndInstallThread::download()
{
    // Job numbers restart with every run: what an earlier run left may bear this job's names.
    if (! ImagesLeftBehindRemoval::waitUntilNoneRuns ([this] { return isStopping(); }))
        return;

    targetFile.getParentDirectory().createDirectory();

    QV_FileDownload* transfer = nullptr;

    {
        const std::lock_guard<std::mutex> guard (transferLock);

        if (isStopping())
            return;

        // Not forced onto the disk: the image is installed and deleted at once.
        imageDownload = std::make_unique<QV_FileDownload> (downloadURL, targetFile, QV_FileDownload::Sync::none);
        transfer = imageDownload.get();
    }

    const auto status = transfer->connect();

    if (isStopping())
        return;

    // No answer, or an error status, before anything was downloaded: the link does not lead
    // to a file, unless the server took too long to answer.
    if (status <= 0 || status >= 400)
    {
        const auto timedOut = status <= 0 && transfer->getFailure() == QV_FileDownload::Failure::timedOut;
        failLink (timedOut ? DownloadFailureCause::timedOut : DownloadFailureCause::invalidLink);
        return;
    }

    if (! tell (Phase::askingForLink, Phase::downloading, [this] (Listener& l) { l.downloadStarted (*this); }))
        return;

    const auto complete = transfer->writeBody ([this, status] (juce::int64 bytes, juce::int64 total)
                                               { reportProgress (bytes, total, status); });

    // A stopped download has removed its file and tells nothing.
    if (isStopping())
        return;

    const auto cause = causeOfFailedBody (transfer->getFailure());

    // The connection is not needed for the installation, which may take long.
    releaseConnection();

    if (! complete)
    {
        failDownload (Phase::downloading, status, cause);
        return;
    }

    markImage (targetFile);

    if (! move (Phase::downloading, Phase::checkingImage))
        return;

    // A body without an announced length that broke off looks complete: only reading the
    // image tells it is damaged.
    if (const auto check = checkImage(); check != DiskImage::Check::whole)
    {
        if (! isStopping())
            failDownload (Phase::checkingImage, status,
                          check == DiskImage::Check::pastBounds ? DownloadFailureCause::pastUnpackingBounds
                                                                : DownloadFailureCause::damaged);

        return;
    }

    if (tell (Phase::checkingImage, Phase::downloaded,
              [this, status] (Listener& l) { l.downloadFinished (*this, true, status); }))
        runInstall();
}

void DownloadAndInstallThread::failLink (DownloadFailureCause cause)
{
    tell (Phase::askingForLink, Phase::failed,
          [this, cause] (Listener& l)
          {
              l.downloadFailed (*this, cause);
              l.downloadInvalid (*this);
          });
}

void DownloadAndInstallThread::failDownload (Phase from, int httpStatusCode, DownloadFailureCause cause)
{
    discardImage();

    tell (from, Phase::failed,
          [this, httpStatusCode, cause] (Listener& l)
          {
              l.downloadFailed (*this, cause);
              l.downloadFinished (*this, false, httpStatusCode);
          });
}

DiskImage::Check DownloadAndInstallThread::checkImage()
{
    callTestHook (imageCheckHook);

    // A large image takes a while to read; a cancel does not wait for that.
    return DiskImage::check (targetFile, [this] { return isStopping(); });
}

void DownloadAndInstallThread::setImageCheckHookForTesting (std::function<void()> hook)
{
    const std::lock_guard<std::mutex> guard (testHooksLock);
    imageCheckHook = std::move (hook);
}

void DownloadAndInstallThread::stopTransfers()
{
    const std::lock_guard<std::mutex> guard (transferLock);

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
        const std::lock_guard<std::mutex> guard (transferLock);
        request = std::move (linkRequest);
        transfer = std::move (imageDownload);
    }

    // Destroyed outside the lock: closing a connection may take a moment, and cancel() must
    // not wait for it.
}

void DownloadAndInstallThread::reportProgress (juce::int64 bytesDownloaded, juce::int64 totalLength, int httpStatusCode)
{
    if (! progressThinning.take())
        return;

    const auto ratio = downloadedRatio (bytesDownloaded, totalLength);
    tellWithinPhase ([this, ratio, httpStatusCode] (Listener& l)
                     { l.downloadProgress (*this, ratio, httpStatusCode); });
}

//==============================================================================
void DownloadAndInstallThread::runInstall()
{
    if (! tell (Phase::downloaded, Phase::installing, [this] (Listener& l) { l.installationStarted (*this); }))
        return;

    auto failure = InstallationFailureCause::notInstalled;
    const auto installed = install (failure);

    // Gone before the installation tells its end, so whoever hears of it finds no image or
    // volume left.
    discardImage();

    // The version file the installer leaves tells the product's state afterwards; the user
    // is told when the installer could not do its work, not of one that was left to run on.
    const auto tellFailure = ! installed && ! scriptLeftRunning;

    tell (Phase::installing, Phase::finished,
          [this, tellFailure, failure] (Listener& l)
          {
              if (tellFailure)
                  l.installationFailed (*this, failure);

              l.installationFinished (*this);
          });
}

bool DownloadAndInstallThread::install (InstallationFailureCause& failure)
{
    // Until the installer script begins nothing of the user's has been touched, so the owner's
    // going stops the unpacking. The script is never ended half-way, by a cancel or a quit:
    // a product left without its version file is lost work.
    const auto ownerGoes = [this] { return getPhase() == Phase::abandoned; };
    auto result = ProcessRunner::notStarted;
    const auto attachment = DiskImage::attach (targetFile, volumeName, ownerGoes);

    // A script is run only from the image that was attached just now.
    if (attachment && ! ownerGoes())
        if (const auto script = DiskImage::installerScript (volumeName, bundleName))
            result = installerRun.run (*script, SystemHelpers::silentModeArguments());

    // A script left running still reads its volume. Otherwise what the script left running may
    // still use it too: unmount leaves a busy volume for a later start.
    scriptLeftRunning = result == ProcessRunner::leftRunning;

    if (! scriptLeftRunning)
        DiskImage::unmount (volumeName);

    const auto succeeded = result == 0;
    failure = causeOfFailedAttach (attachment);
    return succeeded;
}
