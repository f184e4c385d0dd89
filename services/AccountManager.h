#pragma once

#include "ground/GuardedListenerList.h"

#include "services/ApiManager.h"
#include "services/platform/SecretStore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ApiRequest;

/** Signs the customer in to the vendor backend and out again, and keeps the details of the
    signed-in account, among them the access token of every later request.

    Each sign-in and sign-out runs on a worker thread of its own: the request, the handling of
    the result and the listener calls. A sign-in that gets no result within 15000 ms is
    reported as timed out and its request is cancelled: it reports nothing, here or to
    ApiManager's listeners, and a result read meanwhile is dropped. The backend is probed every
    60000 ms while connectionCheckEnabled is true, so that ApiManager's listeners hear when it
    becomes reachable again; the probe runs on ApiManager's probe thread, and none starts
    while one runs.

    The user name and password of the last successful sign-in are kept in the operating
    system's secret store (the remembered sign-in), written before loggedIn() is announced
    and removed at every sign-out before loggedOut() is announced, except the sign-out that
    follows a replayed sign-in which found the backend unreachable: a lost connection says
    nothing about the password, so only a replay whose password the backend has judged and
    refused (UserAccountValidityResponse::refused) forgets the pair. The
    secret store is only asked on the workers (it may block, or wait for the user to unlock
    it), never on the message thread.

    Workers never overlap: a worker that replaces one still running cancels its request and
    waits, on its own thread, until the replaced one has ended; the result of a replaced
    sign-in is dropped. Nobody waits on the message thread, except the destructor, which
    cancels the running request and joins every worker. A request hears its cancel in every
    phase of its reply (the connection, the read of the body, its one parse), so neither that
    join nor a replacing worker's wait lasts beyond a moment.
*/
class AccountManager final : private juce::MultiTimer,
                             private juce::AsyncUpdater
{
public:
    //==============================================================================
    /** One sign-in result, and the details of the current account. */
    struct UserAccountValidityResponse
    {
        ApiManager::ServerResponse serverResponse; ///< The summary of the sign-in reply.
        bool success = false;
        juce::String email;
        juce::String userName; ///< As passed to logIn().
        juce::String firstName;
        juce::String lastName;
        juce::String token; ///< The access token.
        juce::String profileImageUrl;
        juce::String password; ///< As passed to logIn().
        /** The backend judged the user name and password and turned them down: a refusal in
            its envelope, or 401 or 403 with or without a body. Not for no answer, a time-out,
            407, 429, 500 and up, or a reply that is not the backend's envelope. */
        bool refused = false;
    };

    //==============================================================================
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A sign-in reply came back online in time, whatever its success flag. Called on the
            worker; the argument is the account details themselves. */
        virtual void loggedIn (UserAccountValidityResponse&) {}

        /** A sign-out has finished, or a replay found no remembered sign-in. Called on the
            worker. */
        virtual void loggedOut() {}

        /** The sign-in time-out fired. Called on the message thread. */
        virtual void serverTimeout() {}
    };

    //==============================================================================
    class RequestThread;

    /** Starts the probe timer; nothing is sent and no listener is told.

        @param apiManager   the backend client, not owned; it must outlive this object
        @param secretStore  where the remembered sign-in lives; nullptr means the operating
                            system's secret store
    */
    explicit AccountManager (ApiManager* apiManager, std::unique_ptr<SecretStore> secretStore = nullptr);

    /** Cancels a running request and joins every worker; no listener is called. */
    ~AccountManager() override;

    //==============================================================================
    /** Starts a sign-in with the texts exactly as given, replacing a worker that is still
        running, and arms the sign-in time-out. Call it on the message thread or while
        holding the message-manager lock; it returns at once. */
    void logIn (juce::String userName, juce::String password);

    /** Replays the remembered sign-in, for the shell when the backend answers again: on a
        worker, which replaces one still running, the secret store is read; with a pair
        there, the sign-in runs as logIn() would run it (its time-out armed once the pair is
        read); without one, or when no secret store answers, the listeners hear loggedOut()
        from that worker and nothing else changes. A replay that finds the backend
        unreachable signs out but keeps the remembered sign-in; one whose password the backend
        refuses (UserAccountValidityResponse::refused) forgets it before loggedIn() is
        announced, and one answered otherwise keeps it. Call it on the message thread or while
        holding the message-manager lock; it returns at once. */
    void replayRememberedSignIn();

    /** Starts a sign-out: on its worker the remembered sign-in is removed, the account
        details are emptied and the listeners hear loggedOut(). Nothing is sent. */
    void logOut();

    /** A copy of the current account details; safe from any thread. */
    UserAccountValidityResponse getUserAccountDetails() const;

    /** Reads the remembered sign-in: true with both texts filled in when there is one,
        false when there is none or no secret store answers. Blocks while the secret store
        is asked (and while it waits for the user to unlock it): not for the message thread. */
    bool getRememberedSignIn (juce::String& userName, juce::String& password);

    /** True while a sign-in or sign-out worker runs, including the listeners' reactions to
        its result. */
    bool isRequestRunning() const;

    //==============================================================================
    /** Listeners are added and removed on the message thread; events go to the most
        recently added first, never under a lock of this class. removeListener() waits until
        an event that a worker is delivering to that listener has returned, so the listener
        may be deleted right after; a listener must therefore never wait for the message
        thread in its handlers (post instead). */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Calls every listener, most recently added first, on the calling thread (a replay
        uses it to announce loggedOut() when no sign-in is remembered). */
    void callListeners (const std::function<void (Listener&)>& callback);

    /** The periodic probe runs only while this is true; set from any thread. */
    std::atomic<bool> connectionCheckEnabled { true };

    //==============================================================================
    static constexpr int probeTimerId = 0;
    static constexpr int logInTimerId = 1;
    static constexpr int defaultProbeInterval = 60000;
    static constexpr int defaultLogInTimeout = 15000;

    /** Shortens the sign-in time-out and the probe interval, so tests need not wait. */
    void setTimerIntervalsForTesting (int logInTimeoutMs, int probeIntervalMs);

