/*
 * Drives the login controller through its view's editors and button, with a real account service
 * talking to the development backend, and checks which pages the recording navigation was asked
 * for and what the view shows. The fixture builds the account manager on the shell's API manager
 * and the fixture's secrets, then the controller over the view, navigation and frame. Teardown
 * destroys them in reverse, so the controller goes before the account manager it was given. Most
 * tests replace the backend's reply to the sign-in endpoint, press Login, pump the message loop
 * until a page is asked for, and wait for the account worker to end before the next case.
 */
#include "tests/app/ShellTestFixture.h"

#include "app/pages/VEXO_LoginController.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/NavigationRecorder.h"
#include "tests/support/XmlShapes.h"
#include "tests/support/ThemedContext.h"

#include <atomic>
#include <memory>

// The login controller against a real account service and the development backend, with a
// navigation that writes down the pages asked for.

namespace
{
class LoginControllerTest : public ShellTest,
                            protected ThemedContext
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Built only after the base setup has run; it keeps a pointer to apiManager, so that
        // member must outlive it, which the reverse teardown order ensures.
        accountManager =
            std::make_unique<AccountManager> (&apiManager, std::make_unique<ForwardingSecretStore> (secrets));
        controller = std::make_unique<VEXO_LoginController> (view, navigation, *accountManager, frame);
    }

    void TearDown() override
    {
        // The controller was given the account manager by reference, so it is destroyed first; the
        // base teardown runs last.
        controller.reset();
        accountManager.reset();
        ShellTest::TearDown();
    }

    // Pumps the loop for up to 20000 ms until at least count pages were asked for, then flushes
    // what those reactions posted; a failed ASSERT here only leaves this helper, and the calling
    // test goes on.
    void waitForPages (int count)
    {
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return navigation.pages.size() >= count; }, 20000));
        TestSupport::flushMessageThread();
    }

    void type (const juce::String& user, const juce::String& password)
    {
        view.usernameEditor.setText (user);
        view.passwordEditor.setText (password);
    }

    // The error line's text is read from the label's description, not from a text getter.
    juce::String errorText() const { return view.errorLabel.getDescription(); }

    /** Makes the backend answer every sign-in with a refusal of this message whose second half
        it holds until signInReleased is set. */
    void holdSignInReplies (const std::string& message)
    {
        // Status 200 with an envelope of result 0 carrying the message, so once released the reply
        // is an ordinary refusal.
        DevBackend::Reply held { 200, DevBackend::envelope (0, message) };
        held.chunked = true;
        // The shared flag is captured by value, so the backend's copy keeps it alive whichever
        // side ends first.
        held.stallUntil = [released = signInReleased] { return released->load(); };
        // Every later sign-in gets this held reply until the override is replaced.
        backend.overrideReply ("installer/token", held);
    }

    QV_LoginView view { themes };
    QV_PageFrame frame { themes };
    NavigationRecorder navigation;
    ApiManager apiManager;
    std::unique_ptr<AccountManager> accountManager;
    std::unique_ptr<VEXO_LoginController> controller;
    // Shared rather than a plain member because the stall predicate given to the backend holds its
    // own reference and reads it through an atomic.
    std::shared_ptr<std::atomic<bool>> signInReleased = std::make_shared<std::atomic<bool>> (false);
};
} // namespace

// Checks what the controller put into the view when the fixture built it.
TEST_F (LoginControllerTest, FillsInTheTitleAndThePortalLinks)
{
    EXPECT_EQ (view.loginTitle.getTitle(), VEXO_LoginController::titleText);
    EXPECT_EQ (view.forgotPasswordLink.getURL().toString (false), "https://portal.example.com/recover");
    EXPECT_EQ (view.createAccountLink.getURL().toString (false), "https://portal.example.com/register");
}

