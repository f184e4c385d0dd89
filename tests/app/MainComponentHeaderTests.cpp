/*
 * Signs a demo account in and follows the header through the page frame: no header while the login
 * page shows, then the header in the frame's slot with the user's full name, kept there while its
 * buttons open other panels, and Logout leading back to the login page. With the component painted
 * on the desktop, a test checks that the logo is decoded only for the products page.
 */
#include "tests/app/ShellTestFixture.h"

// The header inside the window: built by the composition root, put into the frame's header
// slot by "Main View", filled in after a sign-in, and its Logout leading back to the login page.

TEST_F (ShellTest, AfterASignInTheHeaderIsInTheFrameWithTheUsersName)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));
    EXPECT_EQ (main.pageFrame.getHeader(), nullptr);

    const auto& lena = demoAccount (0);
    main.manager.accountManager.logIn (lena.email, lena.password);

    // Sign-in is asynchronous, so messages are pumped until the frame holds this header.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return main.pageFrame.getHeader() == &main.header; }, 20000));
    ASSERT_TRUE (TestSupport::pumpUntil (
        [&] { return main.header.userNameLabel.getText() == juce::String (lena.firstName + " " + lena.lastName); }));

    main.header.mainMenuButton.onClick();
    main.header.aboutButton.onClick();
    EXPECT_EQ (main.pageFrame.getHeader(), &main.header);
}

TEST_F (ShellTest, LogoutFromTheAccountCalloutWithNothingRunningShowsTheLoginPage)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));

    const auto& lena = demoAccount (0);
    main.manager.accountManager.logIn (lena.email, lena.password);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return main.pageFrame.getHeader() == &main.header; }, 20000));
    // The callout is opened only after the login request has ended and posted messages are
    // flushed, so nothing is running when Logout is clicked.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! main.manager.accountManager.isRequestRunning(); }, 20000));
    TestSupport::flushMessageThread();

    ASSERT_TRUE (waitForPage (main.mainView));

    main.header.accountButton.onClick();
    auto* callout = dynamic_cast<VEXO_AccountInfo*> (main.calloutPresenter.getCurrentContent());
    ASSERT_NE (callout, nullptr);

    callout->logoutButton.onClick();

    ASSERT_TRUE (waitForPage (main.loginView, 20000));
    EXPECT_FALSE (main.calloutPresenter.hasCurrentCallout());
    // Logout also clears the manager's user.
    EXPECT_EQ (main.manager.user, nullptr);
}

TEST_F (ShellTest, TheHeadersLogoIsDecodedWhenTheProductsPageFirstShowsNotWithTheLoginPage)
{
    auto& main = createMainComponent();
    putOnTheDesktop (main);
    ASSERT_TRUE (waitForPage (main.loginView));
    TestSupport::pumpFor (100); // the login page painted
    // After the login page has painted, an empty image shows that the logo was not decoded for
    // that page.
    EXPECT_FALSE (main.header.aboutButton.getImage().isValid()) << "the login page does not need it";

    const auto& lena = demoAccount (0);
    main.manager.accountManager.logIn (lena.email, lena.password);
    ASSERT_TRUE (waitForPage (main.mainView, 20000));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return main.header.aboutButton.getImage().isValid(); }));
    EXPECT_TRUE (TestSupport::samePixels (main.header.aboutButton.getImage(), VEXO_Logos::bright()));
}
