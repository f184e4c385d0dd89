#include "tests/blackbox/FromOutsideFixture.h"
#include "tests/blackbox/ScreenPixels.h"

#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <utility>

// The built application signed in to accounts with long product lists, as a user meets them:
// the cards of a thousand products look as they do in a short list, and the program still
// ends promptly when closed with thousands of cards.

using namespace ProgramHarness;

namespace
{
/** The lengths of the runs of card colour down one column of the picture, from top to bottom;
    a run that touches the picture's edge is left out, since part of it may be cut off. */
std::vector<int> cardRunsInColumn (const juce::Image& picture, int x)
{
    std::vector<int> runs;
    int runStart = -1;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        const auto isCard = picture.getPixelAt (x, y) == ScreenPixels::cardColour;

        if (isCard && runStart < 0)
            runStart = y;

        if (! isCard && runStart >= 0)
        {
            if (runStart > 0)
                runs.push_back (y - runStart);

            runStart = -1;
        }
    }

    return runs;
}

/** How many runs are at least half a card high. */
long cardHighRuns (const std::vector<int>& runs)
{
    return std::count_if (runs.begin(), runs.end(), [] (int height) { return height >= 50; });
}

/** The runs of the column, near the window's left edge, that crosses the most cards: the
    strip left of each card's texts and picture, where only the card's fill is drawn. Columns
    are ranked by their runs at least half a card high: a column through the cards' pictures
    has more runs, a few slivers above and below each picture that has arrived, but fewer
    cards. Small controls of the header above the list share the cards' fill, so the runs are
    taken from the first one at least half a card high; the last is left out, as the list's
    end may cut it. */
std::vector<int> cardHeightsOnScreen (const juce::Image& picture)
{
    std::vector<int> best;

    for (int x = 0; x < juce::jmin (80, picture.getWidth()); ++x)
        if (auto runs = cardRunsInColumn (picture, x); cardHighRuns (runs) > cardHighRuns (best))
            best = std::move (runs);

    const auto firstCard = std::find_if (best.begin(), best.end(), [] (int height) { return height >= 50; });
    std::vector<int> cards (firstCard, best.end());

    if (! cards.empty())
        cards.pop_back();

    return cards;
}

/** The column near the window's left edge that crosses the most cards (see cardHeightsOnScreen). */
int columnAcrossMostCards (const juce::Image& picture)
{
    int best = 0;
    long mostCards = -1;

    for (int x = 0; x < juce::jmin (80, picture.getWidth()); ++x)
        if (const auto cards = cardHighRuns (cardRunsInColumn (picture, x)); cards > mostCards)
        {
            best = x;
            mostCards = cards;
        }

    return best;
}

/** Where the brightness changes down the column: the cards' upper and lower edges. A scroll
    moves them; a card's fill that changes under the pointer leaves them where they are. */
std::vector<int> edgesInColumn (const juce::Image& picture, int x)
{
    std::vector<int> edges;

    for (int y = 1; y < picture.getHeight(); ++y)
        if (std::abs (picture.getPixelAt (x, y).getBrightness() - picture.getPixelAt (x, y - 1).getBrightness()) >
            0.03f)
            edges.push_back (y);

    return edges;
}

juce::String describe (const std::vector<int>& heights)
{
    juce::StringArray texts;

    for (auto h : heights)
        texts.add (juce::String (h));

    return "[" + texts.joinIntoString (", ") + "]";
}

class LongListsFromOutside : public FromOutsideFixture
{
protected:
    LongListsFromOutside()
        : FromOutsideFixture ("long-lists")
    {
    }