TEST_F (LoginControllerTest, ASuccessfulSignInClearsTheFormStateBeforeTheProductsPageIsAskedFor)
{
    const auto& lena = demoAccount (0);
    type (lena.email, lena.password);

    bool formClearWhenShown = false;
    // Runs when the navigation is asked for a page, so it records the form's flags at that moment
    // rather than after waitForPages returns.
    navigation.onShow = [&] (const juce::String&) { formClearWhenShown = ! view.showError && ! view.showWaiting; };

    // Called directly; before any loop turn the view already shows waiting and no error, so the
    // sign-in goes on without blocking the press.
    view.loginButton.onClick();
    EXPECT_TRUE (view.showWaiting);
    EXPECT_FALSE (view.showError);

    waitForPages (1);
    EXPECT_EQ (navigation.pages, juce::StringArray ("Main View"));
    EXPECT_TRUE (formClearWhenShown);
    EXPECT_TRUE (navigation.onMessageThread);
}

TEST_F (LoginControllerTest, ARejectedSignInShowsTheLoginPageWithTheReplysErrorTextOrWithNone)
{
    struct Case
    {
        const char* name;
        int status;
        std::string body;
        juce::String shown; // empty: no error text
    };

    const auto manyNames = XmlShapes::elementsOfTooManyNames();

    // Worked length cap: the 8 MB refusal (8 << 20 characters) is cut to maxErrorCharacters with
    // "..." added, while a text of exactly maxErrorCharacters is shown whole with no ellipsis.
    const Case cases[] = {
        { "the backend's refusal with its text", 200, DevBackend::envelope (0, DemoAccounts::wrongCredentialsError),
          DemoAccounts::wrongCredentialsError },
        { "a refusal of the credentials without a body", 401, "", "Error 401: Unreadable Server Reply" },
        { "a reply that is not XML", 200, "no account here", VEXO_LoginController::unreadableReplyText },
        { "a reply refused as XML", 200, DevBackend::envelope (1, {}, "<token>t</token>" + manyNames),
          VEXO_LoginController::unreadableReplyText },
        { "a reply that declares a document type", 200, "<!DOCTYPE r><r><token>t</token></r>",
          VEXO_LoginController::unreadableReplyText },
        { "a refusal whose text is 8 MB long", 200, DevBackend::envelope (0, std::string (8 << 20, 'w')),
          juce::String::repeatedString ("w", ApiManager::maxErrorCharacters) + "..." },
        { "a refusal whose text is as long as may be kept", 200,
          DevBackend::envelope (0, std::string (ApiManager::maxErrorCharacters, 'w')),
          juce::String::repeatedString ("w", ApiManager::maxErrorCharacters) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared per case so waitForPages (1) waits for this case's page, not one left from the
        // previous case.
        navigation.pages.clear();
        backend.overrideReply ("installer/token", { c.status, c.body, "text/plain" });
        type ("someone@example.com", "wrong");
        view.loginButton.onClick();

        waitForPages (1);
        EXPECT_EQ (navigation.pages.joinIntoString ("|"), "Login");
        // An empty expected text means the error line stays hidden.
        EXPECT_EQ (view.showError, c.shown.isNotEmpty());
        EXPECT_FALSE (view.showWaiting);
        EXPECT_EQ (errorText(), c.shown);

        // Waits for the account worker to end before the next case replaces the reply, so a late
        // worker cannot answer the next press.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! accountManager->isRequestRunning(); }));
    }
}

namespace
{
/** Hears whether the backend counted as answering after each reply. */
struct ReachabilityRecorder : ApiManager::Listener
{
    void serverStatusNotify (ApiManager::ServerStatus status, int, ApiManager::AnswerNumber) override
    {
        // The other two parameters are ignored; atomic because the API manager may report from a
        // thread other than the test's.
        offline = status == ApiManager::ServerStatus::offline;
    }

    std::atomic<bool> offline { false };
};
} // namespace

// A reply that gives no account says why, whatever its status and body; one with an announced
// length of 0 is no reply at all but for a refusal of the credentials: the account signs out
// and the offline page covers the login page, which keeps waiting.
TEST_F (LoginControllerTest, EverySignInReplyWithoutAnAccountSaysWhyWhateverItsStatusAndBody)
{
    // Each kind of body is combined with each status below.
    enum class Body
    {
        html,
        text,
        emptyAnnounced,
        emptyUnannounced,
        refused
    };

    const auto bodyOf = [] (Body body) -> DevBackend::Reply
    {
        switch (body)
        {
            case Body::html:
                return { 200,
                         "<!DOCTYPE html>\n<html><head><title>Server Error</title></head>"
                         "<body><h1>Internal Server Error</h1><p>Try again later.<br></body></html>",
                         "text/html" };
            case Body::text:
                return { 200, "Service Unavailable", "text/plain" };
            case Body::emptyAnnounced:
                return { 200, "", "text/plain" };
            // Chunked, so no length is announced even though the body is empty.
            case Body::emptyUnannounced:
            {
                DevBackend::Reply reply { 200, "", "text/plain" };
                reply.chunked = true;
                return reply;
            }
            case Body::refused:
                return { 200, DevBackend::envelope (0, "refused", XmlShapes::elementsOfTooManyNames()) };
        }

        // Not reached for the listed enumerators; it gives the lambda a return on every path.
        return {};
    };

    const std::pair<Body, const char*> bodies[] = { { Body::html, "an HTML page" },
                                                    { Body::text, "a text" },
                                                    { Body::emptyAnnounced, "an empty body of announced length" },
                                                    { Body::emptyUnannounced, "an empty body of unannounced length" },
                                                    { Body::refused, "an envelope refused for its names" } };

    ReachabilityRecorder reachability;
    apiManager.addListener (&reachability);

    // Five statuses times five bodies makes 25 sign-ins, each against a fresh override.
    for (const auto status : { 200, 401, 404, 500, 503 })
    {
        for (const auto& [body, bodyName] : bodies)
        {
            SCOPED_TRACE (juce::String (status) + ", " + bodyName);
            // Only an empty body of announced length with a status that does not refuse the
            // credentials counts as no reply: 200 with it is no reply, but 401 with it shows
            // "Error 401: Unreadable Server Reply", as in the earlier test.
            const auto noReply = body == Body::emptyAnnounced && ! ApiManager::refusesTheCredentials (status);
            // Below 400 the bare text shows; from 400 on the status is prefixed, e.g. 503 gives
            // "Error 503: Unreadable Server Reply".
            const juce::String shown = status < 400 ? "Unreadable Server Reply"
                                                    : "Error " + juce::String (status) + ": Unreadable Server Reply";

            auto reply = bodyOf (body);
            // Replaces the 200 that bodyOf set, keeping body and content type.
            reply.status = status;
            backend.overrideReply ("installer/token", reply);
            navigation.pages.clear();
            type ("someone@example.com", "pw");
            view.loginButton.onClick();

            waitForPages (1);
            EXPECT_EQ (navigation.pages.joinIntoString ("|"), "Login");
            EXPECT_EQ (view.showError, ! noReply);

            if (! noReply)
            {
                EXPECT_EQ (errorText(), shown);
            }

            // With no reply the login page keeps waiting and the backend counts as offline; every
            // other combination stops waiting and counts it as answering.
            EXPECT_EQ (view.showWaiting, noReply);
            EXPECT_EQ (reachability.offline.load(), noReply);

            ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! accountManager->isRequestRunning(); }));
            // Delivers the reachability report's reactions before the next combination starts.
            TestSupport::flushMessageThread();
        }
    }

    // The recorder lives on this test's stack while apiManager lives on in the fixture, so it is
    // removed before the test returns.
    apiManager.removeListener (&reachability);
}

