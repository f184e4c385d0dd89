/*
 * Tests the account service's sign-in, sign-out and remembered sign-in flows against a local
 * development backend. The checks cover what listeners hear and on which thread, what the
 * in-memory secret store holds, and what the request log file contains. The fixture builds an
 * ApiManager whose log file the tests read back, and an AccountManager that owns an in-memory
 * secret store. Two recording listeners write into one locked event log, together with the thread
 * they ran on and the pair the store held at that moment. A reply gate lets the backend hold
 * chosen sign-in replies, so tests can cancel, replace or time out a request in flight. Later
 * groups check how sign-in replies become account fields and that no token or password, in any
 * encoded or cut form, reaches the log.
 */
#include "services/AccountManager.h"
#include "services/ApiRequest.h"
#include "services/BuildSettings.h"
#include "services/LogMasking.h"
#include "services/SafeXml.h"
#include "tests/support/InMemorySecretStore.h"
#include "tests/support/ReplyGate.h"
#include "tests/support/TestSupport.h"
#include "tests/support/CleanStoreBackendFixture.h"
#include "tests/support/EchoedForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

namespace
{
using Result = AccountManager::UserAccountValidityResponse;
using Credentials = SecretStore::Credentials;

const std::string signInEndpoint = "installer/token";
// The path of the connection-check probe, counted by the probe test to see whether ticks sent
// requests.
const std::string probeEndpoint = "activation/company/1";

// Builds the child elements of an accepted sign-in reply, with fixed name and image texts that
// tests compare field by field.
std::string accountPayload (const std::string& email, const std::string& token)
{
    return "<email>" + email + "</email><firstname>Ada</firstname><lastname>Lovelace</lastname>"
         + "<token>" + token + "</token><profileImage>http://127.0.0.1/ada.png</profileImage>";
}

DevBackend::Reply acceptedReply (const std::string& email, const std::string& token)
{
    // HTTP 200 with an envelope of status 1 and no error text, which the service reads as a
    // successful sign-in.
    return { 200, DevBackend::envelope (1, {}, accountPayload (email, token)) };
}

/** One account event as a listener heard it. */
struct Event
{
    std::string listener;
    std::string what; // "loggedIn", "loggedOut", "serverTimeout"
    Result result;
    // Lets tests tell notifications sent from the worker thread apart from those sent through the
    // message loop.
    bool onMessageThread = false;
    // What the secret store held when the listener ran. It shows whether the pair was written or
    // removed before the notification went out.
    std::optional<Credentials> rememberedAtCall;
};

// Locked because listeners append from the service's worker thread while the test thread reads and
// clears.
class EventLog
{
public:
    void add (Event event)
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.push_back (std::move (event));
    }

    // Returns a copy, so callers iterate without holding the lock while listeners keep appending.
    std::vector<Event> get() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return events;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.clear();
    }

    size_t count (const std::string& what) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (size_t) std::count_if (events.begin(), events.end(), [&] (const Event& e) { return e.what == what; });
    }

    std::vector<Event> only (const std::string& what) const
    {
        std::vector<Event> found;

        // Filters the copy from get(), so the lock is taken once and not held during the loop.
        for (const auto& event : get())
            if (event.what == what)
                found.push_back (event);

        return found;
    }

private:
    mutable std::mutex lock;
    std::vector<Event> events;
};

class RecordingListener final : public AccountManager::Listener
{
public:
    // The store is taken by reference to the fixture's pointer, so the listener always sees the
    // store of the latest makeAccount, or nullptr once a test clears it.
    RecordingListener (std::string listenerName, EventLog& eventLog, InMemorySecretStore*& secretStore)
        : name (std::move (listenerName)), log (eventLog), store (secretStore)
    {
    }

    void loggedIn (Result& result) override
    {
        record ("loggedIn", result);

        if (onLoggedIn)
            onLoggedIn (result);
    }

    void loggedOut() override { record ("loggedOut", {}); }
    void serverTimeout() override { record ("serverTimeout", {}); }

    std::function<void (Result&)> onLoggedIn;

private:
    void record (const std::string& what, const Result& result)
    {
        const auto onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        // Reads the held pair at the moment of the call, not when the test later inspects the log.
        log.add ({ name, what, result, onMessageThread, store != nullptr ? store->getHeld() : std::nullopt });
    }

    const std::string name;
    EventLog& log;
    InMemorySecretStore*& store;
};

//==============================================================================
class AccountManagerTest : public CleanStoreBackendFixture
{
protected:
    void SetUp() override
    {
        // Stops here if the base fixture failed. The build settings are set before ApiManager is
        // created so that it talks to the local backend.
        ASSERT_NO_FATAL_FAILURE (CleanStoreBackendFixture::SetUp());
        BuildSettings::setCurrent (settingsForBackend());
        apiManager = std::make_unique<ApiManager>();
    }

    void TearDown() override
    {
        // Releasing the gate first lets any backend handler blocked in waitFor return. The account
        // is destroyed next, joining its worker, and the backend is stopped last.
        gate.releaseAll();
        account.reset();
        backend.stop();
    }

    /** Builds the account service with both listeners; "manager" is added first, so the
        "login" listener, added later, hears every event first. */
    void makeAccount (std::optional<Credentials> remembered = std::nullopt)
    {
        auto secretStore = remembered ? std::make_unique<InMemorySecretStore> (*remembered)
                                      : std::make_unique<InMemorySecretStore>();
        // The raw pointer is kept before ownership moves into the service, so tests can inspect
        // the store while the service owns it.
        store = secretStore.get();
        account = std::make_unique<AccountManager> (apiManager.get(), std::move (secretStore));
        account->addListener (&managerListener);
        account->addListener (&loginListener);
    }

    /** Sign-in replies that wait at the gate for the user names given; others answer at once. */
    void holdSignInsOf (std::set<std::string> blockedUsers, DevBackend::Reply blockedReply,
                        DevBackend::Reply otherReply = acceptedReply ("fast@example.com", "fast-token"))
    {
        backend.setEndpoint ("POST", signInEndpoint, DevBackend::Access::apiKey,
                             [this, blockedUsers, blockedReply, otherReply] (const DevBackend::Request& request)
                             {
                                 // Unlisted user names get otherReply at once; listed ones block
                                 // on the gate and then get blockedReply.
                                 if (blockedUsers.count (request.param ("username")) == 0)
                                     return otherReply;

                                 // Blocks the backend's handler thread until the test calls
                                 // releaseAll, while the client keeps waiting for the reply.
                                 gate.waitFor();
                                 return blockedReply;
                             });
    }

