/*
 * Tests Manager::tryToLogOut. With nothing running it hides the account callout and signs out;
 * otherwise it replaces the callout with a refusal box and the account stays signed in. The
 * fixture shows a parent on the desktop, signs in, and counts sign-outs through an account
 * listener. InstallationHolds keep an installer or uninstaller running. TearDown releases them
 * before the presenter and the parent go, then removes the listener before the base teardown.
 */
#include "tests/support/InstallationHold.h"
#include "tests/support/ManagerTestFixture.h"

#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/dialogs/QV_SimpleMessageBox.h"
#include "kit/themes/QV_GraphicThemes.h"

#include <atomic>
#include <memory>

namespace
{
// Counts loggedOut calls; the counter is read from pump predicates while events are delivered.
class SignOutRecorder final : public AccountManager::Listener
{
public:
    void loggedIn (AccountManager::UserAccountValidityResponse&) override {}
    void loggedOut() override { ++signOuts; }
    void serverTimeout() override {}

    std::atomic<int> signOuts { 0 };
};
} // namespace

/** A signed-in account, a shown parent with a callout presenter, and a theme registry. */
class SignOutGuardTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        parent.setSize (1024, 768);

        // Shown, as the window is: the presenter gives the callout the keyboard focus, which
        // only a showing component can take.
        parent.setVisible (true);
        parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        signIn (demoAccount (0));
        ASSERT_NE (manager->user, nullptr);
        // Added after the sign-in, so the count starts at zero for each test.
        manager->accountManager.addListener (&signOuts);
    }

    void TearDown() override
    {
        // Releasing the holds first lets held jobs end before the Manager is destroyed.
        for (auto& hold : holds)
            hold.released = true;

        // The presenter was built on the parent, so it goes before the parent leaves the desktop.
        presenter.reset();
        parent.removeFromDesktop();

        if (manager != nullptr)
            manager->accountManager.removeListener (&signOuts);

        ManagerTest::TearDown();
    }

    void showAccountCallout()
    {
        auto* accountCallout = new juce::Component ("Account Callout");
        accountCallout->setSize (300, 200);
        presenter->showCallout (accountCallout, nullptr, true, false);
        ASSERT_EQ (presenter->getCurrentContent(), accountCallout);
    }

    void expectRefusalBoxShown()
    {
        // The refusal is a message box shown in the callout's place, with fixed title, text and
        // button label.
        auto* box = dynamic_cast<QV_SimpleMessageBox*> (presenter->getCurrentContent());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->titleLabel.getText(), "Log Out");
        EXPECT_EQ (box->messageText.getAttributedText().getText(),
                   "There are actions in progress.\nPlease wait the completion before Log Out");
        EXPECT_EQ (box->confirmButton.getButtonText(), "Got it!");
    }

    void expectStillSignedIn()
    {
        // The 100 ms pump gives a sign-out posted asynchronously time to arrive before it is ruled
        // out.
        TestSupport::pumpFor (100);
        EXPECT_EQ (signOuts.signOuts.load(), 0);
        EXPECT_NE (manager->user, nullptr);
    }

    juce::Component parent;
    // Built from the parent, so it must be declared after the parent.
    std::unique_ptr<QV_CalloutPresenter> presenter = std::make_unique<QV_CalloutPresenter> (parent);
    QV_GraphicThemes themes;
    SignOutRecorder signOuts;
    // One hold per pass of the installer and uninstaller test.
    InstallationHold holds[2]; // listeners of the queue until Manager goes
};

TEST_F (SignOutGuardTest, WithNothingRunningItHidesTheCalloutAndSignsOut)
{
    showAccountCallout();

    manager->tryToLogOut (presenter.get(), &themes);

    EXPECT_FALSE (presenter->hasCurrentCallout());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return signOuts.signOuts.load() == 1; }));
    waitForAccountWorker();
    EXPECT_EQ (manager->user, nullptr);
}

TEST_F (SignOutGuardTest, WithNothingRunningAndNoCalloutItSignsOut)
{
    manager->tryToLogOut (presenter.get(), &themes);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return signOuts.signOuts.load() == 1; }));
    EXPECT_FALSE (presenter->hasCurrentCallout());
}

TEST_F (SignOutGuardTest, WhileAProductDownloadsItReplacesTheCalloutByTheRefusal)
{
    startHeldDownload();
    showAccountCallout();

    manager->tryToLogOut (presenter.get(), &themes);

    expectRefusalBoxShown();
    expectStillSignedIn();
}

