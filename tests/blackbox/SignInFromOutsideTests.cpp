#include "tests/blackbox/FromOutsideFixture.h"

#include "tests/blackbox/LoginPageLayout.h"
#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

// The built application as a new user meets it: started on this test's own X server, in its
// sandboxed HOME, against the development backend program.

using namespace ProgramHarness;

namespace
{
constexpr const char* windowTitle = applicationWindowTitle;

class ProgramFromOutside : public FromOutsideFixture
{
protected:
    ProgramFromOutside()
        : FromOutsideFixture ("program-from-outside")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        ASSERT_TRUE (startTheBackend()) << folder.getChildFile ("backend-output.txt").loadFileAsString();
    }

    void TearDown() override
    {
        secondCopy.reset();
        FromOutsideFixture::TearDown();
    }

    std::unique_ptr<ChildProgram> secondCopy;
};
} // namespace

TEST_F (ProgramFromOutside, ANewUserSignsInAndTheProgramKeepsItsOneWindowAlsoWhenStartedAgain)
{
    const auto& account = DemoAccounts::all().front();

    ASSERT_TRUE (startTheApplication (*backend));
    const auto window = waitForTheWindow();
    ASSERT_NE (window, 0u);

    // The first probe, then (nobody remembered) the login page.
    ASSERT_TRUE (backend->waitForRequest ("POST activation/company/1", 10000));
    const auto fields = LoginPageLayout::forWindow (Windows::geometry (window));
    ASSERT_TRUE (waitFor (
        [&] { return LoginPageLayout::isLoginButtonFill (Windows::pixelAt (window, fields.insideLoginButton)); },
        15000))
        << "the login page did not show";

    ASSERT_TRUE (typeSignIn (window, account));

    // From outside: the backend got exactly what the user typed, and the sign-in worked (the
    // catalogue is asked for with the account's token).
    ASSERT_TRUE (backend->waitForRequest ("POST installer/token", 15000)) << requests();
    EXPECT_TRUE (backend->requests().contains ("POST installer/token username=" + juce::String (account.email) +
                                               " password=" + juce::String (account.password)))
        << requests();
    EXPECT_TRUE (backend->waitForRequest ("GET installer/families", 15000)) << requests();

    EXPECT_TRUE (app->isRunning());
    EXPECT_EQ (Windows::findVisible (windowTitle).size(), 1u);

    // A second start ends by itself and leaves the one window.
    secondCopy = startApplication (*backend, folder.getChildFile ("second-output.txt"));
    ASSERT_TRUE (secondCopy->started());
    EXPECT_TRUE (secondCopy->waitForExit (20000));
    EXPECT_EQ (secondCopy->getExitCode(), 0);
    EXPECT_TRUE (app->isRunning());
    EXPECT_EQ (Windows::findVisible (windowTitle), std::vector<unsigned long> { window });

    // Closing the window ends the program, leaving no process of its group behind.
    closeAndExpectTheProgramEnded (window);
}
