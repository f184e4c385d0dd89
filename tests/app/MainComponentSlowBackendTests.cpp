// The window against a backend whose replies are held back: it shows its state at once and
// keeps taking input while a probe or a catalogue request waits, a quit or a sign-out does
// not wait for the held reply, and a sign-in that timed out ends only once.

#include "tests/app/ShellTestFixture.h"
#include "tests/support/ReplyGate.h"

#include "services/ApiRequest.h"
#include "tools/devbackend/DemoCatalogue.h"

#include <chrono>

namespace
{
struct TickCounter final : private juce::Timer
{
    TickCounter() { startTimer (10); }
    ~TickCounter() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

class MainComponentSlowBackendTest : public ShellTest
{
protected:
    void TearDown() override
    {
        gate.releaseAll();
        ShellTest::TearDown();
    }

    /** The probe's replies wait for the gate's key "probe". */
    void holdTheProbe()
    {
        backend.setEndpoint ("POST", "activation/company/1", DevBackend::Access::open,
                             [this] (const DevBackend::Request&)
                             {
                                 gate.waitFor ("probe");
                                 return DevBackend::Reply { 200, backend.getProbeAnswer(), "text/plain" };
                             });
    }

    /** The families replies wait, after their headers, for the gate's key "families". */
    void holdTheFamilies()
    {
        DevBackend::Reply held { 200, DevBackend::envelope (1, {}, DemoCatalogue::familiesPayload()), "text/xml", 0,
                                 true };
        held.stallUntil = [this]
        {
            gate.waitFor ("families");
            return true;
        };
        backend.overrideReply ("installer/families", held);
    }

    void signInAndWaitForTheList()
    {
        ShellTest::signInAndWaitForTheList();
        backend.clearRequests();
    }

    /** Ctrl+R, and the message loop run until the refresh's families request is held. */
    void refreshUntilTheFamiliesAreHeld()
    {
        holdTheFamilies();
        mainComponent->keyPressed (juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0));
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return gate.getWaiting() == 1; }, 10000));
    }

    // Held for twenty seconds at most, so that a test of a window that waits still ends, and
    // longer than any reply limit these tests set, which only a request left running reaches.
    ReplyGate gate { std::chrono::seconds (20) };
};
} // namespace

TEST_F (MainComponentSlowBackendTest, TheWindowIsInTheCheckingStateAndTakesItsTimersWhileTheFirstProbeIsHeld)
{
    holdTheProbe();

    auto& main = constructMainComponent();
    TickCounter timer;
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return gate.getWaiting() == 1 && timer.ticks > 3; }, 10000));

    EXPECT_TRUE (main.checkingConnection.load());
    EXPECT_TRUE (main.pageFrame.isVisible());
    EXPECT_FALSE (main.offlinePage.isVisible());
    EXPECT_EQ (splashTitle(), MainComponent::checkingConnectionText);

    gate.release ("probe");
    ASSERT_TRUE (waitForPage (main.loginView));
}

TEST_F (MainComponentSlowBackendTest, AHeldPeriodicProbeLeavesTheWindowAsItIsAndItsTimersRunning)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));
    holdTheProbe();
    backend.clearRequests();

    main.manager.accountManager.setTimerIntervalsForTesting (AccountManager::defaultLogInTimeout, 50);
    TickCounter timer;
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return gate.getWaiting() == 1 && timer.ticks > 3; }, 10000));

    // Not started again while it runs, and no splash page for the periodic probe.
    TestSupport::pumpFor (200);
    EXPECT_EQ (countRequests ("activation/company/1"), 1);
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.loginView);
    EXPECT_FALSE (main.checkingConnection.load());
}