TEST_F (SignOutGuardTest, WhileASignInIsStillRunningItRefuses)
{
    // A sign-in whose reply is late: its worker runs, even after the time-out has fired.
    backend.overrideReply ("installer/token", DevBackend::Reply { 200, DevBackend::envelope (0, "late"), "text/xml", 1500 });
    manager->accountManager.logIn ("someone@example.com", "password");
    ASSERT_TRUE (manager->accountManager.isRequestRunning());

    manager->tryToLogOut (presenter.get(), &themes);

    expectRefusalBoxShown();
    EXPECT_EQ (signOuts.signOuts.load(), 0);
    // Waits for the late worker to end before the fixture tears down.
    waitForAccountWorker();
}

// An installer or uninstaller that runs is a job as much as a download: a sign-out under it
// would let the next account queue its product again while it runs.
TEST_F (SignOutGuardTest, WhileAnInstallerOrAnUninstallerRunsItRefuses)
{
    auto& queue = manager->productsInstallerManager;
    auto* product = manager->products.getFirst().get();

    for (auto* hold : { &holds[0], &holds[1] })
    {
        const auto uninstalling = hold == &holds[1];
        SCOPED_TRACE (uninstalling ? "uninstalling" : "installing");
        // Set before the hold becomes a listener, so it holds the matching kind of job.
        hold->holdsUninstallations = uninstalling;
        queue.addListener (hold);

        if (uninstalling)
            manager->uninstallProduct (product);
        else
            manager->downloadAndInstallProduct (product);

        ASSERT_TRUE (TestSupport::pumpUntil ([hold] { return hold->holding.load(); }, 30000));
        // No active download, so the refusal can only be due to the held installer or uninstaller.
        ASSERT_EQ (queue.getActiveJobs(), 0) << "no download runs";

        manager->tryToLogOut (presenter.get(), &themes);

        expectRefusalBoxShown();
        expectStillSignedIn();

        hold->released = true;
        // Each pass ends with the queue empty and the refusal hidden, so the next pass starts from
        // the same state.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! hold->holding && ! queue.hasUnfinishedJobs(); }, 30000));
        queue.removeListener (hold);
        presenter->hideCurrentCallout();
    }

    // With both ended, the sign-out goes through.
    manager->tryToLogOut (presenter.get(), &themes);
    EXPECT_TRUE (TestSupport::pumpUntil ([this] { return signOuts.signOuts.load() == 1; }));
}

TEST_F (SignOutGuardTest, WhileBusyWithoutPresenterOrThemesNothingHappens)
{
    startHeldDownload();

    // Without a presenter or without themes, a busy Manager shows nothing and does not sign out.
    manager->tryToLogOut (nullptr, &themes);
    manager->tryToLogOut (presenter.get(), nullptr);

    EXPECT_FALSE (presenter->hasCurrentCallout());
    expectStillSignedIn();
}

TEST_F (SignOutGuardTest, TheRefusalClosesWithEscapeAndItsButtonAnswersReturn)
{
    startHeldDownload();

    for (const auto keyCode : { juce::KeyPress::escapeKey, juce::KeyPress::returnKey })
    {
        SCOPED_TRACE (keyCode == juce::KeyPress::escapeKey ? "Escape" : "Return");
        manager->tryToLogOut (presenter.get(), &themes);
        expectRefusalBoxShown();
        // Its button's click deletes the box.
        juce::Component::SafePointer<juce::Component> calloutBox (presenter->getCurrentCalloutBox());
        ASSERT_NE (calloutBox, nullptr);

        // As the window delivers keys: to the focused component inside the box, then upwards.
        // The framework's box ignores Escape in its first 200 ms.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calloutBox->hasKeyboardFocus (true); }, 2000))
            << "the test display gives no keyboard focus";
        // Pumping 250 ms passes the box's 200 ms window for ignoring Escape. Focus is grabbed
        // again because the pumping may have moved it.
        TestSupport::pumpFor (250);
        calloutBox->grabKeyboardFocus();
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calloutBox->hasKeyboardFocus (true); }, 2000));

        // Sends the key through the parent's peer, which routes it to the focused component and
        // then upwards.
        EXPECT_TRUE (parent.getPeer()->handleKeyPress (juce::KeyPress (keyCode)));
        // Either key must close the box, by deleting it or by hiding it.
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return calloutBox == nullptr || ! calloutBox->isVisible(); }, 2000));
        presenter->hideCurrentCallout();
    }

    expectStillSignedIn();
}
