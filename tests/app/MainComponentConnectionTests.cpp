#include "tests/app/ShellTestFixture.h"

#include "services/ApiRequest.h"

#include <atomic>
#include <thread>

// Start-up, the connection state and the account flow that follows a return online.

TEST_F (ShellTest, WithTheBackendUpAndNoRememberedSignInTheLoginPageFollowsTheFirstProbe)
{
    auto& main = constructMainComponent();

    // The first probe runs on its own thread; its report waits for the message thread, which
    // the constructor has left in the checking state.
    EXPECT_TRUE (main.checkingConnection.load());
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.splashScreen);
    EXPECT_EQ (splashTitle(), MainComponent::checkingConnectionText);
    EXPECT_EQ (main.getWidth(), 1024);
    EXPECT_EQ (main.getHeight(), 768);

    // Answered online, so the account flow starts behind the splash page (the login page may
    // already have followed it within the same turns of the loop).
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return ! main.checkingConnection.load(); }));
    EXPECT_EQ (endpoints(), (std::vector<std::string> { "activation/company/1" }));
    EXPECT_FALSE (main.offline.load());
    EXPECT_EQ (splashTitle(), MainComponent::loadingUserText);

    ASSERT_TRUE (waitForPage (main.loginView));
    EXPECT_TRUE (main.pageFrame.isFullPage());
    EXPECT_TRUE (main.pageFrame.isVisible());
    EXPECT_FALSE (main.offlinePage.isVisible());
    EXPECT_EQ (main.pageFrame.getBounds(), main.getLocalBounds());
}

TEST_F (ShellTest, WithTheBackendDownTheOfflinePageShowsAndRetryWithTheBackendBackLeadsToTheLoginPage)
{
    const auto port = backend.getPort();
    backend.stop();

    auto& main = createMainComponent();
    TestSupport::flushMessageThread();

    EXPECT_TRUE (main.offline.load());
    EXPECT_FALSE (main.checkingConnection.load());
    EXPECT_TRUE (main.offlinePage.isVisible());
    EXPECT_FALSE (main.pageFrame.isVisible());
    EXPECT_EQ (main.offlinePage.getBounds(), main.getLocalBounds());

    // Back up on the same port; while the retry's probe runs, the splash "Check Internet
    // Connection..." covers the window (its report waits for the message thread, which is here).
    DevBackend revived;
    DemoData::install (revived);
    ASSERT_TRUE (revived.start (port));

    main.offlinePage.retryButton.onClick();

    EXPECT_TRUE (main.checkingConnection.load());
    EXPECT_TRUE (main.pageFrame.isVisible());
    EXPECT_FALSE (main.offlinePage.isVisible());
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.splashScreen);
    EXPECT_EQ (splashTitle(), MainComponent::checkingConnectionText);

    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return ! main.checkingConnection.load(); }));
    EXPECT_EQ (splashTitle(), MainComponent::loadingUserText);
    ASSERT_TRUE (waitForPage (main.loginView));
    EXPECT_FALSE (main.offline.load());
    EXPECT_TRUE (main.pageFrame.isVisible());
    EXPECT_FALSE (main.offlinePage.isVisible());
    revived.stop();
}

TEST_F (ShellTest, RetryWhileTheBackendIsStillDownReturnsToTheOfflinePage)
{
    pointSettingsAt (unusedPort());
    auto& main = createMainComponent();
    TestSupport::flushMessageThread();
    ASSERT_TRUE (main.offlinePage.isVisible());

    main.offlinePage.retryButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return ! main.checkingConnection.load(); }));
    TestSupport::flushMessageThread();

    EXPECT_TRUE (main.offlinePage.isVisible());
    EXPECT_FALSE (main.pageFrame.isVisible());
    EXPECT_FALSE (main.checkingConnection.load());
}

