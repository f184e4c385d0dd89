#include "services/AccountManager.h"

#include "services/ApiIdentifiers.h"
#include "services/ApiRequest.h"
#include "services/RecordReading.h"

#include "ground/platform/AllocatorTuning.h"

namespace
{
juce::String trimmedTextOfChild (const juce::XmlElement& element, const juce::String& name)
{
    return RecordReading::childText (element, name).trim();
}

// A name is shown in the window: it is cut where it is read, as a product's is.
juce::String trimmedNameOfChild (const juce::XmlElement& element, const juce::String& name)
{
    const auto* child = RecordReading::firstChildNamed (element, name);
    return child != nullptr ? RecordReading::leadingText (*child, RecordReading::maxNameCharacters).trim()
                            : juce::String();
}

// A reply of this many bytes or more leaves freed pages worth handing back once it is done with.

// The details kept for the session need the reply's summary, not its text or its tree: a reply
// of many megabytes would otherwise stay in memory for as long as the details do.
AccountManager::UserAccountValidityResponse withoutReplyText (AccountManager::UserAccountValidityResponse result)
{
    result.serverResponse.body = {};
    result.serverResponse.document = nullptr;
    return result;
}

// Whether a sign-in reply is the backend's verdict on the user name and password: a refusal of
// the credentials (401, 403, with or without a body) or the backend's envelope. A proxy's
// demand (407), too many attempts (429), a server's fault (500 and up) and a reply that is not
// the backend's (a network's own sign-in page, say) tell nothing of the password.
bool judgesThePassword (const ApiManager::ServerResponse& response, int httpStatusCode)
{
    if (response.status == ApiManager::ServerStatus::offline)
        return false;

    if (ApiManager::refusesTheCredentials (httpStatusCode))
        return true;

    if (httpStatusCode == 407 || httpStatusCode == 429 || httpStatusCode >= 500)
        return false;

    return response.envelope;
}
} // namespace

//==============================================================================
AccountManager::RequestThread::RequestThread (ApiManager* manager,
                                              Action requestAction,
                                              std::function<void (UserAccountValidityResponse)> completion)
    : juce::Thread ("Account worker"),
      apiManager (manager),
      action (requestAction),
      onFinished (std::move (completion))
{
}

AccountManager::RequestThread::~RequestThread()
{
    jassert (! isThreadRunning());
}

void AccountManager::RequestThread::cancel()
{
    cancelled = true;

    const std::lock_guard<std::mutex> guard (requestLock);

    if (activeRequest != nullptr)
        activeRequest->cancel();
}

void AccountManager::RequestThread::run()
{
    if (predecessorEnded != nullptr)
        predecessorEnded->wait (-1);

    if (action == Action::replay)
    {
        replay();
    }
    else if (action == Action::logIn)
    {
        if (auto result = signIn())
            onFinished (std::move (*result));
    }
    else
    {
        onFinished (UserAccountValidityResponse {});
    }

    ended->signal();
}

void AccountManager::RequestThread::replay()
{
    if (cancelled)
        return;

    if (! readSignIn (userName, password))
    {
        if (! cancelled)
            onNothingToSignInWith();

        return;
    }

    if (auto result = signIn())
        onFinished (std::move (*result));
}

std::optional<AccountManager::UserAccountValidityResponse> AccountManager::RequestThread::signIn()
{
    ApiRequest request (ApiRequest::Method::post, "installer/token", "Verify If User Account Exists");
    request.withParameter (ApiIdentifiers::username, userName)
        .withSecretParameter (ApiIdentifiers::password, password)
        .withApiKey();

    {
        const std::lock_guard<std::mutex> guard (requestLock);

        if (cancelled)
            return std::nullopt;

        activeRequest = &request;
    }

    auto response = request.send (*apiManager);

    {
        const std::lock_guard<std::mutex> guard (requestLock);
        activeRequest = nullptr;
    }

    if (request.wasCancelled())
        return std::nullopt;

    auto result = readSignInReply (response, userName, password);
    result.refused = ! result.success && judgesThePassword (response, request.getStatusCode());
    returnPagesOfALargeTree (response, result);
    return result;
}

// The details need what was read from the tree, not the tree. A large one was built on this
// thread, in its own area of the allocator, which keeps the freed pages unless asked: they go
// back before the sign-in's listeners start the catalogue's refresh, and with it the message
// thread's work. (A reply that gave no tree had its pages handed back by its request.)
void AccountManager::RequestThread::returnPagesOfALargeTree (ApiManager::ServerResponse& response,
                                                            UserAccountValidityResponse& result)
{
    const auto large = response.document != nullptr
                       && response.body.getNumBytesAsUTF8() >= (size_t) ApiRequest::largeReplyBytes;
    response.document = nullptr;
    result.serverResponse.document = nullptr;

    if (large && ! cancelled)
        AllocatorTuning::returnFreedPages();
}

