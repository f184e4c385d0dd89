#include "tests/app/ShellTestFixture.h"

#include "services/VEXO_SettingsProperties.h"

// Where the keyboard focus goes on the login page of the window's content: the field to fill
// when the page shows, the password to retype after a refusal, the password after a sign-out.

namespace
{
class LoginPageFocusTest : public ShellTest
{
protected:
    /** The window's content on the desktop, as the application shows it, on the login page. */
    MainComponent& showTheLoginPage()
    {
        // Put on the desktop before the first probe's report, as the application does: the
        // login page then shows in a window that can take the focus.
        auto& main = constructMainComponent();
        putOnTheDesktop (main);
        EXPECT_TRUE (waitForPage (main.loginView));
        TestSupport::flushMessageThread();
        return main;
    }

    static bool focusReaches (juce::Component& component)
    {
        return TestSupport::pumpUntil ([&component] { return component.hasKeyboardFocus (false); }, 3000);
    }

    static juce::String focusedName()
    {
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr ? focused->getName() : juce::String ("nothing");
    }
};
} // namespace

TEST_F (LoginPageFocusTest, TheEmailFieldHasTheFocusWhenTheLoginPageFirstShows)
{
    auto& main = showTheLoginPage();
    EXPECT_TRUE (focusReaches (main.loginView.usernameEditor)) << focusedName() << " has it";

    // Also when the window's content itself is given the focus, as the window does when a
    // window manager activates it.
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (main.loginView.loginButton));
    main.grabKeyboardFocus();
    EXPECT_TRUE (focusReaches (main.loginView.usernameEditor)) << focusedName() << " has it";
}

TEST_F (LoginPageFocusTest, ARefusedSignInLeavesThePasswordFocusedWithItsTextSelected)
{
    auto& main = showTheLoginPage();
    auto& view = main.loginView;
    view.usernameEditor.setText ("lena.marsh@example.com");
    view.passwordEditor.setText ("not-her-password");
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (view.passwordEditor));

    view.loginButton.triggerClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&view] { return view.showError; }, 20000));
    TestSupport::flushMessageThread();

    EXPECT_TRUE (view.passwordEditor.hasKeyboardFocus (false)) << focusedName() << " has it";
    EXPECT_EQ (view.passwordEditor.getHighlightedRegion(), juce::Range<int> (0, 16));
}

TEST_F (LoginPageFocusTest, AfterASignOutTheEmptyPasswordFieldHasTheFocusUnderTheKeptEmail)
{
    auto& main = showTheLoginPage();
    auto& view = main.loginView;
    const auto& lena = demoAccount (0);
    main.manager.settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
    view.usernameEditor.setText (lena.email);
    view.passwordEditor.setText (lena.password);
    view.loginButton.triggerClick();
    ASSERT_TRUE (waitForPage (main.mainView, 20000));

    // Signing out is refused (with a message box) while the catalogue or its pictures load.
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return ! main.manager.isBusyForSignOut(); }, 20000));
    main.manager.tryToLogOut (&main.calloutPresenter, &main.graphicThemes);
    ASSERT_TRUE (waitForPage (main.loginView, 20000)) << "signed in: " << (main.manager.user != nullptr)
                                                      << ", a box shown: " << main.calloutPresenter.hasCurrentCallout();
    TestSupport::flushMessageThread();

    EXPECT_EQ (view.passwordEditor.getText(), "");
    EXPECT_EQ (view.usernameEditor.getText(), juce::String (lena.email));
    EXPECT_TRUE (focusReaches (view.passwordEditor)) << focusedName() << " has it";
}
