#include "services/Manager.h"

#include "services/ApiRequest.h"
#include "services/LocalStoreFilePaths.h"
#include "services/ManagerInternals.h"
#include "services/platform/DiskImage.h"

//==============================================================================
Manager::HandlerScope::HandlerScope (Manager& managerToUse) : manager (managerToUse)
{
    const std::lock_guard<std::mutex> guard (manager.handlerLock);
    entered = !manager.shuttingDown;

    if (entered)
        ++manager.runningHandlers;
}

Manager::HandlerScope::~HandlerScope()
{
    if (!entered)
        return;

    // Notified while the lock is held: once it is released, stopHandlingEvents() may see no
    // handler running and the Manager, with its condition variable, may be gone.
    const std::lock_guard<std::mutex> guard (manager.handlerLock);
    --manager.runningHandlers;
    manager.handlerEnded.notify_all();
}

//==============================================================================
Manager::TempDownloadsCleanup::~TempDownloadsCleanup()
{
    if (!removeFolder)
        return;

    const auto& folder = LocalStoreFilePaths::tempDownloadsDirectoryPath;
    const auto mountRoot = DiskImage::mountRoot();

    // A volume mounted inside the folder may hold read-only folders that a plain deletion
    // would leave behind. Volumes mounted elsewhere (the system's "/Volumes") are not ours.
    if (! mountRoot.isAChildOf (folder))
    {
        folder.deleteRecursively();
        return;
    }

    for (const auto& volume : mountRoot.findChildFiles (juce::File::findDirectories, false))
        DiskImage::unmount (volume.getFileName());

    // A volume some process still uses (what a script left running works in it) stays, and so
    // do the folders holding it; a later start removes it once it is free.
    if (mountRoot.findChildFiles (juce::File::findDirectories, false).isEmpty())
    {
        folder.deleteRecursively();
        return;
    }

    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (file != mountRoot)
            file.deleteRecursively();

    for (const auto& file : mountRoot.findChildFiles (juce::File::findFiles, false))
        file.deleteFile();
}

//==============================================================================
Manager::Manager()
{
    selfReference = this;

    LocalStoreFilePaths::userVEXODataDirectory.createDirectory();
    LocalStoreFilePaths::versionDirectoryPath.createDirectory();
    LocalStoreFilePaths::tempDownloadsDirectoryPath.createDirectory();
    imagesLeftBehindRemoval.start();

    // The settings are read before the request log is started anew, so they are logged here.
    for (const auto& kept : settings.keptUnreadableFiles)
        apiManager.logMessage ("Unreadable Settings Kept As - " + kept.getFullPathName());

    accountManager.addListener (this);
    productsInstallerManager.addListener (this);
    downloaderManager.addListener (this);
}

Manager::~Manager()
{
    JUCE_ASSERT_MESSAGE_THREAD

    stopHandlingEvents();
    refreshWorker.stop();
    masterReference.clear();

    accountManager.removeListener (this);
    productsInstallerManager.removeListener (this);
    downloaderManager.removeListener (this);

    // A job's thread may be inside one of this object's handlers, about to take handlerLock or
    // to use a service declared after the queue; its threads end here, before any of that goes.
    productsInstallerManager.stopAllJobs();

    if (settings.criticalActionsPending && settings.pathsUndoManager != nullptr)
        settings.undoPendingChanges();

    settings.save();

    tempDownloadsCleanup.removeFolder = cleanTempDownloadsOnExit;
}

void Manager::stopHandlingEvents()
{
    {
        const std::lock_guard<std::mutex> guard (handlerLock);
        shuttingDown = true;

        for (auto* request : sentRequests)
            request->cancel();
    }

    // Nobody is left to hear a probe's report; a hanging one must not hold the quit.
    apiManager.stopConnectionProbe();

    std::unique_lock<std::mutex> guard (handlerLock);
    handlerEnded.wait (guard, [this] { return runningHandlers == 0; });
}

//==============================================================================
void Manager::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.add (listener);
}

void Manager::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.remove (listener);
}

void Manager::postToMessageThread (std::function<void (Manager&)> call)
{
    juce::MessageManager::callAsync (
        [self = selfReference, call = std::move (call)]
        {
            if (auto* manager = self.get())
                call (*manager);
        });
}

void Manager::postToListeners (std::function<void (Listener&)> call)
{
    postToMessageThread ([call = std::move (call)] (Manager& manager) { manager.listeners.call (call); });
}

ApiManager::ServerResponse Manager::send (ApiRequest& request, std::optional<SignInTicket> ticket)
{
    {
        const std::lock_guard<std::mutex> guard (handlerLock);

        // A refresh's request goes out only for the sign-in it was asked for.
        if (shuttingDown || (ticket.has_value() && isLeftWhileLocked (*ticket)))
            request.cancel();

        sentRequests.push_back (&request);
    }

    const auto response = request.send (apiManager);

    {
        const std::lock_guard<std::mutex> guard (handlerLock);
        sentRequests.erase (std::find (sentRequests.begin(), sentRequests.end(), &request));
    }

    return response;
}

//==============================================================================
Manager::SignInTicket Manager::currentSignIn()
{
    const std::lock_guard<std::mutex> guard (handlerLock);
    return signInTicket;
}

bool Manager::isLeft (SignInTicket ticket)
{
    const std::lock_guard<std::mutex> guard (handlerLock);
    return isLeftWhileLocked (ticket);
}

bool Manager::isLeftWhileLocked (SignInTicket ticket) const
{
    return shuttingDown || signedOut || ticket != signInTicket;
}

// On the account worker, before the reaction to a sign-in or sign-out: a refresh asked for
// under the previous account sends nothing more and publishes nothing.
void Manager::changeSignIn (bool nowSignedIn)
{
    const std::lock_guard<std::mutex> guard (handlerLock);
    ++signInTicket;
    signedOut = ! nowSignedIn;

    // The account worker sends nothing of its own now; what is sent is a refresh's.
    for (auto* request : sentRequests)
        request->cancel();
}

//==============================================================================
void Manager::loggedOut()
{
    const HandlerScope scope (*this);

    if (! scope)
        return;

    changeSignIn (false);
    postToMessageThread ([] (Manager& manager) { manager.user.reset(); });
}

void Manager::serverTimeout()
{
    // Posted like every other change of the user record, so the changes keep their order.
    postToMessageThread ([] (Manager& manager) { manager.user.reset(); });
}
