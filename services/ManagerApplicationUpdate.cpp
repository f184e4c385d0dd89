// The application update: the version request after a sign-in, its download through
// Manager's download queue, and handing the downloaded file to the system's opener.

#include "services/Manager.h"

#include "services/ApiIdentifiers.h"
#include "services/ApiRequest.h"
#include "services/LocalStoreFilePaths.h"
#include "services/ManagerInternals.h"
#include "services/RecordReading.h"
#include "ground/platform/PlatformOpener.h"
#include "services/platform/SafePathComponent.h"

namespace
{
// Sent as the osName parameter of the version request.
const juce::String operatingSystemName{"Mac OSX"};
// The version compiled into this application; an update counts as available only when the offered
// version is greater than this one once parsed.
const juce::String runningVersion{JUCE_APPLICATION_VERSION_STRING};
} // namespace

//==============================================================================
Manager::ApplicationUpdateInfo Manager::checkApplicationVersion()
{
    ApiRequest request (ApiRequest::Method::post, "installer/version", "Check Dozezudo Vovizi Version");
    request.withParameter (ApiIdentifiers::osName, operatingSystemName)
        .withAccessToken (accountManager.getUserAccountDetails().token);

    // No ticket is given, so a sign-in change does not cancel this request; only shutting down
    // does.
    const auto response = send (request);

    // A failed or erroneous reply gives default info: not available, build -1, no download address
    // or file.
    if (!response.valid || response.error.isNotEmpty())
        return {};

    // The document the request parsed: a reply is parsed once.
    const auto& reply = response.document;
    return reply != nullptr ? readVersionReply (*reply) : ApplicationUpdateInfo{};
}

// Fields the reply lacks keep their defaults, so a reply without a version compares a default
// version against the running one.
Manager::ApplicationUpdateInfo Manager::readVersionReply (const juce::XmlElement& reply)
{
    using namespace RecordReading;
    ApplicationUpdateInfo info;

    if (const auto* version = firstChildNamed (reply, ApiIdentifiers::version))
        info.version = Product::VersionNumber::parse (version->getAllSubText());

    if (const auto* build = firstChildNamed (reply, ApiIdentifiers::build))
        info.build = integerValue (build->getAllSubText());

    if (const auto* fileName = firstChildNamed (reply, ApiIdentifiers::fileName))
    {
        const auto address = fileName->getAllSubText();

        // An empty address discards the whole reply, including the version and build read above,
        // so nothing is announced.
        if (address.isEmpty())
            return {};

        // The address names the file: its last piece must be one plain name inside the
        // temporary downloads folder, and only web addresses are downloaded. Otherwise the
        // update has no download, as when the element is missing.
        const juce::URL url (address);
        const auto localFile = SafePathComponent::childInside (LocalStoreFilePaths::tempDownloadsDirectoryPath,
                                                               address.fromLastOccurrenceOf ("/", false, false));

        if (localFile.has_value() && PlatformOpener::isWebAddress (url))
        {
            info.downloadURL = url;
            info.localFile = *localFile;
        }
    }

    // Computed even when no download was accepted; the update is then published as available but
    // publishApplicationUpdateInfo queues nothing.
    info.available = info.version > Product::VersionNumber::parse (runningVersion);
    return info;
}

void Manager::publishApplicationUpdateInfo (const ApplicationUpdateInfo& info)
{
    // The info is copied into the posted call so that applicationUpdateInfo is replaced on the
    // message thread only; the lock pairs with the read in isApplicationUpdateFile.
    postToMessageThread (
        [info] (Manager& manager)
        {
            {
                const std::lock_guard<std::mutex> guard (manager.updateInfoLock);
                manager.applicationUpdateInfo = info;
            }

            if (!info.available)
                return;

            // Keeps the temporary downloads folder at exit, since it holds the update's file;
            // nothing sets it back to true.
            manager.cleanTempDownloadsOnExit = false;

            if (info.localFile != juce::File())
                manager.downloaderManager.addToDownloadQueue (info.downloadURL, info.localFile);
        });
}

//==============================================================================
bool Manager::isApplicationUpdateFile (const juce::File& file)
{
    // The path is copied under the lock, then compared case-insensitively by full path name.
    const std::lock_guard<std::mutex> guard (updateInfoLock);
    const auto updateFile = applicationUpdateInfo.localFile;

    return updateFile != juce::File() && file.getFullPathName().equalsIgnoreCase (updateFile.getFullPathName());
}

void Manager::downloadStarted (juce::URL::DownloadTask* task)
{
    // Any download start turns the account's connection check off, and downloadFinished turns it
    // back on.
    accountManager.connectionCheckEnabled = false;

    if (task == nullptr || !isApplicationUpdateFile (task->getTargetLocation()))
        return;

    // Cleared so that openApplicationUpdate refuses while a new download of the file is running.
    applicationUpdateDownloaded = false;
    ++updateDownloadsRunning;

    postToListeners ([this] (Listener& l) { l.applicationUpdateStarted (applicationUpdateInfo.localFile); });
}

void Manager::downloadFinished (juce::URL::DownloadTask* task, bool)
{
    const HandlerScope scope (*this);

    if (!scope)
        return;

    accountManager.connectionCheckEnabled = true;

    // The queue carries nothing but the update, and reports a failed download without its
    // task: a failure while an update download runs is that download's.
    if (task == nullptr)
    {
        // A failure is reported only when a counted update download was running; otherwise it is
        // ignored.
        if (takeRunningUpdateDownload())
            postToListeners ([this] (Listener& l) { l.applicationUpdateFailed (applicationUpdateInfo.localFile); });

        return;
    }

    if (!isApplicationUpdateFile (task->getTargetLocation()))
        return;

    // The counter may already be zero here; takeRunningUpdateDownload then leaves it at zero.
    takeRunningUpdateDownload();
    applicationUpdateDownloaded = true;
    postToListeners ([this] (Listener& l) { l.applicationUpdateFinished (applicationUpdateInfo.localFile); });
}

bool Manager::takeRunningUpdateDownload()
{
    // Decrements only while above zero; a failed compare_exchange_weak reloads running and
    // retries. For example, 1 becomes 0 and returns true, while 0 returns false without change.
    for (auto running = updateDownloadsRunning.load(); running > 0;)
        if (updateDownloadsRunning.compare_exchange_weak (running, running - 1))
            return true;

    return false;
}

bool Manager::openApplicationUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto file = applicationUpdateInfo.localFile;

    // Both the finished flag and the file on disk are needed; a deleted file gives false.
    if (!applicationUpdateDownloaded || !file.existsAsFile())
        return false;

    return PlatformOpener::openDocument (file);
}