    /** Starts the backend with the first demo account owning `count` generated products and
        the application, signs in by typing and waits until the list shows cards; returns the
        window (0 on failure). */
    unsigned long signInOwning (int count)
    {
        EXPECT_TRUE (startTheBackend (0, juce::StringArray { "--products", juce::String (count) }));

        if (! backend->isServing())
            return 0;

        EXPECT_TRUE (startTheApplication (*backend));
        const auto window = waitForTheLoginPage();

        if (window == 0)
            return 0;

        EXPECT_TRUE (typeSignIn (window, DemoAccounts::all().front()));
        EXPECT_TRUE (backend->waitForRequest ("GET installer/freeproducts", 30000)) << requests();
        EXPECT_TRUE (waitFor ([&] { return cardHeightsOnScreen (Windows::screenshot (window)).size() >= 3; }, 90000))
            << "no cards showed";
        return window;
    }
};
} // namespace

TEST_F (LongListsFromOutside, TheCardsOfAThousandProductsAreAsHighAsInAShortList)
{
    const auto window = signInOwning (1000);
    ASSERT_NE (window, 0u);

    const auto picture = Windows::screenshot (window);
    saveScreenshot (picture, "thousand-products.png");

    const auto heights = cardHeightsOnScreen (picture);
    ASSERT_GE (heights.size(), 3u) << describe (heights);

    for (auto height : heights)
        EXPECT_EQ (height, 100) << "card heights on screen " << describe (heights);
}

TEST_F (LongListsFromOutside, ClosingTheWindowWithFiveThousandProductsEndsTheProgramPromptly)
{
    const auto window = signInOwning (5000);
    ASSERT_NE (window, 0u);

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (Windows::requestClose (window));

    // A fault bound, not a speed goal: quitting used to take several seconds here and to hang
    // with longer lists.
    EXPECT_TRUE (app->waitForExit (10000)) << appOutput();
    std::printf ("quitting with 5000 products took %.0f ms\n", juce::Time::getMillisecondCounterHiRes() - closing);
    EXPECT_EQ (app->getExitCode(), 0) << appOutput();
    EXPECT_TRUE (waitFor ([&] { return ::kill (-app->getPid(), 0) != 0; }, 5000)) << "a process of the program";
}

// Window events that Xlib had read into its queue while the program waited for a reply (each
// painted frame does) were handled only once another event reached the connection: while a
// long list was built, a wheel notch took seconds to scroll and a close request longer still.
TEST_F (LongListsFromOutside, AWheelNotchAndACloseRequestAreAnsweredWhileTwentyThousandCardsAreBuilt)
{
    // A fault bound for a debug build on a loaded machine, not the speed goal (a tenth of a
    // second in a release build, which the input latency benchmark measures).
    constexpr int answerLimitMs = 2000;
    constexpr int notches = 5;

    const auto window = signInOwning (20000);
    ASSERT_NE (window, 0u);

    const auto column = columnAcrossMostCards (Windows::screenshot (window));
    ASSERT_TRUE (Windows::movePointerTo (window, { column, 400 }));

    // The pointer's arrival over a card is answered first, so that only the wheel moves the edges.
    auto edges = edgesInColumn (Windows::screenshot (window), column);
    ASSERT_TRUE (waitFor (
        [&]
        {
            auto later = edgesInColumn (Windows::screenshot (window), column);
            return std::exchange (edges, std::move (later)) == edges;
        },
        10000, 300));

    for (int notch = 1; notch <= notches; ++notch)
    {
        const auto before = edgesInColumn (Windows::screenshot (window), column);
        const auto sent = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (Windows::wheelDown());
        EXPECT_TRUE (
            waitFor ([&] { return edgesInColumn (Windows::screenshot (window), column) != before; }, answerLimitMs, 10))
            << "wheel notch " << notch << " of " << notches << " was not answered";
        std::printf ("wheel notch %d answered after %.0f ms\n", notch, juce::Time::getMillisecondCounterHiRes() - sent);
    }

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (Windows::requestClose (window));
    EXPECT_TRUE (waitFor ([&] { return Windows::findVisible (applicationWindowTitle).empty(); }, answerLimitMs))
        << "the window stayed after the close request";
    EXPECT_TRUE (app->waitForExit (10000)) << appOutput();
    std::printf ("quitting with 20000 products took %.0f ms\n", juce::Time::getMillisecondCounterHiRes() - closing);
    EXPECT_EQ (app->getExitCode(), 0) << appOutput();
}