TEST_F (ShellTest, AReportOnAWorkerWaitsForTheBusyMessageThreadAndTheSwitchHappensOnTheMessageThread)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));
    backend.overrideReply ("activation/company/1", { 200, "" }); // an empty reply: offline

    std::atomic<bool> reported { false };
    std::thread worker (
        [&]
        {
            main.manager.apiManager.checkURL();
            reported = true;
        });

    // The message thread stays busy: the report waits for the message-manager lock.
    const auto busyUntil = juce::Time::getMillisecondCounter() + 300;
    while (juce::Time::getMillisecondCounter() < busyUntil)
        std::this_thread::yield();

    EXPECT_FALSE (reported.load());
    EXPECT_FALSE (main.offline.load());

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return reported.load(); }));
    worker.join();
    EXPECT_TRUE (main.offline.load());

    TestSupport::flushMessageThread(); // the relayout was posted
    EXPECT_TRUE (main.offlinePage.isVisible());
    EXPECT_FALSE (main.pageFrame.isVisible());
}

TEST_F (ShellTest, TwoOnlineReportsInARowStartTheAccountFlowOnce)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));
    secrets->store ({ "someone@example.com", "pw" });

    main.manager.apiManager.checkURL();
    main.manager.apiManager.checkURL();
    TestSupport::flushMessageThread();

    EXPECT_EQ (countRequests ("installer/token"), 0);
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.loginView);
}

//==============================================================================
TEST_F (ShellTest, ARememberedSignInIsReplayedAtStartAndAfterEveryReturnFromOffline)
{
    const auto& lena = demoAccount (0);
    secrets->store ({ lena.email, lena.password });

    auto& main = createMainComponent();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return countRequests ("installer/token") == 1; }));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! main.manager.accountManager.isRequestRunning(); }, 20000));
    TestSupport::flushMessageThread();

    const auto signIn = backend.getRequests().at (1);
    EXPECT_EQ (signIn.endpoint, "installer/token");
    EXPECT_EQ (signIn.param ("username"), lena.email);
    EXPECT_EQ (signIn.param ("password"), lena.password);
    ASSERT_NE (main.manager.user, nullptr);

    // Lost and found again, while signed in: the sign-in is replayed once more.
    backend.overrideReply ("activation/company/1", { 200, "" });
    main.manager.apiManager.checkURL();
    TestSupport::flushMessageThread();
    EXPECT_TRUE (main.offlinePage.isVisible());

    backend.clearOverrides();
    main.manager.apiManager.checkURL();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return countRequests ("installer/token") == 2; }));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! main.manager.accountManager.isRequestRunning(); }, 20000));
    EXPECT_TRUE (main.pageFrame.isVisible());
}

TEST_F (ShellTest, AReturnOnlineReportedByTheAccountWorkerItselfReplaysTheSignInWithoutHarmingThatWorker)
{
    const auto& lena = demoAccount (0);
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));
    secrets->store ({ lena.email, lena.password });

    // The catalogue refresh after the sign-in runs on the account worker: its first request
    // gets an empty reply (offline), the next ones are answered (online again), so the return
    // online is reported on that worker while it runs.
    std::atomic<int> familiesAsked { 0 };
    backend.setEndpoint ("GET", "installer/families", DevBackend::Access::apiKeyAndToken,
                         [&] (const DevBackend::Request&)
                         {
                             const auto emptyReply = familiesAsked++ == 0;
                             return DevBackend::Reply { 200, emptyReply ? std::string() : DevBackend::envelope (1) };
                         });
    main.manager.accountManager.logIn (lena.email, lena.password);

    // The replay comes from the message thread as a second sign-in; both workers end.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return countRequests ("installer/token") >= 2; }, 20000));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! main.manager.accountManager.isRequestRunning(); }, 20000));
    TestSupport::flushMessageThread();

    EXPECT_FALSE (main.offline.load());
    EXPECT_NE (main.manager.user, nullptr);
}

//==============================================================================
namespace
{
/** Fails the test process if the body does not return in time: a deadlock would otherwise
    only end at the test's time-out, without saying where. */
template <typename Body>
void withinDeadline (int milliseconds, const char* what, Body&& body)
{
    std::atomic<bool> done { false };
    std::thread watchdog (
        [&]
        {
            if (! TestSupport::waitUntil ([&] { return done.load(); }, milliseconds))
            {
                std::fprintf (stderr, "Deadlock: %s did not return\n", what);
                std::abort();
            }
        });
    body();
    done = true;
    watchdog.join();
}
} // namespace