AccountManager::UserAccountValidityResponse
AccountManager::RequestThread::readSignInReply (const ApiManager::ServerResponse& response,
                                                const juce::String& userName,
                                                const juce::String& password)
{
    UserAccountValidityResponse result;
    result.serverResponse = response;

    if (! response.valid && response.error.isNotEmpty())
        return result;

    // A body without an XML element tells nothing of the account: it is no success. The
    // document is the one the request parsed: a reply is parsed once.
    const auto& xml = response.document;

    if (xml == nullptr)
        return result;

    result.email = trimmedTextOfChild (*xml, ApiIdentifiers::email);
    result.firstName = trimmedNameOfChild (*xml, ApiIdentifiers::firstName);
    result.lastName = trimmedNameOfChild (*xml, ApiIdentifiers::lastName);
    result.token = trimmedTextOfChild (*xml, ApiIdentifiers::token);
    result.profileImageUrl = trimmedTextOfChild (*xml, ApiIdentifiers::profileImageURL);
    result.success = true;
    result.userName = userName;
    result.password = password;
    return result;
}

//==============================================================================
AccountManager::AccountManager (ApiManager* manager, std::unique_ptr<SecretStore> store)
    : apiManager (manager),
      secretStore (store != nullptr ? std::move (store) : SecretStore::createForPlatform())
{
    jassert (apiManager != nullptr);
    startTimer (probeTimerId, defaultProbeInterval);
}

AccountManager::~AccountManager()
{
    std::vector<RequestThread*> workers;

    {
        const std::lock_guard<std::mutex> guard (lock);
        shuttingDown = true;

        for (auto& replaced : replacedWorkers)
            workers.push_back (replaced.get());

        if (worker != nullptr)
            workers.push_back (worker.get());
    }

    stopTimer (probeTimerId);
    stopTimer (logInTimerId);
    cancelPendingUpdate();

    // A listener that takes the message-manager lock with its thread as the one to check
    // gives up once its thread has been asked to exit.
    for (auto* running : workers)
    {
        running->signalThreadShouldExit();
        running->cancel();
    }

    for (auto* running : workers)
        running->waitForThreadToExit (-1);
}

//==============================================================================
void AccountManager::logIn (juce::String userName, juce::String password)
{
    apiManager->logMessage ("Attempt to Log In - " + userName);

    auto newWorker = std::make_unique<RequestThread> (apiManager, RequestThread::Action::logIn,
                                                      [this] (UserAccountValidityResponse result)
                                                      { logInFinished (std::move (result), SignInKind::typed); });
    newWorker->userName = userName;
    newWorker->password = password;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        startWorker (std::move (newWorker));
        armSignInTimeOut();
    }

    deleteEndedWorkers();
}

void AccountManager::replayRememberedSignIn()
{
    auto newWorker = std::make_unique<RequestThread> (apiManager, RequestThread::Action::replay,
                                                      [this] (UserAccountValidityResponse result)
                                                      { logInFinished (std::move (result), SignInKind::replayed); });
    newWorker->readSignIn = [this] (juce::String& userName, juce::String& password)
    { return readForReplay (userName, password); };
    newWorker->onNothingToSignInWith = [this] { callListeners ([] (Listener& listener) { listener.loggedOut(); }); };

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        // The replaced sign-in's result is dropped, so its time-out has nothing left to say;
        // the replay arms its own once it has read the pair.
        stopTimer (logInTimerId);
        startWorker (std::move (newWorker));
    }

    deleteEndedWorkers();
}

// On the replay's worker. The time-out starts only once the pair is read: a secret store that
// waits for the user to unlock it is not the backend being slow.
bool AccountManager::readForReplay (juce::String& userName, juce::String& password)
{
    if (! getRememberedSignIn (userName, password))
        return false;

    apiManager->logMessage ("Attempt to Log In - " + userName);

    const std::lock_guard<std::mutex> guard (lock);

    if (! shuttingDown && isCurrentWorker())
        armSignInTimeOut();

    return true;
}

// Called under the lock.
void AccountManager::armSignInTimeOut()
{
    timedOut = false;
    startTimer (logInTimerId, logInTimeout);
}

void AccountManager::logOut()
{
    signOut (RememberedSignIn::forget);
}

void AccountManager::signOut (RememberedSignIn remembered)
{
    apiManager->logMessage ("Attempt to Log Out");

    auto newWorker = std::make_unique<RequestThread> (apiManager, RequestThread::Action::logOut,
                                                      [this, remembered] (UserAccountValidityResponse result)
                                                      { logOutFinished (std::move (result), remembered); });

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;

        startWorker (std::move (newWorker));
    }

    deleteEndedWorkers();
}

// Called under the lock. The replaced worker may be the calling thread itself (the sign-out
// that an unanswered sign-in starts from its own completion), so nobody waits for it here:
// the new worker does, on its own thread.
void AccountManager::startWorker (std::unique_ptr<RequestThread> newWorker)
{
    if (worker != nullptr)
    {
        worker->cancel();
        newWorker->predecessorEnded = worker->ended;
        replacedWorkers.push_back (std::move (worker));
    }

    worker = std::move (newWorker);
    worker->startThread();
}