private:
    //==============================================================================
    void timerCallback (int timerID) override;
    void handleAsyncUpdate() override;

    enum class SignInKind
    {
        typed,
        replayed
    };

    enum class RememberedSignIn
    {
        forget,
        keep
    };

    void startSignIn (std::unique_ptr<RequestThread> newWorker);
    void signOut (RememberedSignIn remembered);
    void startWorker (std::unique_ptr<RequestThread> newWorker);
    void armSignInTimeOut();
    bool readForReplay (juce::String& userName, juce::String& password);
    void deleteEndedWorkers();
    bool isCurrentWorker() const;

    void logInFinished (UserAccountValidityResponse result, SignInKind kind);
    void logOutFinished (UserAccountValidityResponse result, RememberedSignIn remembered);
    void rememberSignIn (const UserAccountValidityResponse& result);
    void forgetSignIn();
    static juce::String replyForLog (const UserAccountValidityResponse& result);

    //==============================================================================
    ApiManager* const apiManager;
    const std::unique_ptr<SecretStore> secretStore;

    mutable std::mutex lock; // guards the members below; no listener or secret store is called under it
    std::unique_ptr<RequestThread> worker;
    std::vector<std::unique_ptr<RequestThread>> replacedWorkers; // may still run; deleted once ended
    UserAccountValidityResponse userAccountDetails;
    int logInTimeout = defaultLogInTimeout;
    bool timedOut = false;
    bool shuttingDown = false;

    GuardedListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountManager)
};

//==============================================================================
/** The worker of one sign-in or sign-out: it runs one request and ends.

    It first waits until the worker it replaced has ended, so the account's results arrive in
    the order the requests were made. A sign-in cancelled before its reply came calls no
    completion; neither does a replay cancelled before it had read what to sign in with.
*/
class AccountManager::RequestThread final : public juce::Thread
{
public:
    enum class Action
    {
        logIn = 0,
        logOut = 1,
        replay = 2 ///< Reads the user name and password with readSignIn first.
    };

    RequestThread (ApiManager* apiManager, Action action, std::function<void (UserAccountValidityResponse)> onFinished);
    ~RequestThread() override;

    /** Makes a running sign-in request return at once; safe from any thread. */
    void cancel();

    /** The sign-in's result as the success rule reads it from the reply. */
    static UserAccountValidityResponse readSignInReply (const ApiManager::ServerResponse& response,
                                                        const juce::String& userName,
                                                        const juce::String& password);

    ApiManager* const apiManager;
    juce::String userName, password; ///< Set before the thread starts.
    const Action action;
    const std::function<void (UserAccountValidityResponse)> onFinished;

    /** A replay's source of the user name and password, called on the worker before the
        sign-in; false when there is nothing to sign in with. Set before the thread starts. */
    std::function<bool (juce::String& userName, juce::String& password)> readSignIn;

    /** Called on the worker instead of the sign-in when readSignIn found nothing, unless the
        worker was replaced meanwhile. Set before the thread starts. */
    std::function<void()> onNothingToSignInWith;

private:
    friend class AccountManager;

    void run() override;
    void replay();
    std::optional<UserAccountValidityResponse> signIn();
    void returnPagesOfALargeTree (ApiManager::ServerResponse& response, UserAccountValidityResponse& result);

    std::shared_ptr<juce::WaitableEvent> ended { std::make_shared<juce::WaitableEvent> (true) };
    std::shared_ptr<juce::WaitableEvent> predecessorEnded; // set before the thread starts

    std::mutex requestLock;
    ApiRequest* activeRequest = nullptr; // guarded by requestLock
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RequestThread)
};