TEST_F (ShellTest, AReportWaitingForTheLockWhileTheWindowContentIsDestroyedNeitherHangsNorTouchesIt)
{
    const auto& lena = demoAccount (0);
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));

    // The account worker reports the sign-in reply while the message thread is busy, which
    // then destroys the content without running the message loop again: the report waits for
    // the message-manager lock while the account service's destructor waits for its worker.
    main.manager.accountManager.logIn (lena.email, lena.password);

    TestSupport::waitUntil ([&] { return countRequests ("installer/token") > 0; }, 10000);
    ASSERT_EQ (countRequests ("installer/token"), 1);

    withinDeadline (20000, "destroying MainComponent", [&] { mainComponent.reset(); });
    TestSupport::flushMessageThread(); // what the destroyed component had posted does nothing now
}

TEST_F (ShellTest, ThePasswordOfASignInIsKeptOnlyInTheSecretStore)
{
    const auto& lena = demoAccount (0);
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));

    main.loginView.usernameEditor.setText (lena.email);
    main.loginView.passwordEditor.setText (lena.password);
    main.loginView.loginButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return main.manager.user != nullptr; }, 20000));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! main.manager.accountManager.isRequestRunning(); }, 20000));

    const auto held = secrets->getHeld();
    ASSERT_TRUE (held.has_value());
    EXPECT_EQ (held->password, juce::String (lena.password));

    mainComponent.reset(); // settings and logs are written at shutdown too

    // Nothing in this test's whole sandbox (HOME, the XDG folders, the temporary folder) holds it.
    const juce::File sandbox (juce::SystemStats::getEnvironmentVariable ("VEXO_TEST_SANDBOX", {}));
    ASSERT_TRUE (sandbox.isDirectory());
    int filesRead = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (sandbox, true, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();

        if (file.getSize() > 16 * 1024 * 1024 || file.getFullPathName().contains ("/.X11-unix/"))
            continue;

        juce::MemoryBlock data;
        file.loadFileAsData (data);
        ++filesRead;
        EXPECT_FALSE (data.toString().contains (lena.password)) << file.getFullPathName();
    }

    EXPECT_GT (filesRead, 3); // the settings files and the request log at least
}

//==============================================================================
namespace
{
/** Notes an online report on a thread other than the message thread. Added after the window,
    it hears each report before the window does, so once it has heard one, the window's share
    of that report is on its way (waiting for the message-manager lock). */
class WorkerReportWatch final : public ApiManager::Listener
{
public:
    void serverStatusNotify (ApiManager::ServerStatus status, int, ApiManager::AnswerNumber) override
    {
        if (status == ApiManager::ServerStatus::online &&
            ! juce::MessageManager::getInstance()->isThisTheMessageThread())
            onlineHeard = true;
    }

    std::atomic<bool> onlineHeard { false };
};
} // namespace

TEST_F (ShellTest, AnOlderOnlineReportHeldBehindANewerOfflineOneLeavesTheWindowOfflineAndTheSignInRemembered)
{
    const auto& lena = demoAccount (0);
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));
    secrets->store ({ lena.email, lena.password });

    WorkerReportWatch watch;
    main.manager.apiManager.addListener (&watch);
    backend.stop();

    // A worker reads an online answer; its report to the window waits for the message thread,
    // which is busy here.
    std::atomic<bool> reported { false };
    std::thread worker (
        [&main, &reported]
        {
            juce::MemoryInputStream answer ("Connected", 9, false);
            int httpStatusCode = 200;
            juce::StringPairArray headers;
            main.manager.apiManager.getServerResponse (&answer, httpStatusCode, headers);
            reported = true;
        });
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return watch.onlineHeard.load(); }, 10000));

    // Read later, on the message thread: the backend is gone.
    main.manager.apiManager.checkURL();
    ASSERT_TRUE (main.offline.load());

    // The worker's report gets through once the message thread runs its loop again.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return reported.load(); }, 10000));
    worker.join();
    TestSupport::flushMessageThread();
    main.manager.apiManager.removeListener (&watch);

    EXPECT_TRUE (main.offline.load());
    EXPECT_TRUE (main.offlinePage.isVisible());
    EXPECT_FALSE (main.manager.accountManager.isRequestRunning()) << "no sign-in was replayed";
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! main.manager.accountManager.isRequestRunning(); }, 20000));
    EXPECT_TRUE (secrets->getHeld().has_value());
}

