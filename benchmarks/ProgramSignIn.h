#pragma once

// For the benchmarks that drive the built application from outside: start it against the
// backend program and sign in by typing, as a user does.

#include "tests/blackbox/LoginPageLayout.h"
#include "tests/blackbox/PageSnapshot.h"
#include "tests/blackbox/ProgramHarness.h"
#include "tools/devbackend/DemoAccounts.h"

#include <memory>
#include <vector>

namespace ProgramSignIn
{
/** The application against the backend, signed in as the first demo account. */
struct SignedInApplication
{
    std::unique_ptr<ProgramHarness::ChildProgram> app;
    unsigned long window = 0;   ///< 0 when the sign-in could not be typed.
    double returnPressed = 0.0; ///< On juce::Time::getMillisecondCounterHiRes().
};

/** Starts the application (output to "app-output.txt" in the folder) and types the first demo
    account's sign-in into its login page, Return last. */
inline SignedInApplication startAndSignIn (const ProgramHarness::BackendProgram& backend, const juce::File& folder,
                                           const juce::File& program)
{
    using namespace ProgramHarness;
    SignedInApplication result;
    result.app = startApplication (backend, folder.getChildFile ("app-output.txt"), program);

    std::vector<unsigned long> windows;

    if (! waitFor ([&] { return (windows = Windows::findVisible (applicationWindowTitle)).size() == 1; }, 30000))
        return result;

    const auto window = windows.front();
    const auto geometry = Windows::geometry (window);

    if (! PageSnapshot::loginPage (geometry).waitUntilShownIn (window, 20000))
        return result;

    const auto fields = LoginPageLayout::forWindow (geometry);
    const auto& account = DemoAccounts::all().front();
    Windows::clickAt (window, fields.username);
    Windows::type (account.email);
    Windows::clickAt (window, fields.password);
    Windows::type (account.password);
    Windows::key ("Return");
    result.returnPressed = juce::Time::getMillisecondCounterHiRes();
    result.window = window;
    return result;
}
} // namespace ProgramSignIn
