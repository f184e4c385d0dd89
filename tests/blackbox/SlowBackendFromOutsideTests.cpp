#include "tests/blackbox/FromOutsideFixture.h"

#include "app/MainComponent.h"

#include <gtest/gtest.h>

// The built application against a backend program that takes the connection and never
// answers: the window appears at once in its checking state and ends on the offline page when
// the probe gives up, without having stopped answering meanwhile. Against one whose replies
// come late, Ctrl+R changes the window at once.

using namespace ProgramHarness;

namespace
{

class SlowBackendFromOutside : public FromOutsideFixture
{
protected:
    SlowBackendFromOutside()
        : FromOutsideFixture ("slow-backend")
    {
    }

    /** A picture of the window once it has stopped changing (pictures loaded). */
    static juce::Image stillScreenshot (unsigned long window)
    {
        return Windows::stillScreenshot (window, 30000, 1200);
    }
};
} // namespace

TEST_F (SlowBackendFromOutside, ABackendThatNeverAnswersShowsTheCheckingPageAtOnceThenTheOfflinePage)
{
    ASSERT_TRUE (startTheBackend (0, { "--no-answer" }));
    ASSERT_TRUE (startTheApplication (*backend));

    const auto window = waitForTheWindow();
    ASSERT_NE (window, 0u);

    const auto geometry = Windows::geometry (window);
    const auto checking = PageSnapshot::splashPage (geometry, MainComponent::checkingConnectionText);
    const auto offlinePage = PageSnapshot::offlinePage (geometry);
    ASSERT_GT (checking.getNumSamples(), 20u);

    // The probe is held by the backend for as long as the application waits: the window has
    // been mapped and painted meanwhile, in the checking state, not the offline page.
    EXPECT_TRUE (backend->waitForRequest ("POST activation/company/1", 10000));
    EXPECT_TRUE (checking.waitUntilShownIn (window, 3000)) << "the checking page did not show";
    EXPECT_FALSE (offlinePage.isShownIn (window));

    EXPECT_TRUE (offlinePage.waitUntilShownIn (window, 60000)) << "the offline page did not follow";

    closeAndExpectTheProgramEnded (window);
}

TEST_F (SlowBackendFromOutside, CtrlRAgainstRepliesOneSecondLateShowsTheFetchingPanelAtOnce)
{
    saveSettingsWithTheWelcomePageDone();
    ASSERT_TRUE (startTheBackend (0, { "--reply-delay-ms", "1000" }));
    ASSERT_TRUE (startTheApplication (*backend));

    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (signInFromTheLoginPage (window, DemoAccounts::all().front()));
    ASSERT_TRUE (backend->waitForRequest ("POST installer/version", 30000)) << requests();
    const auto settled = stillScreenshot (window);

    // Each of the refresh's three requests is answered a second late; the window changes (the
    // list makes way for the fetching panel) long before the first of them.
    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (Windows::key ("ctrl+r"));
    ASSERT_TRUE (waitFor ([&] { return Windows::sameShare (settled, Windows::screenshot (window)) < 0.99; }, 20000, 10));
    const auto changedAfterMs = juce::Time::getMillisecondCounterHiRes() - pressed;

    EXPECT_LT (changedAfterMs, 900.0) << "the window waited for the backend";
    EXPECT_EQ (countRequests ("GET installer/products"), 1) << "the list was asked for again before the panel showed";

    closeAndExpectTheProgramEnded (window);
}