TEST_F (LoginControllerTest, BothFieldsAreSentExactlyAsTypedEvenWhenEmpty)
{
    // The first pair checks that empty fields still send a request; the second that spaces and
    // capitals reach the backend untouched.
    for (const auto& [user, password] :
         { std::pair<juce::String, juce::String> { "", "" },
           std::pair<juce::String, juce::String> { "  Lena.Marsh@Example.com ", " pa ss " } })
    {
        // Cleared so that front() below is this press's request.
        backend.clearRequests();
        navigation.pages.clear();
        type (user, password);
        view.loginButton.onClick();
        EXPECT_TRUE (view.showWaiting);
        waitForPages (1);

        ASSERT_EQ (countRequests ("installer/token"), 1);
        const auto request = backend.getRequests().front();
        EXPECT_EQ (request.param ("username"), user.toStdString());
        EXPECT_EQ (request.param ("password"), password.toStdString());
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! accountManager->isRequestRunning(); }));
    }
}

TEST_F (LoginControllerTest, ATimeOutShowsServerTimeoutAndTheLateResultBringsNoSecondReaction)
{
    holdSignInReplies ("late");
    // The reply is held, so only the sign-in's own time-out, shortened to 200 ms, can end this
    // sign-in.
    accountManager->setTimerIntervalsForTesting (200, AccountManager::defaultProbeInterval);

    type ("someone@example.com", "pw");
    view.loginButton.onClick();
    waitForPages (1);

    EXPECT_EQ (navigation.pages, juce::StringArray ("Login"));
    EXPECT_TRUE (view.showError);
    EXPECT_FALSE (view.showWaiting);
    EXPECT_EQ (errorText(), "Server Timeout");

    *signInReleased = true;
    // Releasing the reply lets the worker end; its late result must ask for no further page, so
    // the count stays at 1.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! accountManager->isRequestRunning(); }));
    TestSupport::flushMessageThread();
    EXPECT_EQ (navigation.pages.size(), 1);
}

