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
// The share of a grid of pixels that the two pictures of the window have alike.
double sameShare (const juce::Image& a, const juce::Image& b)
{
    if (a.isNull() || a.getBounds() != b.getBounds())
        return 0.0;

    int same = 0, all = 0;

    for (int y = 0; y < a.getHeight(); y += 4)
        for (int x = 0; x < a.getWidth(); x += 4, ++all)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto distance = std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) +
                                  std::abs (p.getBlue() - q.getBlue());
            same += distance <= 24 ? 1 : 0;
        }

    return all > 0 ? (double) same / all : 0.0;
}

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
        juce::Image previous, current;

        waitFor (
            [&]
            {
                previous = current;
                current = Windows::screenshot (window);
                return previous.isValid() && sameShare (previous, current) > 0.9999;
            },
            30000, 1200);

        return current;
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
    ASSERT_TRUE (waitFor ([&] { return sameShare (settled, Windows::screenshot (window)) < 0.99; }, 20000, 10));
    const auto changedAfterMs = juce::Time::getMillisecondCounterHiRes() - pressed;

    EXPECT_LT (changedAfterMs, 900.0) << "the window waited for the backend";
    EXPECT_EQ (countRequests ("GET installer/products"), 1) << "the list was asked for again before the panel showed";

    closeAndExpectTheProgramEnded (window);
}
