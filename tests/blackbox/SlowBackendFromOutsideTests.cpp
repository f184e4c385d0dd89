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
    const auto hold = folder.getChildFile ("hold-replies");
    ASSERT_TRUE (startTheBackend (0, { "--reply-delay-ms", "1000", "--hold-replies-while", hold.getFullPathName() }));
    ASSERT_TRUE (startTheApplication (*backend));

    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (signInFromTheLoginPage (window, DemoAccounts::all().front()));
    ASSERT_TRUE (backend->waitForRequest ("POST installer/version", 30000)) << requests();
    const auto settled = stillScreenshot (window);

    // Each of the refresh's requests is answered a second late, and no reply leaves the
    // backend while the hold lasts: the window changes (the list makes way for the fetching
    // panel) before the first of them can arrive, however slow the machine.
    ASSERT_TRUE (hold.create());
    ASSERT_TRUE (Windows::key ("ctrl+r"));
    EXPECT_TRUE (waitFor ([&] { return Windows::sameShare (settled, Windows::screenshot (window)) < 0.99; }, 20000, 10))
        << "the window waited for the backend";
    EXPECT_EQ (countRequests ("GET installer/products"), 1) << "the list was asked for again before the panel showed";

    // Closed while the refresh waits, as before the hold: its replies come late again.
    ASSERT_TRUE (hold.deleteFile());
    closeAndExpectTheProgramEnded (window);
}