TEST_F (ShellTest, AReplayThatLosesTheBackendKeepsTheRememberedSignInAndARefusedPasswordForgetsIt)
{
    const auto& lena = demoAccount (0);

    struct Case
    {
        const char* name;
        std::string password;
        bool tokenReplyEmpty; // no content: the backend counts as offline for the replay
        bool stillRemembered;
    };

    for (const auto& c : { Case { "the backend lost during the replay", lena.password, true, true },
                           Case { "a refused password", "not-her-password", false, false } })
    {
        SCOPED_TRACE (c.name);
        backend.clearOverrides();

        if (c.tokenReplyEmpty)
            backend.overrideReply ("installer/token", { 200, "" });

        secrets->store ({ lena.email, c.password });
        const auto tokenRequests = countRequests ("installer/token");

        auto& main = createMainComponent();
        ASSERT_TRUE (
            TestSupport::pumpUntil ([&] { return countRequests ("installer/token") == tokenRequests + 1; }, 20000));
        waitForAccountWorker();

        EXPECT_EQ (secrets->getHeld().has_value(), c.stillRemembered);
        EXPECT_EQ (main.manager.user, nullptr);
        EXPECT_TRUE (waitForPage (main.loginView));
        mainComponent.reset();
    }
}

TEST_F (ShellTest, AReplayedSignInForgetsThePairExactlyWhenTheBackendHasJudgedThePassword)
{
    const auto& lena = demoAccount (0);
    const std::string portalPage = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";

    DevBackend::Reply neverAnswered { 200, "never sent" };
    neverAnswered.delayMs = 60000;

    // The sign-in's own time-out fires long before the request gives up; otherwise the request
    // gives up first.
    const ApiRequest::TimeLimits requestGivesUpSoon { ApiRequest::connectionTimeoutMs, 1000,
                                                      ApiRequest::probeReplyTimeoutMs };

    struct Case
    {
        const char* name;
        DevBackend::Reply reply;
        bool stillRemembered;
        bool endsOffline; // else on the login page, with the message
        juce::String message;
        bool signInTimesOut = false;
    };

    const Case cases[] = {
        { "refused in the envelope",
          { 200, DevBackend::envelope (0, "Wrong e-mail or password") },
          false,
          false,
          "Wrong e-mail or password" },
        { "401 without content", { 401, "" }, false, false, "Error 401: Unreadable Server Reply" },
        { "401 with the envelope",
          { 401, DevBackend::envelope (0, "Account locked") },
          false,
          false,
          "Error 401: Account locked" },
        { "403", { 403, "Forbidden", "text/plain" }, false, false, "Error 403: Unreadable Server Reply" },
        { "429", { 429, DevBackend::envelope (0, "Slow down") }, true, false, "Error 429: Slow down" },
        { "407 from a proxy",
          { 407, "<html>Proxy</html>", "text/html" },
          true,
          false,
          "Error 407: Unreadable Server Reply" },
        { "503",
          { 503, DevBackend::envelope (0, "Down for maintenance") },
          true,
          false,
          "Error 503: Down for maintenance" },
        { "a page that is not the backend's",
          { 200, portalPage, "text/html" },
          true,
          false,
          VEXO_LoginController::unreadableReplyText },
        { "no answer", neverAnswered, true, true, "" },
        { "the sign-in timed out", neverAnswered, true, false, "Server Timeout", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.overrideReply ("installer/token", c.reply);
        ApiRequest::setTimeLimitsForTesting (c.signInTimesOut ? ApiRequest::TimeLimits {} : requestGivesUpSoon);
        secrets->store ({ lena.email, lena.password });
        const auto tokenRequests = countRequests ("installer/token");

        // The replay starts with the first online report, so a shorter sign-in time-out is set
        // before the message loop has delivered it.
        auto& main = constructMainComponent();

        if (c.signInTimesOut)
            main.manager.accountManager.setTimerIntervalsForTesting (300, AccountManager::defaultProbeInterval);

        const auto signInArrived = [&] { return countRequests ("installer/token") == tokenRequests + 1; };

        // The time-out comes through the message loop, so once the replay runs the loop waits
        // until the backend has the request: a time-out that came first would cancel it unsent.
        if (c.signInTimesOut)
        {
            ASSERT_TRUE (
                TestSupport::pumpUntil ([&main] { return main.manager.accountManager.isRequestRunning(); }, 20000));
            ASSERT_TRUE (TestSupport::waitUntil (signInArrived, 20000));
        }
        else
        {
            ASSERT_TRUE (TestSupport::pumpUntil (signInArrived, 20000));
        }

        // A timed-out sign-in's request still waits; every other one has ended.
        if (c.signInTimesOut)
            ASSERT_TRUE (TestSupport::pumpUntil ([&] { return main.loginView.showError; }, 10000));
        else
            waitForAccountWorker();

        EXPECT_TRUE (waitForPage (main.loginView));
        EXPECT_EQ (secrets->getHeld().has_value(), c.stillRemembered);
        EXPECT_EQ (main.offline.load(), c.endsOffline);
        EXPECT_EQ (main.offlinePage.isVisible(), c.endsOffline);
        EXPECT_EQ (main.loginView.errorLabel.getDescription(), c.message);
        EXPECT_EQ (main.manager.user, nullptr);
        mainComponent.reset();
    }

    ApiRequest::setTimeLimitsForTesting ({});
}

namespace
{
/** The secret store of the test, noting on which threads the remembered sign-in is read. */
class ThreadNotingSecretStore final : public SecretStore
{
public:
    struct Reads
    {
        std::atomic<int> total { 0 }, onMessageThread { 0 };
    };

    ThreadNotingSecretStore (std::shared_ptr<SecretStore> targetToUse, std::shared_ptr<Reads> readsToNote)
        : target (std::move (targetToUse)),
          reads (std::move (readsToNote))
    {
    }

    juce::Result store (const Credentials& credentials) override { return target->store (credentials); }
    juce::Result remove() override { return target->remove(); }

    juce::Result load (std::optional<Credentials>& found) override
    {
        ++reads->total;

        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++reads->onMessageThread;

        return target->load (found);
    }

private:
    std::shared_ptr<SecretStore> target;
    std::shared_ptr<Reads> reads;
};
} // namespace

TEST_F (ShellTest, TheRememberedSignInIsReadAwayFromTheMessageThreadAndTheStartShowsTheSamePages)
{
    auto reads = std::make_shared<ThreadNotingSecretStore::Reads>();
    SecretStore::setPlatformStoreFactoryForTesting (
        [store = secrets, reads] { return std::make_unique<ThreadNotingSecretStore> (store, reads); });

    for (const bool remembered : { false, true })
    {
        SCOPED_TRACE (remembered ? "a sign-in remembered" : "none remembered");
        reads->total = 0;
        reads->onMessageThread = 0;
        secrets->remove();

        if (remembered)
            secrets->store ({ demoAccount (0).email, demoAccount (0).password });

        auto& main = createMainComponent();
        EXPECT_EQ (splashTitle(), MainComponent::loadingUserText);
        EXPECT_TRUE (waitForPage (remembered ? (juce::Component&) main.mainView : main.loginView, 20000));
        waitForAccountWorker();

        EXPECT_GE (reads->total.load(), 1);
        EXPECT_EQ (reads->onMessageThread.load(), 0);
        mainComponent.reset();
    }
}