TEST_F (MainComponentSlowBackendTest, CtrlRShowsTheFetchingPanelWhileTheCatalogueIsHeldAndTheListWhenLetGo)
{
    signInAndWaitForTheList();
    auto& main = *mainComponent;

    refreshUntilTheFamiliesAreHeld();
    TestSupport::flushMessageThread();

    EXPECT_TRUE (main.mainView.fetching);
    EXPECT_TRUE (main.mainView.isParentOf (&main.mainView.updateMessageView));
    EXPECT_FALSE (main.mainView.isParentOf (&main.mainView.productList));

    gate.release ("families");
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return ! main.mainView.fetching; }, 10000));
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return main.mainViewController.getCards().size() == 10; }, 10000));
    EXPECT_TRUE (main.mainView.isParentOf (&main.mainView.productList));
}

TEST_F (MainComponentSlowBackendTest, ASignOutWhileTheCatalogueIsHeldShowsTheLoginPageAndTheRefreshAsksForNothingMore)
{
    signInAndWaitForTheList();
    auto& main = *mainComponent;
    refreshUntilTheFamiliesAreHeld();

    main.manager.tryToLogOut (nullptr, nullptr);

    ASSERT_TRUE (waitForPage (main.loginView, 4000));
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return ! main.manager.isRefreshRunning(); }, 4000));
    EXPECT_EQ (countRequests ("installer/products"), 0);
    EXPECT_EQ (main.manager.products.size(), 10);
}

TEST_F (MainComponentSlowBackendTest, QuittingWhileTheCatalogueIsHeldEndsWithoutWaitingForTheReply)
{
    signInAndWaitForTheList();
    refreshUntilTheFamiliesAreHeld();

    const auto start = std::chrono::steady_clock::now();
    mainComponent.reset();

    // The reply is held for twenty seconds; the quit cancels it instead.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (3));
}

// The sign-in's own time-out tells the user; its request, no longer wanted, must not turn the
// window to the offline page later, when the reply limit would have ended it. The limit is a
// few seconds: far beyond the time-out, which fires at the first turn of the message loop once
// the request is held, so that only a request left running reaches it.
TEST_F (MainComponentSlowBackendTest, ASignInThatTimedOutAgainstAHeldReplyLeavesTheLoginPageWithServerTimeout)
{
    struct ShortReplyLimit
    {
        ShortReplyLimit()
        {
            ApiRequest::setTimeLimitsForTesting (
                { ApiRequest::connectionTimeoutMs, 5000, ApiRequest::probeReplyTimeoutMs });
        }

        ~ShortReplyLimit() { ApiRequest::setTimeLimitsForTesting ({}); }
    } replyLimit;

    backend.setEndpoint ("POST", "installer/token", DevBackend::Access::apiKey,
                         [this] (const DevBackend::Request&)
                         {
                             gate.waitFor ("sign-in");
                             return DevBackend::Reply { 200, DevBackend::envelope (0, "Too late") };
                         });

    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));
    main.manager.accountManager.setTimerIntervalsForTesting (300, AccountManager::defaultProbeInterval);

    const auto& account = DemoAccounts::all().front();
    main.loginView.usernameEditor.setText (account.email);
    main.loginView.passwordEditor.setText (account.password);
    main.loginView.loginButton.onClick();

    // The time-out comes through the message loop, so the loop waits until the backend holds
    // the request: a time-out that came first would cancel the request before it went out.
    ASSERT_TRUE (TestSupport::waitUntil ([this] { return gate.getWaiting() == 1; }, 10000));

    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return main.loginView.showError; }, 10000));
    EXPECT_EQ (main.loginView.errorLabel.getDescription(), "Server Timeout");

    // The request ends while its reply is still held: it was cancelled, not left to the limit.
    waitForAccountWorker();
    EXPECT_EQ (gate.getWaiting(), 1);

    EXPECT_EQ (main.pageFrame.getMainContent(), &main.loginView);
    EXPECT_FALSE (main.offline.load());
    EXPECT_FALSE (main.offlinePage.isVisible());
    EXPECT_EQ (main.loginView.errorLabel.getDescription(), "Server Timeout");
    EXPECT_EQ (countRequests ("installer/token"), 1);
}