    /** Builds the service and starts a sign-in of this user whose reply the backend holds
        back; returns once the backend has the request. */
    void startHeldSignIn (const std::string& user, const std::string& token)
    {
        holdSignInsOf ({ user }, acceptedReply (user, token));
        makeAccount();

        account->logIn (user, "pw");
        // Runs the message loop until the backend has recorded exactly one sign-in request, so the
        // request is known to be in flight.
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return requestsTo (signInEndpoint) == 1; }));
    }

    size_t requestsTo (const std::string& endpoint) const
    {
        const auto requests = backend.getRequests();
        return (size_t) std::count_if (requests.begin(), requests.end(),
                                       [&] (const DevBackend::Request& r) { return r.endpoint == endpoint; });
    }

    bool waitForEvents (const std::string& what, size_t count, int timeoutMs = 10000)
    {
        // Uses at least and not equal, so callers that repeat sign-ins pass the earlier count plus
        // two, one per listener.
        return TestSupport::pumpUntil ([&] { return events.count (what) >= count; }, timeoutMs);
    }

    bool waitUntilIdle()
    {
        return TestSupport::pumpUntil ([this] { return ! account->isRequestRunning(); }, 10000);
    }

    juce::String logText() const { return TestSupport::readFile (apiManager->getLogFile()); }

    /** The messages of the request log, without their time stamps. */
    juce::StringArray logMessages() const
    {
        juce::StringArray messages;

        // Log entries have the form of a time stamp, two tabs and a message, with CRLF line ends.
        // Lines without the double tab continue a multi-line entry and are skipped here, and the
        // trailing carriage return is trimmed.
        for (const auto& line : juce::StringArray::fromTokens (logText(), "\n", {}))
            if (line.contains ("\t\t"))
                messages.add (line.fromFirstOccurrenceOf ("\t\t", false, false).trimCharactersAtEnd ("\r"));

        return messages;
    }

    /** What is logged of the reply after the latest "Log In Ok - Store User Data", its line
        feeds as they were. */
    juce::String loggedSignInBody() const
    {
        const auto text = logText();
        // The last occurrence is used, so a test with several sign-ins reads the body logged for
        // the latest one.
        const auto okLine = text.lastIndexOf ("Log In Ok - Store User Data\r\n");

        if (okLine < 0)
            return {};

        // Skips the ok line itself, then drops the time stamp of the next entry, which is the
        // reply summary.
        const auto rest = text.substring (okLine)
                              .fromFirstOccurrenceOf ("\r\n", false, false)
                              .fromFirstOccurrenceOf ("\t\t", false, false);
        juce::StringArray lines;

        // Collects lines until one that holds a double tab, which is where the next log entry
        // begins.
        for (int start = 0;;)
        {
            const auto end = rest.indexOf (start, "\r\n");
            const auto line = rest.substring (start, end < 0 ? rest.length() : end);

            if (line.contains ("\t\t"))
                break;

            lines.add (line);

            if (end < 0)
            {
                lines.remove (lines.size() - 1); // the end of the log after the body's own line end
                break;
            }

            // Steps past the two characters of the CRLF line end.
            start = end + 2;
        }

        return lines.joinIntoString ("\n");
    }

    /** True when the messages appear in this order (others may come between them). */
    bool logHasInOrder (const juce::StringArray& expected) const
    {
        // A greedy subsequence match. For example, expected {A, C} against the messages A, B, C
        // advances next to 2 and returns true.
        const auto messages = logMessages();
        int next = 0;

        for (const auto& message : messages)
            if (next < expected.size() && message == expected[next])
                ++next;

        return next == expected.size();
    }

    ReplyGate gate; ///< Holds back the sign-in replies of holdSignInsOf until released.
    std::unique_ptr<ApiManager> apiManager;
    EventLog events;
    // Points into the service's store. Tests reset it to nullptr after destroying the service, so
    // listeners never read a freed store.
    InMemorySecretStore* store = nullptr;
    RecordingListener managerListener { "manager", events, store };
    // Declared before account, so both listeners are destroyed after the service that calls them.
    RecordingListener loginListener { "login", events, store };
    std::unique_ptr<AccountManager> account;
};

// Compares success and the text fields only; the serverResponse part is checked separately where a
// test needs it.
void expectSameAccount (const Result& actual, const Result& expected)
{
    EXPECT_EQ (actual.success, expected.success);
    EXPECT_EQ (actual.email, expected.email);
    EXPECT_EQ (actual.userName, expected.userName);
    EXPECT_EQ (actual.firstName, expected.firstName);
    EXPECT_EQ (actual.lastName, expected.lastName);
    EXPECT_EQ (actual.token, expected.token);
    EXPECT_EQ (actual.profileImageUrl, expected.profileImageUrl);
    EXPECT_EQ (actual.password, expected.password);
}

void expectEmptyAccount (const Result& result)
{
    // A default Result is the signed-out state: not successful and every text empty.
    expectSameAccount (result, Result {});
}

//==============================================================================
TEST_F (AccountManagerTest, ASuccessfulSignInKeepsTheAccountRemembersThePairAndTellsTheListenersOnTheWorker)
{
    // A distinctive token, so its absence from the log text can be checked.
    const std::string token = "tok-5f1c9a7e-secret";
    backend.overrideReply (signInEndpoint, acceptedReply ("ada@example.com", token));
    makeAccount();

    // The typed name has capitals while the reply's email is lowercase: the details keep the
    // reply's email and the typed userName.
    account->logIn ("Ada@Example.com", "pass word!");
    // Two events, one for each listener.
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));

    const auto details = account->getUserAccountDetails();
    EXPECT_TRUE (details.success);
    EXPECT_EQ (details.serverResponse.status, ApiManager::ServerStatus::online);
    EXPECT_TRUE (details.serverResponse.valid);
    EXPECT_EQ (details.email, "ada@example.com");
    EXPECT_EQ (details.userName, "Ada@Example.com");
    EXPECT_EQ (details.firstName, "Ada");
    EXPECT_EQ (details.lastName, "Lovelace");
    EXPECT_EQ (details.token, juce::String (token));
    EXPECT_EQ (details.profileImageUrl, "http://127.0.0.1/ada.png");
    EXPECT_EQ (details.password, "pass word!");

    const auto heard = events.get();
    ASSERT_EQ (heard.size(), 2u);
    EXPECT_EQ (heard[0].listener, "login");
    EXPECT_EQ (heard[1].listener, "manager");

    for (const auto& event : heard)
    {
        // Sign-in results are announced from the worker thread and not through the message loop.
        EXPECT_FALSE (event.onMessageThread);
        expectSameAccount (event.result, details);
        ASSERT_TRUE (event.rememberedAtCall.has_value()) << "the pair is written before loggedIn";
        EXPECT_EQ (event.rememberedAtCall->userName, "Ada@Example.com");
        EXPECT_EQ (event.rememberedAtCall->password, "pass word!");
    }

    juce::String userName, password;
    EXPECT_TRUE (account->getRememberedSignIn (userName, password));
    EXPECT_EQ (userName, "Ada@Example.com");
    EXPECT_EQ (password, "pass word!");

    const auto requests = backend.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].param ("username"), "Ada@Example.com");
    EXPECT_EQ (requests[0].param ("password"), "pass word!");
    EXPECT_EQ (requests[0].header ("Api-Key"), backend.getApiKey());
    // The sign-in request carries only the API key and no Authorization header.
    EXPECT_EQ (requests[0].header ("Authorization"), "");

    EXPECT_TRUE (logHasInOrder ({ "Attempt to Log In - Ada@Example.com", "Verify If User Account Exists",
                                  "Log In Ok - Store User Data" }));
    // The logged summary gives the reply's size in bytes, taken here from the same reply the
    // backend sends.
    const auto replyBytes = acceptedReply ("ada@example.com", token).body.size();
    EXPECT_EQ (loggedSignInBody(), "Reply - HTTP status 200, " + juce::String (replyBytes)
                                       + " bytes, valid, error none, the envelope read");
    EXPECT_FALSE (logText().contains (token));
    EXPECT_FALSE (logText().contains ("pass word!"));
}

