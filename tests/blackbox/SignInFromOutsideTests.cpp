#include "tests/blackbox/ProgramHarness.h"

#include "tests/blackbox/LoginPageLayout.h"
#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

#include <csignal>

// The built application as a new user meets it: started on this test's own X server, in its
// sandboxed HOME, against the development backend program.

using namespace ProgramHarness;

namespace
{
constexpr const char* windowTitle = applicationWindowTitle;

class ProgramFromOutside : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("program-from-outside");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        backend = std::make_unique<BackendProgram> (folder);
        ASSERT_TRUE (backend->isServing()) << folder.getChildFile ("backend-output.txt").loadFileAsString();
    }

    void TearDown() override
    {
        secondCopy.reset();
        app.reset();
        backend.reset();
    }

    std::unique_ptr<ChildProgram> startApp (const juce::String& outputName)
    {
        return std::make_unique<ChildProgram> (
            juce::File (VEXO_APP_PROGRAM), juce::StringArray(),
            std::map<std::string, std::string> { { "VEXO_DEV_BACKEND_PORT", std::to_string (backend->getPort()) } },
            folder.getChildFile (outputName));
    }

    juce::File folder;
    std::unique_ptr<BackendProgram> backend;
    std::unique_ptr<ChildProgram> app, secondCopy;
};
} // namespace

TEST_F (ProgramFromOutside, ANewUserSignsInAndTheProgramKeepsItsOneWindowAlsoWhenStartedAgain)
{
    const auto& account = DemoAccounts::all().front();

    app = startApp ("app-output.txt");
    ASSERT_TRUE (app->started());

    std::vector<unsigned long> windows;
    ASSERT_TRUE (waitFor ([&] { return (windows = Windows::findVisible (windowTitle)).size() == 1; }, 30000))
        << folder.getChildFile ("app-output.txt").loadFileAsString();
    const auto window = windows.front();

    // The first probe, then (nobody remembered) the login page.
    ASSERT_TRUE (backend->waitForRequest ("POST activation/company/1", 10000));
    const auto fields = LoginPageLayout::forWindow (Windows::geometry (window));
    ASSERT_TRUE (waitFor (
        [&] { return LoginPageLayout::isLoginButtonFill (Windows::pixelAt (window, fields.insideLoginButton)); },
        15000))
        << "the login page did not show";

    ASSERT_TRUE (Windows::clickAt (window, fields.username));
    ASSERT_TRUE (Windows::type (account.email));
    ASSERT_TRUE (Windows::clickAt (window, fields.password));
    ASSERT_TRUE (Windows::type (account.password));
    ASSERT_TRUE (Windows::key ("Return"));

    // From outside: the backend got exactly what the user typed, and the sign-in worked (the
    // catalogue is asked for with the account's token).
    ASSERT_TRUE (backend->waitForRequest ("POST installer/token", 15000)) << backend->requests().joinIntoString ("\n");
    EXPECT_TRUE (backend->requests().contains ("POST installer/token username=" + juce::String (account.email) +
                                               " password=" + juce::String (account.password)))
        << backend->requests().joinIntoString ("\n");
    EXPECT_TRUE (backend->waitForRequest ("GET installer/families", 15000))
        << backend->requests().joinIntoString ("\n");

    EXPECT_TRUE (app->isRunning());
    EXPECT_EQ (Windows::findVisible (windowTitle).size(), 1u);

    // A second start ends by itself and leaves the one window.
    secondCopy = startApp ("second-output.txt");
    ASSERT_TRUE (secondCopy->started());
    EXPECT_TRUE (secondCopy->waitForExit (20000));
    EXPECT_EQ (secondCopy->getExitCode(), 0);
    EXPECT_TRUE (app->isRunning());
    EXPECT_EQ (Windows::findVisible (windowTitle), std::vector<unsigned long> { window });

    // Closing the window ends the program, leaving no process of its group behind.
    ASSERT_TRUE (Windows::requestClose (window));
    EXPECT_TRUE (app->waitForExit (30000));
    EXPECT_EQ (app->getExitCode(), 0);
    EXPECT_TRUE (waitFor ([&] { return ::kill (-app->getPid(), 0) != 0; }, 5000));
    EXPECT_TRUE (Windows::findVisible (windowTitle).empty());
}
