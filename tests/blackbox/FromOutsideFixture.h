#pragma once

#include "tests/blackbox/ProgramHarness.h"

#include "tests/blackbox/PageSnapshot.h"

#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class Settings;

/** The common ground of the tests of the built application from outside: an empty folder of
    the test's own for the programs' files and output, the backend program and the application
    started against it, and the steps every such test takes the way its user does (wait for the
    window, sign in by typing, close the window). The application is ended before the backend,
    whatever the test's outcome.
*/
class FromOutsideFixture : public ::testing::Test
{
protected:
    /** The folder is made anew below the temporary folder, with this name. */
    explicit FromOutsideFixture (const juce::String& folderName);

    void SetUp() override;
    void TearDown() override;

    /** Writes the application's settings its own way with the Welcome page done, so that a
        sign-in lands on the products page and "Install All" installs instead of showing it;
        `adjust` may change (or read) more before they are saved. */
    static void saveSettingsWithTheWelcomePageDone (const std::function<void (Settings&)>& adjust = nullptr);

    /** Starts the backend program on the port (a free one when 0) with the options; whether it
        serves. */
    [[nodiscard]] bool startTheBackend (int port = 0, const juce::StringArray& options = {});

    /** Starts the application against that backend, its output going to "app-output.txt";
        whether it started. */
    [[nodiscard]] bool startTheApplication (const ProgramHarness::BackendProgram& against);

    /** Waits for the application's one window; its id, or 0 (a failure) when it did not show. */
    unsigned long waitForTheWindow();

    /** Waits for the application's one window and for the login page in it; the window's id,
        or 0 (a failure) when either did not show. */
    unsigned long waitForTheLoginPage();

    /** Clicks into the login page's fields, types the account's e-mail and password and
        presses Return. */
    static ::testing::AssertionResult typeSignIn (unsigned long window, const DemoAccount& account);

    /** typeSignIn(), then waits until the backend was asked for the free products (the last
        of the catalogue's requests) and the login page has gone. */
    ::testing::AssertionResult signInFromTheLoginPage (unsigned long window, const DemoAccount& account) const;

    /** Closes the window; the program must end by itself, with success, leaving no process of
        its group and no window behind. */
    void closeAndExpectTheProgramEnded (unsigned long window);

    /** The size of the download under way: its hidden partial image in the program's downloads
        folder; 0 when there is none. */
    static juce::int64 partialImageSize();

    /** Writes the picture as a PNG file of that name into the folder, replacing an older one,
        for a look at what the window showed after the test. */
    void saveScreenshot (const juce::Image& shot, const juce::String& fileName) const;

    juce::String appOutput() const;
    juce::String requests() const;
    int countRequests (const juce::String& lineStart) const { return backend->countRequests (lineStart); }

    juce::File folder;
    std::unique_ptr<ProgramHarness::BackendProgram> backend;
    std::unique_ptr<ProgramHarness::ChildProgram> app;

private:
    juce::String folderName;
};