TEST_F (AccountManagerTest, ARejectedSignInCarriesTheServersErrorAndEmptyTextsAndRemembersNothing)
{
    struct Rejection
    {
        DevBackend::Reply reply;
        juce::String error;
    };

    // The first rejection has status 200 but envelope status 0 with error text, and it still fails
    // even though it carries a token. The second shows that an HTTP error status is prefixed as
    // "Error 401: " before the server's text.
    const Rejection rejections[] = {
        { { 200, DevBackend::envelope (0, "Wrong e-mail or password", "<token>stale-token-0001</token>") },
          "Wrong e-mail or password" },
        { { 401, DevBackend::envelope (0, "Account locked") }, "Error 401: Account locked" },
    };

    makeAccount();

    for (const auto& rejection : rejections)
    {
        SCOPED_TRACE (rejection.error);
        backend.overrideReply (signInEndpoint, rejection.reply);
        const auto before = events.count ("loggedIn");

        account->logIn ("ada@example.com", "wrong");
        // Two new loggedIn events per rejection: a rejected sign-in is announced as loggedIn with
        // success false.
        ASSERT_TRUE (waitForEvents ("loggedIn", before + 2));

        const auto details = account->getUserAccountDetails();
        EXPECT_EQ (details.serverResponse.status, ApiManager::ServerStatus::online);
        EXPECT_FALSE (details.serverResponse.valid);
        EXPECT_EQ (details.serverResponse.error, rejection.error);
        expectEmptyAccount (details);
        expectEmptyAccount (events.only ("loggedIn").back().result);
        // Waits for the worker to finish, so the next pass's sign-in does not replace a running
        // one.
        ASSERT_TRUE (waitUntilIdle());
    }

    // The store is never written for a rejected sign-in.
    EXPECT_EQ (store->getStoreCalls(), 0);
    EXPECT_FALSE (store->getHeld().has_value());
    EXPECT_FALSE (logText().contains ("stale-token-0001"));
}

TEST_F (AccountManagerTest, ASignInThatFindsTheBackendOfflineSignsOutAndForgetsTheRememberedPair)
{
    // Points the service at a port where nothing listens, so the request fails as offline.
    BuildSettings::setCurrent (settingsForBackend (unusedPort()));

    // Starts with a remembered pair to show that the offline failure removes it.
    makeAccount (Credentials { "ada@example.com", "old" });

    account->logIn ("ada@example.com", "secret");
    ASSERT_TRUE (waitForEvents ("loggedOut", 2));
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (events.count ("loggedIn"), 0u);
    const auto signOuts = events.only ("loggedOut");
    EXPECT_EQ (signOuts[0].listener, "login");
    EXPECT_FALSE (signOuts[0].onMessageThread);
    EXPECT_FALSE (signOuts[0].rememberedAtCall.has_value()) << "removed before loggedOut";

    const auto details = account->getUserAccountDetails();
    expectEmptyAccount (details);
    EXPECT_FALSE (details.serverResponse.valid);
    EXPECT_FALSE (store->getHeld().has_value());

    EXPECT_TRUE (logHasInOrder ({ "Attempt to Log In - ada@example.com", "Verify If User Account Exists",
                                  ">> Offline", "Failed To Log In", "Attempt to Log Out", "Log Out Ok" }));
}

TEST_F (AccountManagerTest, ATimedOutSignInReportsServerTimeoutAndItsRequestIsCancelledWithoutAReport)
{
    // The first user's reply comes at once; the slow user's reply waits at the gate.
    holdSignInsOf ({ "slow@example.com" }, acceptedReply ("slow@example.com", "late-token-7"),
                   acceptedReply ("ada@example.com", "first-token"));
    makeAccount();

    account->logIn ("ada@example.com", "first");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));
    ASSERT_TRUE (waitUntilIdle());
    const auto before = account->getUserAccountDetails();

    struct Replies final : ApiManager::Listener
    {
        void serverStatusNotify (ApiManager::ServerStatus, int, ApiManager::AnswerNumber) override { ++count; }
        std::atomic<int> count { 0 };
    } replies;

    apiManager->addListener (&replies);
    // A 100 ms sign-in time-out, so the held sign-in times out quickly.
    account->setTimerIntervalsForTesting (100, AccountManager::defaultProbeInterval);
    account->logIn ("slow@example.com", "late");

    // The time-out comes through the message loop, so the loop waits until the backend holds
    // the request: a time-out that came first would cancel the request before it went out.
    ASSERT_TRUE (TestSupport::waitUntil ([this] { return gate.getWaiting() == 1; }, 10000));
    ASSERT_TRUE (waitForEvents ("serverTimeout", 2));

    const auto timeouts = events.only ("serverTimeout");
    EXPECT_EQ (timeouts[0].listener, "login");
    // Unlike loggedIn, the time-out is announced on the message thread.
    EXPECT_TRUE (timeouts[0].onMessageThread);

    // The worker ends while the backend still holds the reply: its request was cancelled.
    ASSERT_TRUE (waitUntilIdle());
    // One handler is still waiting at the gate, so the worker finished without the reply.
    EXPECT_EQ (gate.getWaiting(), 1);
    EXPECT_TRUE (
        logHasInOrder ({ "Attempt to Log In - slow@example.com", "Verify If User Account Exists", ">> Cancelled" }));

    gate.releaseAll();
    // Releases the held reply and runs pending messages, so any late notification would show in
    // the counts below.
    TestSupport::flushMessageThread();
    apiManager->removeListener (&replies);

    EXPECT_EQ (replies.count.load(), 0) << "a cancelled request tells ApiManager's listeners nothing";
    // Two requests: the first user's and the cancelled one.
    EXPECT_EQ (requestsTo (signInEndpoint), 2u);
    EXPECT_EQ (events.count ("loggedIn"), 2u);
    EXPECT_EQ (events.count ("loggedOut"), 0u);
    EXPECT_EQ (events.count ("serverTimeout"), 2u);
    // The timed-out sign-in leaves the earlier account and the single store write untouched.
    expectSameAccount (account->getUserAccountDetails(), before);
    EXPECT_EQ (store->getHeld()->userName, "ada@example.com");
    EXPECT_EQ (store->getStoreCalls(), 1);
    const auto messages = logMessages();
    EXPECT_EQ (std::count (messages.begin(), messages.end(), juce::String ("Log In Ok - Store User Data")), 1);
    EXPECT_FALSE (messages.contains ("Failed To Log In"));
    EXPECT_FALSE (logText().contains ("late-token-7"));
}