TEST_F (LoginControllerTest, ASignOutClosesTheOpenSidePanelAndShowsTheLoginPageLeavingTheFormAsItIs)
{
    juce::Component menu;
    // The frame gets a size so the side panel can slide; the test waits until the panel is fully
    // open at position 1.
    frame.setBounds (0, 0, 1000, 700);
    frame.setSidePanel (&menu);
    frame.showSidePanel();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return frame.getSidePanelPosition() >= 1.0f; }));

    // Set by hand to show that a sign-out leaves the waiting state as it is.
    view.showWaiting = true;
    view.updateVisualState();
    // Called on the account manager directly, so the login page comes from its sign-out report
    // rather than from the view.
    accountManager->logOut();
    waitForPages (1);

    EXPECT_EQ (navigation.pages, juce::StringArray ("Login"));
    EXPECT_TRUE (view.showWaiting);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return frame.getSidePanelPosition() <= 0.0f; }));
    // Detaches the stack-local menu, which dies at the end of this test while the frame lives on
    // in the fixture.
    frame.setSidePanel (nullptr);
}

TEST_F (LoginControllerTest, ASignOutEmptiesThePasswordKeepsTheEmailAndLeavesTheErrorText)
{
    const auto& lena = demoAccount (0);
    type (lena.email, lena.password);
    TestSupport::flushMessageThread(); // the typing's own change messages hide the error line
    view.showErrorMessage ("Wrong e-mail or password");

    accountManager->logOut();
    waitForPages (1);
    TestSupport::flushMessageThread(); // a text-change message, had one been sent, runs by now

    EXPECT_EQ (navigation.pages, juce::StringArray ("Login"));
    EXPECT_EQ (view.passwordEditor.getText(), "") << "one click on Login would sign the previous user in again";
    EXPECT_EQ (view.usernameEditor.getText(), juce::String (lena.email));
    EXPECT_TRUE (view.showError);
    EXPECT_EQ (errorText(), "Wrong e-mail or password");
}

TEST_F (LoginControllerTest, EveryPressStartsANewSignInWithTheCurrentText)
{
    // Held so the first sign-in is still running when the second press comes.
    holdSignInReplies ("no");

    type ("first@example.com", "a");
    view.loginButton.onClick();
    // Waits until the backend has the first request before retyping, so that request carries the
    // first text.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return countRequests ("installer/token") == 1; }));
    type ("second@example.com", "b");
    view.loginButton.onClick();
    *signInReleased = true;

    // Two requests arrive, the last with the second text, so a press during a running sign-in
    // still starts its own.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return countRequests ("installer/token") == 2; }, 20000));
    EXPECT_EQ (backend.getRequests().back().param ("username"), "second@example.com");
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! accountManager->isRequestRunning(); }, 20000));
}

TEST_F (LoginControllerTest, AReactionPostedBeforeTheControllerIsDestroyedDoesNothing)
{
    accountManager->logOut();

    // Waits without running the message loop, so the posted reaction is still pending.
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! accountManager->isRequestRunning(); }));
    // Destroyed while the reaction is still queued; the flush then runs it, and no page may be
    // recorded.
    controller.reset();
    TestSupport::flushMessageThread();
    EXPECT_TRUE (navigation.pages.isEmpty());
}