void AccountManager::deleteEndedWorkers()
{
    std::vector<std::unique_ptr<RequestThread>> ended;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown) // the destructor joins them
            return;

        for (auto it = replacedWorkers.begin(); it != replacedWorkers.end();)
        {
            if (! (*it)->isThreadRunning())
            {
                ended.push_back (std::move (*it));
                it = replacedWorkers.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
}

bool AccountManager::isCurrentWorker() const
{
    return worker != nullptr && juce::Thread::getCurrentThread() == worker.get();
}

bool AccountManager::isRequestRunning() const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (worker != nullptr && worker->isThreadRunning())
        return true;

    for (auto& replaced : replacedWorkers)
        if (replaced->isThreadRunning())
            return true;

    return false;
}

AccountManager::UserAccountValidityResponse AccountManager::getUserAccountDetails() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return userAccountDetails;
}

//==============================================================================
void AccountManager::logInFinished (UserAccountValidityResponse result, SignInKind kind)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        // Too late, or replaced by a newer request: the result changes nothing.
        if (timedOut || shuttingDown || ! isCurrentWorker())
            return;

        stopTimer (logInTimerId);
        userAccountDetails = withoutReplyText (result);
    }

    if (result.serverResponse.status == ApiManager::ServerStatus::offline)
    {
        apiManager->logMessage ("Failed To Log In");
        apiManager->logMessage (replyForLog (result));
        signOut (kind == SignInKind::replayed ? RememberedSignIn::keep : RememberedSignIn::forget);
        return;
    }

    apiManager->logMessage ("Log In Ok - Store User Data");
    apiManager->logMessage (replyForLog (result));

    if (result.success && result.serverResponse.valid)
        rememberSignIn (result);
    else if (result.refused && kind == SignInKind::replayed)
        forgetSignIn(); // the next start would only be refused again

    // Workers never overlap, so nothing replaces the details while the listeners read them.
    callListeners ([this] (Listener& listener) { listener.loggedIn (userAccountDetails); });
}

void AccountManager::logOutFinished (UserAccountValidityResponse result, RememberedSignIn remembered)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shuttingDown)
            return;
    }

    if (remembered == RememberedSignIn::forget)
        forgetSignIn();

    apiManager->logMessage ("Log Out Ok");

    {
        const std::lock_guard<std::mutex> guard (lock);
        userAccountDetails = std::move (result);
    }

    callListeners ([] (Listener& listener) { listener.loggedOut(); });
}

//==============================================================================
void AccountManager::rememberSignIn (const UserAccountValidityResponse& result)
{
    const auto stored = secretStore->store ({ result.userName, result.password });

    if (stored.failed())
        apiManager->logMessage ("Sign-In Not Remembered - " + stored.getErrorMessage());
}

void AccountManager::forgetSignIn()
{
    const auto removed = secretStore->remove();

    if (removed.failed())
        apiManager->logMessage ("Remembered Sign-In Not Removed - " + removed.getErrorMessage());
}

bool AccountManager::getRememberedSignIn (juce::String& userName, juce::String& password)
{
    std::optional<SecretStore::Credentials> found;
    const auto loaded = secretStore->load (found);

    if (loaded.failed())
    {
        apiManager->logMessage ("Remembered Sign-In Not Read - " + loaded.getErrorMessage());
        return false;
    }

    if (! found.has_value())
        return false;

    userName = found->userName;
    password = found->password;
    return true;
}

// The sign-in reply's payload is the access token, and its body may echo the password in any
// form a server likes: what it says is logged, not the body; its error text without the
// password its request sent or the token it carries.
juce::String AccountManager::replyForLog (const UserAccountValidityResponse& result)
{
    return ApiManager::summaryForLog (result.serverResponse);
}

//==============================================================================
void AccountManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void AccountManager::removeListener (Listener* listener)
{
    listeners.removeAndWaitForCall (listener);
}

void AccountManager::callListeners (const std::function<void (Listener&)>& callback)
{
    listeners.call (callback);
}

//==============================================================================
void AccountManager::timerCallback (int timerID)
{
    if (timerID == probeTimerId)
    {
        triggerAsyncUpdate();
        return;
    }

    if (timerID != logInTimerId)
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // A result that was handled in time stopped the timer after this call was on its way.
        if (! isTimerRunning (logInTimerId))
            return;

        timedOut = true;
        stopTimer (logInTimerId);

        // The user has been told: the request that timed out is no longer wanted, and its
        // end (the reply limit, much later) must not speak again, to ApiManager's listeners
        // least of all.
        if (worker != nullptr)
            worker->cancel();
    }

    callListeners ([] (Listener& listener) { listener.serverTimeout(); });
}

void AccountManager::handleAsyncUpdate()
{
    // On the probe's own thread: the message thread never waits for the backend.
    if (connectionCheckEnabled)
        apiManager->startConnectionProbe();
}

void AccountManager::setTimerIntervalsForTesting (int logInTimeoutMs, int probeIntervalMs)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        logInTimeout = logInTimeoutMs;
    }

    startTimer (probeTimerId, probeIntervalMs);
}