TEST_F (AccountManagerTest, ASignInAfterATimeOutRestartsTheTimeOutAndIsHandledInTime)
{
    // Both slow users are held; any other user gets the default "fast-token" reply at once.
    holdSignInsOf ({ "slow1@example.com", "slow2@example.com" }, acceptedReply ("slow@example.com", "slow-token"));
    makeAccount();
    account->setTimerIntervalsForTesting (100, AccountManager::defaultProbeInterval);

    account->logIn ("slow1@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("serverTimeout", 2));

    account->logIn ("slow2@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("serverTimeout", 4)) << "each sign-in arms the time-out again";

    // A long time-out, so the fast sign-in is answered before it could time out.
    account->setTimerIntervalsForTesting (10000, AccountManager::defaultProbeInterval);
    account->logIn ("fast@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));

    // The held replies arriving now must not overwrite the fast account, as the details check
    // below shows.
    gate.releaseAll();
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (events.count ("loggedIn"), 2u);
    EXPECT_EQ (events.count ("serverTimeout"), 4u);
    const auto details = account->getUserAccountDetails();
    EXPECT_EQ (details.userName, "fast@example.com");
    EXPECT_EQ (details.token, "fast-token");
    EXPECT_EQ (store->getHeld()->userName, "fast@example.com");
}

TEST_F (AccountManagerTest, SigningOutAnAccountThatNeverSignedInStillLogsAndAnnouncesIt)
{
    makeAccount();

    account->logOut();
    ASSERT_TRUE (waitForEvents ("loggedOut", 2));

    const auto heard = events.get();
    EXPECT_EQ (heard[0].listener, "login");
    EXPECT_EQ (heard[1].listener, "manager");
    EXPECT_FALSE (heard[0].onMessageThread);
    expectEmptyAccount (account->getUserAccountDetails());
    // The status stays online even though no request was made, and the store's remove is still
    // called once.
    EXPECT_EQ (account->getUserAccountDetails().serverResponse.status, ApiManager::ServerStatus::online);
    EXPECT_EQ (store->getRemoveCalls(), 1);
    EXPECT_EQ (backend.getRequests().size(), 0u);
    EXPECT_TRUE (logHasInOrder ({ "Attempt to Log Out", "Log Out Ok" }));
}

TEST_F (AccountManagerTest, SigningOutForgetsTheAccountAndTheRememberedPairBeforeAnnouncingIt)
{
    backend.overrideReply (signInEndpoint, acceptedReply ("ada@example.com", "tok-a"));
    makeAccount();

    account->logIn ("ada@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));
    ASSERT_TRUE (store->getHeld().has_value());

    account->logOut();
    ASSERT_TRUE (waitForEvents ("loggedOut", 2));

    for (const auto& event : events.only ("loggedOut"))
    {
        EXPECT_FALSE (event.rememberedAtCall.has_value());
    }

    expectEmptyAccount (account->getUserAccountDetails());
    juce::String userName, password;
    EXPECT_FALSE (account->getRememberedSignIn (userName, password));
}

TEST_F (AccountManagerTest, WithoutASecretStoreNothingIsRememberedAndTheLogSaysSoWithoutTheSecret)
{
    backend.overrideReply (signInEndpoint, acceptedReply ("ada@example.com", "tok-a"));
    makeAccount();
    // Makes the in-memory store behave as if no secret store answered. The log lines below carry
    // the store's own description in brackets.
    store->answers = false;

    account->logIn ("ada@example.com", "Secret-Password-42");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));
    EXPECT_TRUE (account->getUserAccountDetails().success);

    account->logOut();
    ASSERT_TRUE (waitForEvents ("loggedOut", 2));

    juce::String userName, password;
    EXPECT_FALSE (account->getRememberedSignIn (userName, password));

    // Storing, removing and reading each log their own message when the store does not answer,
    // while the sign-in itself still succeeds.
    EXPECT_TRUE (logHasInOrder ({ "Log In Ok - Store User Data",
                                  "Sign-In Not Remembered - no secret store answered (test)",
                                  "Attempt to Log Out",
                                  "Remembered Sign-In Not Removed - no secret store answered (test)",
                                  "Log Out Ok",
                                  "Remembered Sign-In Not Read - no secret store answered (test)" }));
    EXPECT_FALSE (logText().contains ("Secret-Password-42"));
}

TEST_F (AccountManagerTest, TheRememberedSignInIsReadForTheShell)
{
    makeAccount (Credentials { "ada@example.com", "pw 1" });

    juce::String userName, password;
    ASSERT_TRUE (account->getRememberedSignIn (userName, password));
    EXPECT_EQ (userName, "ada@example.com");
    EXPECT_EQ (password, "pw 1");
}

TEST_F (AccountManagerTest, AReplayKeepsTheRememberedPairUnlessTheBackendRefusesIt)
{
    const Credentials ada { "ada@example.com", "pw 1" };

    // What a network that asks its users to sign in first sends in place of every reply.
    const std::string portalPage = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";

    struct Case
    {
        const char* name;
        std::optional<DevBackend::Reply> reply; // none: nothing listens on the backend's port
        const char* heard;
        bool stillRemembered;
    };

    // The pair is forgotten only when the backend refuses the password: an envelope error, 401 or
    // 403. An unreachable backend or an empty reply is heard as loggedOut. Server faults, rate
    // limits, proxy and foreign pages are heard as a failed loggedIn, and in all of these the pair
    // stays remembered.
    const Case cases[] = {
        { "accepted", acceptedReply ("ada@example.com", "tok-1"), "loggedIn", true },
        { "backend unreachable", std::nullopt, "loggedOut", true },
        { "an empty reply", DevBackend::Reply { 200, "" }, "loggedOut", true },
        { "password refused", DevBackend::Reply { 200, DevBackend::envelope (0, "Wrong e-mail or password") },
          "loggedIn", false },
        { "refused with an error status", DevBackend::Reply { 401, DevBackend::envelope (0, "Account locked") },
          "loggedIn", false },
        { "a server fault", DevBackend::Reply { 503, DevBackend::envelope (0, "Down for maintenance") }, "loggedIn",
          true },
        { "refused without content", DevBackend::Reply { 401, "" }, "loggedIn", false },
        { "forbidden, not in the envelope", DevBackend::Reply { 403, "Forbidden", "text/plain" }, "loggedIn", false },
        { "too many attempts", DevBackend::Reply { 429, DevBackend::envelope (0, "Slow down") }, "loggedIn", true },
        { "a proxy asking for its own sign-in", DevBackend::Reply { 407, "<html>Proxy</html>", "text/html" },
          "loggedIn", true },
        { "a page that is not the backend's", DevBackend::Reply { 200, portalPage, "text/html" }, "loggedIn", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The service is destroyed before the settings change, so the next one is built against
        // the new port.
        account.reset();
        events.clear();
        BuildSettings::setCurrent (c.reply ? settingsForBackend() : settingsForBackend (unusedPort()));

        if (c.reply)
            backend.overrideReply (signInEndpoint, *c.reply);

        makeAccount (ada);
        account->replayRememberedSignIn();
        ASSERT_TRUE (waitForEvents (c.heard, 2));
        ASSERT_TRUE (waitUntilIdle());

        // Only the expected kind of event is heard, never the other one.
        EXPECT_EQ (events.count (std::string (c.heard) == "loggedIn" ? "loggedOut" : "loggedIn"), 0u);
        EXPECT_FALSE (events.get().front().onMessageThread);
        EXPECT_EQ (store->getHeld().has_value(), c.stillRemembered);

        // Whatever the listeners hear already finds the pair as it stays.
        EXPECT_EQ (events.get().front().rememberedAtCall.has_value(), c.stillRemembered);
    }
}

TEST_F (AccountManagerTest, AReplayWithNothingRememberedSendsNothingAndAnnouncesASignedOutAccountFromItsWorker)
{
    for (const bool storeAnswers : { true, false })
    {
        SCOPED_TRACE (storeAnswers ? "nothing remembered" : "no secret store answers");
        account.reset();
        events.clear();
        makeAccount();
        // Covers both an empty store and one that does not answer. In neither case may a sign-in
        // be sent or a remove be called.
        store->answers = storeAnswers;

        account->replayRememberedSignIn();
        ASSERT_TRUE (waitForEvents ("loggedOut", 2));
        ASSERT_TRUE (waitUntilIdle());

        EXPECT_EQ (requestsTo (signInEndpoint), 0u);
        EXPECT_EQ (events.count ("loggedIn"), 0u);
        EXPECT_FALSE (events.get().front().onMessageThread);
        EXPECT_EQ (store->getRemoveCalls(), 0);
    }
}

TEST_F (AccountManagerTest, AReplayReplacedBeforeItsReplyCameChangesNothing)
{
    // The replayed user's reply is held, while the later fast sign-in is answered at once.
    holdSignInsOf ({ "ada@example.com" }, acceptedReply ("ada@example.com", "tok-held"));
    makeAccount (Credentials { "ada@example.com", "pw" });

    account->replayRememberedSignIn();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return requestsTo (signInEndpoint) == 1; }));

    // Starts while the replay's request is still held, so it replaces the replay.
    account->logIn ("fast@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));
    // The held reply arrives after replacement and must leave the fast account in place.
    gate.releaseAll();
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (events.count ("loggedIn"), 2u);
    EXPECT_EQ (account->getUserAccountDetails().email, "fast@example.com");
}

TEST_F (AccountManagerTest, TheProbeIsSkippedWhileTheConnectionCheckIsOff)
{
    // Longer than a probe takes: the message loop must get back to the test between ticks.
    const int probeInterval = 300;

    makeAccount();
    account->connectionCheckEnabled = false;
    account->setTimerIntervalsForTesting (AccountManager::defaultLogInTimeout, probeInterval);

    // Three intervals pass with no probe request while the check is off.
    TestSupport::pumpFor (probeInterval * 3);
    EXPECT_EQ (requestsTo (probeEndpoint), 0u);

    account->connectionCheckEnabled = true;
    // At least two probes are sent once the check is on again.
    EXPECT_TRUE (TestSupport::pumpUntil ([this] { return requestsTo (probeEndpoint) >= 2; }));
    EXPECT_TRUE (logMessages().contains (">> Check URL - Ok"));
    // A successful probe sends no account events.
    EXPECT_EQ (events.get().size(), 0u);
}

TEST_F (AccountManagerTest, DestroyingTheServiceDuringASignInCancelsItJoinsTheWorkerAndCallsNoListener)
{
    ASSERT_NO_FATAL_FAILURE (startHeldSignIn ("ada@example.com", "tok-a"));

    // Left alone, the client would give up on the silent backend only after its connection
    // time-out; a cancelled request ends long before.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    account.reset();
    // The store belonged to the destroyed service; clearing the pointer keeps listeners and checks
    // from reading it.
    store = nullptr;

    // Destruction returned before the client's connection time-out, so the request was cancelled
    // and not waited out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, ApiRequest::connectionTimeoutMs);
    EXPECT_EQ (gate.getWaiting(), 1) << "the worker was joined while the backend still held its reply";
    TestSupport::pumpFor (50);
    EXPECT_EQ (events.get().size(), 0u);
    EXPECT_FALSE (logText().contains ("Log In Ok"));
    EXPECT_FALSE (logText().contains ("Attempt to Log Out"));
}

// The request parses the reply; the account's details and the masked body in the log are
// read from that one document.
TEST_F (AccountManagerTest, ASignInReplyIsParsedOnceForTheAccountAndTheLog)
{
    backend.overrideReply (signInEndpoint, acceptedReply ("ada@example.com", "tok-parsed-once"));
    makeAccount();
    // A global counter of parsed texts; the difference counts the parses made by this sign-in.
    const auto parsesBefore = SafeXml::textsParsed();

    account->logIn ("ada@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (SafeXml::textsParsed() - parsesBefore, 1);
    EXPECT_EQ (account->getUserAccountDetails().token, "tok-parsed-once");
    EXPECT_TRUE (loggedSignInBody().startsWith ("Reply - HTTP status 200, "));
    EXPECT_FALSE (logText().contains ("tok-parsed-once"));
}

namespace
{
// Appends "<n0/>", "<n1/>" and so on until at least the given number of bytes, so every element
// name is new. For example, 10 bytes gives "<n0/><n1/>". The 32 spare bytes cover the last
// element's overshoot.
std::string manyDistinctNames (size_t bytes)
{
    std::string names;
    names.reserve (bytes + 32);

    for (int i = 0; names.size() < bytes; ++i)
        names += "<n" + std::to_string (i) + "/>";

    return names;
}

std::string repeatedText (const std::string& text, int times)
{
    std::string result;
    result.reserve (text.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

/** One sign-in reply as the request log must hold it. */
struct LoggedReplyCase
{
    const char* name;
    std::string body;
    juce::String password;
    std::vector<juce::String> neverLogged; // the token and the password, in every form the body gives them
    const char* tree;                      // what the logged reply says of its tree
};

// Each case's body is sent as the reply to one sign-in; the test then checks the log for the
// listed secrets and the summary line.
std::vector<LoggedReplyCase> loggedReplyCases()
{
    // Fillers that bring a token's text, or the contents of a token element, across the bound.
    const auto headBytes = (int) DevBackend::envelope (1, {}, "@").find ('@');
    const auto fillerBefore = [headBytes] (int bytesBefore, int bytesIntoTheToken) {
        // The filler length that puts the log bound bytesIntoTheToken bytes into the text after
        // bytesBefore bytes of markup. In the cut-in-the-middle case, 41 is the length of the
        // token element plus "<n>", and 7 cuts after "tok-cut". In the element case, 3 + 4 + 7
        // counts "<n>", "</n>" and "<token>", and 5 cuts after "tok-e".
        return std::string ((size_t) (LogMasking::maxLoggedBytes - headBytes - bytesBefore - bytesIntoTheToken),
                            'f');
    };

    return {
        { "refused: 1 MB of new element names",
          DevBackend::envelope (1, {}, "<token>tok-refused-1</token>" + manyDistinctNames (1024 * 1024)),
          "pw-refused-1",
          { "tok-refused-1", "pw-refused-1" },
          "no tree: refused as XML, " },
        { "not well-formed, with the password echoed escaped",
          "<ravazudarururoru><status>1</status><token>tok-broken-2</token><echo>pw&amp;2&lt;</echo><email>a@x",
          "pw&2<",
          { "tok-broken-2", "pw&2<", "pw&amp;2&lt;" },
          "no tree: not well-formed XML, " },
        { "the token repeated 100,000 times",
          DevBackend::envelope (
              1, {}, "<token>tok-again-3</token><notes>" + repeatedText ("tok-again-3 ", 100000) + "</notes>"),
          "pw-3",
          { "tok-again-3" },
          "the envelope read" },
        { "a token \"*\"",
          DevBackend::envelope (1, {}, "<token>*</token><note>a*b**c</note>"),
          "pw-4",
          { "a*b**c" },
          "the envelope read" },
        { "a token of characters that XML escapes",
          DevBackend::envelope (1, {},
                                "<token>t&amp;k&lt;&quot;&apos;&gt;5</token><copy v=\"t&#38;k&#x3C;&quot;'>5\"/>"),
          "pw-5",
          { "t&k<\"'>5", "t&amp;k&lt;&quot;&apos;&gt;5", "t&#38;k&#x3C;&quot;'>5" },
          "the envelope read" },
        { "a token split over character references",
          DevBackend::envelope (1, {}, "<token>tok-split-6</token><copy>tok-&#115;pl&#x69;t-6</copy>"),
          "pw-6",
          { "tok-split-6", "tok-&#115;pl&#x69;t-6" },
          "the envelope read" },
        { "a token that the bound cuts in the middle",
          DevBackend::envelope (1, {},
                                "<token>tok-cut-in-the-middle-7</token><n>" + fillerBefore (41, 7) +
                                    "tok-cut-in-the-middle-7</n>"),
          "pw-7",
          { "tok-cut-in-the-middle-7", "tok-cut", "tok-c" },
          "the envelope read" },
        { "a token element that the bound cuts in the middle, in a refused reply",
          DevBackend::envelope (1, {},
                                "<n>" + fillerBefore (3 + 4 + 7, 5) + "</n><token>tok-element-cut-8</token>" +
                                    manyDistinctNames (100000)),
          "pw-8",
          { "tok-element-cut-8", "tok-e" },
          "no tree: refused as XML, " },
    };
}
} // namespace

// The sign-in reply is logged as what it says, not as its body, whether it was read, refused or
// not XML: neither the access token nor the password reaches the log, and the work follows the
// bound, not the body nor the number of occurrences.
TEST_F (AccountManagerTest, TheSignInReplyIsLoggedAsWhatItSaysWithoutItsBodyOrASecret)
{
    makeAccount();

    for (const auto& c : loggedReplyCases())
    {
        SCOPED_TRACE (c.name);
        events.clear();
        backend.overrideReply (signInEndpoint, { 200, c.body });
        // A global count of bytes the masking has examined; the difference bounds the work done
        // for this reply.
        const auto examinedBefore = LogMasking::bytesExamined();

        account->logIn ("ada@example.com", c.password);
        ASSERT_TRUE (waitForEvents ("loggedIn", 2));
        ASSERT_TRUE (waitUntilIdle());

        const auto logged = loggedSignInBody();

        for (const auto& secret : c.neverLogged)
            EXPECT_FALSE (logText().contains (secret)) << secret;

        // What the reply says, never a part of its body.
        EXPECT_TRUE (logged.startsWith ("Reply - HTTP status 200, " + juce::String (c.body.size())
                                        + " bytes, valid, error none, " + c.tree))
            << logged;
        // The logged summary holds no markup characters, so no part of the body was copied into
        // it.
        EXPECT_FALSE (logged.containsAnyOf ("<>&"));

        const auto bodyBytes = (juce::int64) c.body.size();
        const auto shownBytes = juce::jmin (bodyBytes, (juce::int64) LogMasking::maxLoggedBytes);
        // The work is bounded by the shown size, not the body. For the 1 MB case the limit is 3
        // times (maxLoggedBytes + 1024), whatever the body's length or the token's repeats.
        EXPECT_LE (LogMasking::bytesExamined() - examinedBefore, 3 * (shownBytes + 1024));
        // The logged summary stays within the bound plus 40 bytes.
        EXPECT_LE (logged.getNumBytesAsUTF8(), (size_t) LogMasking::maxLoggedBytes + 40);
    }
}

// The account keeps what it read from the sign-in reply, not the reply: a reply of megabytes
// and its tree would otherwise stay in memory for as long as the details do.
TEST_F (AccountManagerTest, TheAccountKeepsNeitherTheSignInRepliesTextNorItsTree)
{
    // Two megabytes of padding after the account fields, so a kept body or tree would be large.
    const auto payload = accountPayload ("ada@example.com", "tok-kept") + "<padding>" +
                         std::string (2 * 1024 * 1024, 'x') + "</padding>";
    backend.overrideReply (signInEndpoint, { 200, DevBackend::envelope (1, {}, payload) });
    makeAccount();

    account->logIn ("ada@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));
    ASSERT_TRUE (waitUntilIdle());

    const auto details = account->getUserAccountDetails();
    EXPECT_EQ (details.token, "tok-kept");
    EXPECT_TRUE (details.serverResponse.valid);
    // The details keep the read fields but neither the reply text nor its parsed document.
    EXPECT_TRUE (details.serverResponse.body.isEmpty());
    EXPECT_EQ (details.serverResponse.document, nullptr);

    for (const auto& event : events.get())
    {
        SCOPED_TRACE (event.listener);
        EXPECT_TRUE (event.result.serverResponse.body.isEmpty());
        EXPECT_EQ (event.result.serverResponse.document, nullptr);
    }
}

// The parse of the sign-in reply is held until something asks it to stop: a sign-out completes
// and the service ends (as at quit) without waiting for the parse to finish.
TEST_F (AccountManagerTest, ASignOutOrTheServicesEndDuringTheParseOfASignInReplyStopsTheParse)
{
    for (const bool signOut : { true, false })
    {
        SCOPED_TRACE (signOut ? "a sign-out" : "the service's end");
        std::atomic<bool> parseHeld { false }, stopHeard { false };

        // Called when a parse starts, with a predicate that turns true once the parse is asked to
        // stop. The hook blocks the parse until then.
        SafeXml::setParseStartHookForTesting ([&] (const std::function<bool()>& shouldStop)
        {
            parseHeld = true;

            // Held until the stop is asked; the limit only keeps a failing test from hanging.
            for (const auto giveUp = juce::Time::getMillisecondCounter() + 20000;
                 ! shouldStop() && juce::Time::getMillisecondCounter() < giveUp;)
                juce::Thread::sleep (1);

            // Records whether the stop was really asked and the loop did not just time out.
            stopHeard = shouldStop();
        });

        backend.overrideReply (signInEndpoint, acceptedReply ("ada@example.com", "tok-held"));
        makeAccount();
        const auto outsBefore = events.count ("loggedOut");

        account->logIn ("ada@example.com", "pw");
        // Waits until the sign-in's reply is being parsed before signing out or destroying the
        // service.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return parseHeld.load(); }));

        if (signOut)
        {
            account->logOut();
            ASSERT_TRUE (waitForEvents ("loggedOut", outsBefore + 2));
            ASSERT_TRUE (waitUntilIdle());
        }

        // Without a sign-out, only this destruction can make the held parse see the stop.
        account.reset();
        store = nullptr;
        // Removed so that later parses run without the hook.
        SafeXml::setParseStartHookForTesting (nullptr);

        EXPECT_TRUE (stopHeard.load());
        EXPECT_EQ (events.count ("loggedIn"), 0u);
        EXPECT_TRUE (logMessages().contains (">> Cancelled"));
        EXPECT_FALSE (logText().contains ("Log In Ok"));
    }
}

TEST_F (AccountManagerTest, ASecondSignInReplacesARunningOneWithoutWaitingForItsReply)
{
    ASSERT_NO_FATAL_FAILURE (startHeldSignIn ("slow@example.com", "slow-token"));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    account->logIn ("fast@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));
    ASSERT_TRUE (waitUntilIdle());

    // Waiting for the replaced request would have lasted until the client gave up on it.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, ApiRequest::connectionTimeoutMs);
    // The replaced request was still held at the gate when the second sign-in completed.
    EXPECT_EQ (gate.getWaiting(), 1) << "the replaced request was cancelled, not waited for";
    EXPECT_EQ (events.count ("loggedIn"), 2u);
    EXPECT_EQ (account->getUserAccountDetails().token, "fast-token");
    EXPECT_TRUE (logMessages().contains (">> Cancelled"));
}

TEST_F (AccountManagerTest, ASignOutWaitsUntilTheSignInBeforeItHasFinishedTellingItsListeners)
{
    backend.overrideReply (signInEndpoint, acceptedReply ("ada@example.com", "tok-a"));
    makeAccount();

    ReplyGate reactionDone; // the sign-in's listeners are still reacting until it is released
    // The manager listener hears second and blocks the worker, so the sign-in is still telling its
    // listeners.
    managerListener.onLoggedIn = [&reactionDone] (Result&) { reactionDone.waitFor(); };

    account->logIn ("ada@example.com", "pw");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));

    account->logOut();
    TestSupport::pumpFor (200);
    // After 200 ms the sign-out has neither been announced nor removed the pair, because it waits
    // behind the blocked notification.
    EXPECT_EQ (events.count ("loggedOut"), 0u);
    EXPECT_TRUE (account->isRequestRunning());
    EXPECT_TRUE (store->getHeld().has_value());

    reactionDone.releaseAll();
    ASSERT_TRUE (waitForEvents ("loggedOut", 2));
    ASSERT_TRUE (waitUntilIdle());

    const auto heard = events.get();
    ASSERT_EQ (heard.size(), 4u);
    // The first sign-out event comes right after the two sign-in events.
    EXPECT_EQ (heard[2].what, "loggedOut");
    EXPECT_FALSE (store->getHeld().has_value());
    expectEmptyAccount (account->getUserAccountDetails());
}

TEST_F (AccountManagerTest, AListenerMaySignInAgainFromTheWorkerThatIsTellingIt)
{
    backend.setEndpoint ("POST", signInEndpoint, DevBackend::Access::apiKey, [] (const DevBackend::Request& request)
    {
        if (request.param ("password") == "right")
            return acceptedReply ("ada@example.com", "tok-right");

        return DevBackend::Reply { 200, DevBackend::envelope (0, "Wrong password") };
    });
    makeAccount();

    // Signs in again from inside the worker's own notification after a failure.
    loginListener.onLoggedIn = [this] (Result& result)
    {
        if (! result.success)
            account->logIn ("ada@example.com", "right");
    };

    account->logIn ("ada@example.com", "wrong");
    // Four loggedIn events: the failed attempt heard by both listeners, then the successful one
    // heard by both.
    ASSERT_TRUE (waitForEvents ("loggedIn", 4));
    ASSERT_TRUE (waitUntilIdle());

    const auto signIns = events.only ("loggedIn");
    EXPECT_FALSE (signIns[0].result.success);
    EXPECT_FALSE (signIns[1].result.success);
    EXPECT_TRUE (signIns[2].result.success);
    EXPECT_EQ (account->getUserAccountDetails().token, "tok-right");
}

//==============================================================================
struct ReplyCase
{
    const char* name;
    int status;
    std::string body;
    bool success;
    bool remembered;
    Result expected; // the texts; userName and password are filled in on success
};

class SignInReplyTest : public AccountManagerTest,
                        public ::testing::WithParamInterface<ReplyCase>
{
};

Result texts (juce::String email, juce::String firstName, juce::String lastName, juce::String token, juce::String image)
{
    Result result;
    result.email = email;
    result.firstName = firstName;
    result.lastName = lastName;
    result.token = token;
    result.profileImageUrl = image;
    return result;
}

// The expected values show how replies are read. Element names match in any case, the first match
// wins and texts are trimmed. Only direct children of the root count, and the root's name is not
// checked. Status 0 without error text is still a success but is not remembered. Error text gives
// a failure with empty fields. Names are cut to their first 256 characters before trimming and
// followed by "...", so " L" plus 254 b becomes "L" plus 254 b.
const ReplyCase replyCases[] = {
    { "NamesInAnyCase", 200,
      DevBackend::envelope (1, {},
                            "<EMAIL>a@x.io</EMAIL><FirstName>Ada</FirstName><LASTNAME>L</LASTNAME>"
                            "<Token>token-in-caps-01</Token><PROFILEIMAGE>http://i/a.png</PROFILEIMAGE>"),
      true, true, texts ("a@x.io", "Ada", "L", "token-in-caps-01", "http://i/a.png") },
    { "FirstMatchWins", 200,
      DevBackend::envelope (1, {},
                            "<email>first@x.io</email><email>second@x.io</email><token>token-first-02</token>"
                            "<token>token-second-02</token>"),
      true, true, texts ("first@x.io", "", "", "token-first-02", "") },
    { "TextsAreTrimmed", 200,
      DevBackend::envelope (1, {}, "<firstname>\n  Ada \t</firstname><token>  token-padded-03  </token>"), true, true,
      texts ("", "Ada", "", "token-padded-03", "") },
    { "OnlyDirectChildrenCount", 200,
      DevBackend::envelope (1, {}, "<account><email>nested@x.io</email><token>token-nested-04</token></account>"), true,
      true, texts ("", "", "", "", "") },
    { "TheRootNameIsNotCompared", 200, "<reply><email>a@x.io</email><token>token-root-05</token></reply>", true, true,
      texts ("a@x.io", "", "", "token-root-05", "") },
    { "NoTokenIsStillASuccess", 200, DevBackend::envelope (1, {}, "<email>a@x.io</email>"), true, true,
      texts ("a@x.io", "", "", "", "") },
    { "InvalidWithoutErrorTextIsReadButNotRemembered", 200,
      DevBackend::envelope (0, {}, "<email>a@x.io</email><token>token-invalid-06</token>"), true, false,
      texts ("a@x.io", "", "", "token-invalid-06", "") },
    { "InvalidWithoutErrorElementIsReadButNotRemembered", 200,
      "<ravazudarururoru><status>0</status><email>a@x.io</email></ravazudarururoru>", true, false,
      texts ("a@x.io", "", "", "", "") },
    { "InvalidWithErrorTextIsNoSuccess",
      200,
      DevBackend::envelope (0, "Unknown account", "<email>a@x.io</email><token>token-refused-07</token>"),
      false,
      false,
      {} },
    { "NamesShownInTheWindowAreCutToTheirBeginning", 200,
      DevBackend::envelope (1, {},
                            "<firstname>" + std::string (100 * 1024, 'A') + "</firstname><lastname> L" +
                                std::string (300, 'b') + "</lastname><token>token-long-names-08</token>"),
      true, true,
      texts ("", juce::String::repeatedString ("A", 256) + "...", "L" + juce::String::repeatedString ("b", 254) + "...",
             "token-long-names-08", "") },
    { "ABodyThatIsNotXmlIsNoSuccess", 200, "Service temporarily unavailable", false, false, {} },
    { "AServerErrorWithoutEnvelopeIsNoSuccess", 500, "<html>oops</html>", false, false, {} },
};

TEST_P (SignInReplyTest, ReadsTheReplyByTheSuccessRule)
{
    const auto& replyCase = GetParam();
    backend.overrideReply (signInEndpoint, { replyCase.status, replyCase.body });
    makeAccount();

    account->logIn ("user@x.io", "pw-123");
    ASSERT_TRUE (waitForEvents ("loggedIn", 2));
    ASSERT_TRUE (waitUntilIdle());

    // On success the details also carry the name and password that were sent.
    auto expected = replyCase.expected;
    expected.success = replyCase.success;

    if (replyCase.success)
    {
        expected.userName = "user@x.io";
        expected.password = "pw-123";
    }

    expectSameAccount (account->getUserAccountDetails(), expected);
    expectSameAccount (events.only ("loggedIn").front().result, expected);
    EXPECT_EQ (store->getHeld().has_value(), replyCase.remembered);

    // No token text of the body reaches the log, whether it was read or not.
    juce::StringArray tokens;
    // Splits the body at angle brackets; any piece starting with "token-" is a token text that
    // must not appear in the log.
    tokens.addTokens (replyCase.body, "<>", {});

    for (const auto& token : tokens)
    {
        if (token.trim().startsWith ("token-"))
        {
            EXPECT_FALSE (logText().contains (token.trim())) << token;
        }
    }
}

void PrintTo (const ReplyCase& replyCase, std::ostream* stream)
{
    *stream << replyCase.name;
}

INSTANTIATE_TEST_SUITE_P (AccountManager, SignInReplyTest, ::testing::ValuesIn (replyCases),
                          [] (const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });
} // namespace

//==============================================================================
namespace
{
juce::String fromUtf8 (const std::string& text)
{
    // Passes the length explicitly, so the whole byte string is decoded.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string signInReplyEchoing (const std::string& errorXml, const std::string& payload)
{
    // A reply with envelope status 0 whose error element holds the given XML, followed by the
    // payload, under an XML declaration.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravazudarururoru><status>0</status><error>" + errorXml +
           "</error>" + payload + "</ravazudarururoru>\n";
}

/** The UTF-8 text in another character set: ISO-8859-1, or UTF-16 with its byte order mark. */
std::string recoded (const std::string& utf8, const std::string& characterSet)
{
    // The character-set name decides the encoding: ISO-8859-1 goes through latin1, and the UTF-16
    // forms get an FE FF or FF FE byte order mark before the text.
    if (characterSet == "ISO-8859-1")
        return EchoedForms::latin1 (utf8);

    const auto bigEndian = characterSet == "UTF-16BE";
    return (bigEndian ? std::string ("\xfe\xff") : std::string ("\xff\xfe")) + EchoedForms::utf16 (utf8, bigEndian);
}

/** Filler that brings the middle of the echo to the bound of the logged error element, which is
    written as XmlElement::toString() writes it. */
std::string fillerToCutInTheMiddle (const std::string& echoXml)
{
    // Measures the echo as it is written back out. The serialised error element, minus the
    // declaration head and the closing tag, gives the echo's size E. The filler is bound minus
    // head minus E/2, so the bound falls halfway through the echo.
    const auto element = juce::parseXML (fromUtf8 ("<error>" + echoXml + "</error>"));
    const auto head = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<error>").length();
    const auto echoBytes = (int) element->toString().getNumBytesAsUTF8() - head - (int) std::strlen ("</error>\r\n");
    return std::string ((size_t) (LogMasking::maxLoggedBytes - head - echoBytes / 2), 'f');
}

std::string firstHalfOf (const std::string& secret)
{
    const auto text = fromUtf8 (secret);
    // Cut by characters, not bytes, so a multibyte character is kept whole.
    return text.substring (0, text.length() / 2).toStdString();
}
} // namespace

// The password a sign-in sent and the token its reply carries, echoed by the reply in every form
// a server may use, whole or cut by the log's bound, reach the request log in none of them: the
// log file is searched in each.
TEST_F (AccountManagerTest, NoSecretAReplyEchoesReachesTheLogInAnyForm)
{
    struct Echo
    {
        std::string name;
        int status;
        std::string body;
        std::string contentType;
    };

    // The plus, slash and equals signs change form under percent or other escaping.
    const std::string token = "tok-5f1c+9a/7e=";
    // The second password has non-ASCII characters encoded as UTF-8.
    const std::string passwords[] = { "velvet Harbor&42%+", "v\xc3\xa9lvet H\xc3\xa4rbor&42%+" };

    const auto echoesOf = [] (const std::string& secret, const std::string& payload)
    {
        std::vector<Echo> echoes;
        const auto escaped = EchoedForms::xmlEscaped (secret);

        // Inside CDATA the secret appears exactly as written.
        echoes.push_back ({ "as written", 200, signInReplyEchoing ("<![CDATA[echo " + secret + "]]>", payload), {} });

        for (const auto& form : EchoedForms::textForms())
        {
            if (std::string (form.name) == "misread as Windows-1252")
                continue; // a whole reply is misread, below

            const auto echo = "echo " + form.encode (secret);
            echoes.push_back ({ form.name, 200, signInReplyEchoing (echo, payload), {} });
            // The same echo placed so that the log's bound cuts it in half.
            echoes.push_back ({ std::string (form.name) + ", cut by the bound",
                                200,
                                signInReplyEchoing (fillerToCutInTheMiddle (echo) + echo, payload),
                                {} });
        }

        // The secret percent-escaped as in a form body, echoed inside an envelope and in a plain
        // HTML page.
        const auto formEncoded = EchoedForms::percentEscaped (secret, true, true);
        echoes.push_back ({ "form-encoded in a bad request envelope",
                            400,
                            signInReplyEchoing ("bad request: password=" + formEncoded, payload),
                            {} });
        echoes.push_back ({ "form-encoded in a bad request page", 400,
                            "<html><body>Bad request: username=a%40b&password=" + formEncoded + "</body></html>",
                            "text/html" });

        // A reply with one byte that is not UTF-8 is read as Windows-1252 as a whole.
        echoes.push_back (
            { "misread as Windows-1252", 200, signInReplyEchoing ("echo " + escaped + " \xff", payload), {} });

        for (const auto* characterSet : { "ISO-8859-1", "UTF-16LE", "UTF-16BE" })
        {
            const auto reply = recoded (signInReplyEchoing ("echo " + escaped, payload), characterSet);

            // The ISO-8859-1 form is added only when latin1 gives a non-empty result for the
            // secret.
            if (! EchoedForms::latin1 (secret).empty() || std::string (characterSet) != "ISO-8859-1")
                echoes.push_back ({ std::string ("the whole reply in ") + characterSet, 200, reply, {} });
        }

        return echoes;
    };

    const auto expectNowhereInTheLog = [this] (const std::string& secret, const std::string& echoName)
    {
        SCOPED_TRACE (echoName);
        const auto log = logText().toStdString();

        // The first half is searched too, so the part left before a bound cut is also kept out of
        // the log.
        for (const auto& part : { secret, firstHalfOf (secret) })
        {
            const auto places = EchoedForms::placesOf (log, part);
            EXPECT_TRUE (places.empty()) << "\"" << part << "\" found " << places.front() << " in:\n" << log;
        }
    };

    const auto signInWith = [this] (const std::string& password, const Echo& echo)
    {
        account.reset();
        // The service is destroyed before ApiManager is replaced, and the new ApiManager gives
        // each echo an empty log file.
        apiManager = std::make_unique<ApiManager>(); // an empty log for each
        makeAccount();
        events.clear();
        backend.overrideReply (signInEndpoint,
                               { echo.status, echo.body, echo.contentType.empty() ? "text/xml" : echo.contentType });
        account->logIn ("ada@example.com", fromUtf8 (password));
        return waitForEvents ("loggedIn", 2) && waitUntilIdle();
    };

    for (const auto& password : passwords)
    {
        for (const auto& echo : echoesOf (password, {}))
        {
            ASSERT_TRUE (signInWith (password, echo)) << echo.name;
            expectNowhereInTheLog (password, "the password " + echo.name);
        }
    }

    // The payload carries the token element, so each reply both holds and echoes the token.
    for (const auto& echo : echoesOf (token, "<token>" + EchoedForms::xmlEscaped (token) + "</token>"))
    {
        ASSERT_TRUE (signInWith ("pw", echo)) << echo.name;
        expectNowhereInTheLog (token, "the token " + echo.name);
    }
}
