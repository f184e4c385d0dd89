/*
 * Exercises the colour theme registry: themes are added through a helper, chosen by a name matched
 * ignoring case, read through the current theme, and announced to listeners only when the current
 * theme really changes. The fixture registers two themes. "Bright" sets only the window
 * background, and "Dark" also sets the main label colour, so each test can look up an id that one
 * theme lacks. Each RecordingListener appends its own name to a shared log. The log's size
 * therefore counts notifications, and its order shows the order of the calls. The listener tests
 * also check what happens when a listener is removed during a notification.
 */
#include "tests/support/KitTestHelpers.h"

#include "kit/base/QV_Component.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_GraphicThemes.h"

#include <gtest/gtest.h>

#include <map>

using KitTestHelpers::RecordingListener;

namespace
{
// Two distinct opaque colours, so a lookup shows which theme answered; neither has ARGB 0, which
// the tests read as "no such colour".
const juce::Colour brightBackground { 0xff102030 };
const juce::Colour darkBackground { 0xff405060 };

class GraphicThemesTest : public ::testing::Test
{
protected:
    GraphicThemesTest()
    {
        // The order of these calls matters: the tests take colourThemes[0] as Bright and
        // colourThemes[1] as Dark.
        KitTestHelpers::addTheme (themes, "Bright", { { QV_ColourIds::windowBackgroundColour, brightBackground } });
        KitTestHelpers::addTheme (themes, "Dark", { { QV_ColourIds::windowBackgroundColour, darkBackground },
                                                    { QV_ColourIds::labelMainColour, juce::Colours::white } });
    }

    QV_GraphicThemes themes;
    // Shared by the fixture's RecordingListeners, which append their names to it when notified.
    juce::StringArray log;
};
} // namespace

//==============================================================================
TEST (ColourTheme, KeepsTheFirstColourOfAnIdIgnoringCase)
{
    QV_ColourTheme theme ("Bright");
    // The second id differs from the first only in case, so it counts as a duplicate: the first
    // colour is kept and the entry keeps its place ahead of "labelErrorColour".
    theme.addColour ("labelMainColour", juce::Colours::red);
    theme.addColour ("LABELMAINCOLOUR", juce::Colours::blue);
    theme.addColour ("labelErrorColour", juce::Colours::green);

    ASSERT_EQ (theme.colours.size(), 2u);
    EXPECT_EQ (theme.colours[0].first, "labelMainColour");
    EXPECT_EQ (theme.colours[1].first, "labelErrorColour");
    EXPECT_EQ (theme.getColourById ("labelmaincolour"), juce::Colours::red);
    // An id the theme lacks yields a colour with ARGB 0 rather than failing.
    EXPECT_EQ (theme.getColourById ("windowOutlineColour").getARGB(), 0u);
}

TEST (ColourIds, EachValueIsItsOwnName)
{
    // Each id is a string equal to its own name, so a plain string such as
    // "WINDOWBACKGROUNDCOLOUR" finds the same entry.
    EXPECT_EQ (QV_ColourIds::windowBackgroundColour, "windowBackgroundColour");
    EXPECT_EQ (QV_ColourIds::toggleButtonOutlineColour, "toggleButtonOutlineColour");
    EXPECT_EQ (QV_ColourIds::scrollbarsBackgroundColour, "scrollbarsBackgroundColour");
}

//==============================================================================
TEST_F (GraphicThemesTest, StartsWithoutThemeOrTranslationsAtZoomOneAndNoOutline)
{
    // A local registry is used because the fixture's registry already holds two themes.
    QV_GraphicThemes fresh;
    EXPECT_EQ (fresh.currentColourTheme, nullptr);
    EXPECT_TRUE (fresh.colourThemes.isEmpty());
    EXPECT_EQ (fresh.zoom, 1.0f);
    EXPECT_FALSE (fresh.focusOutline);
    EXPECT_TRUE (fresh.listeners.isEmpty());
    // With no current theme, every lookup gives ARGB 0.
    EXPECT_EQ (fresh.getColourById (QV_ColourIds::windowBackgroundColour).getARGB(), 0u);
}

TEST_F (GraphicThemesTest, SelectsThemesIgnoringCaseAndIgnoresReselection)
{
    RecordingListener listener ("listener", log);
    themes.addListener (&listener);

    // "bright" selects the theme registered as "Bright", and the listener receives both the
    // registry and the newly chosen theme.
    themes.setCurrentColourTheme ("bright");
    ASSERT_EQ (themes.currentColourTheme, themes.colourThemes[0]);
    EXPECT_EQ (listener.lastRegistry, &themes);
    EXPECT_EQ (listener.lastTheme, themes.colourThemes[0]);

    // Selecting the current theme again under another spelling is no change, so the log stays at
    // one entry after these two calls.
    themes.setCurrentColourTheme ("BRIGHT");
    themes.setCurrentColourTheme ("Bright");
    EXPECT_EQ (log.size(), 1);

    themes.setCurrentColourTheme ("dArK");
    EXPECT_EQ (themes.currentColourTheme, themes.colourThemes[1]);
    EXPECT_EQ (listener.lastTheme, themes.colourThemes[1]);
    EXPECT_EQ (log.size(), 2);

    themes.removeListener (&listener);
}

TEST_F (GraphicThemesTest, LooksColoursUpInTheCurrentThemeIgnoringCase)
{
    themes.setCurrentColourTheme ("Dark");

    EXPECT_EQ (themes.getColourById (QV_ColourIds::windowBackgroundColour), darkBackground);
    EXPECT_EQ (themes.getColourById ("WINDOWBACKGROUNDCOLOUR"), darkBackground);
    EXPECT_EQ (themes.getColourById (QV_ColourIds::labelMainColour), juce::Colours::white);
    // No theme defines labelErrorColour, so it reads as ARGB 0.
    EXPECT_EQ (themes.getColourById (QV_ColourIds::labelErrorColour).getARGB(), 0u);

    themes.setCurrentColourTheme ("Bright");
    EXPECT_EQ (themes.getColourById ("WindowBackgroundColour"), brightBackground);
    // Bright has no labelMainColour, so Dark's white is not carried over after the switch.
    EXPECT_EQ (themes.getColourById (QV_ColourIds::labelMainColour).getARGB(), 0u);
}

TEST_F (GraphicThemesTest, AnUnknownNameLeavesNoCurrentThemeAndTellsNobody)
{
    themes.setCurrentColourTheme ("Dark");

    RecordingListener listener ("listener", log);
    themes.addListener (&listener);

    // An unknown name clears the current theme to nullptr, and this step notifies no listener even
    // though Dark was current before it.
    themes.setCurrentColourTheme ("Sepia");

    EXPECT_EQ (themes.currentColourTheme, nullptr);
    EXPECT_TRUE (log.isEmpty());

    // With no current theme, every id reads as ARGB 0, including ids that both themes define.
    for (const auto& id : { QV_ColourIds::windowBackgroundColour, QV_ColourIds::labelMainColour })
        EXPECT_EQ (themes.getColourById (id).getARGB(), 0u) << id;

    // Back to a theme from no theme is a change again.
    themes.setCurrentColourTheme ("Dark");
    EXPECT_EQ (log, juce::StringArray ("listener"));

    themes.removeListener (&listener);
}

TEST (GraphicThemes, SelectingWithoutRegisteredThemesLeavesNoCurrentTheme)
{
    QV_GraphicThemes themes;
    juce::StringArray log;
    RecordingListener listener ("listener", log);
    themes.addListener (&listener);

    // Without registered themes, every name is unknown, so the theme stays nullptr and no listener
    // is told.
    themes.setCurrentColourTheme ("Bright");

    EXPECT_EQ (themes.currentColourTheme, nullptr);
    EXPECT_TRUE (log.isEmpty());
    themes.removeListener (&listener);
}

//==============================================================================
TEST_F (GraphicThemesTest, TellsTheMostRecentlyAddedListenerFirst)
{
    // These are added in the order first, second, third, and are expected to be called in reverse.
    RecordingListener first ("first", log), second ("second", log), third ("third", log);

    for (auto* listener : { &first, &second, &third })
        themes.addListener (listener);

    themes.setCurrentColourTheme ("Dark");

    EXPECT_EQ (log, juce::StringArray ({ "third", "second", "first" }));
}

// Each case names a listener that, when called, removes the listed listeners. Removed listeners
// not yet called must be skipped, and listeners already called stay in the log. For example, in
// "removes one not called yet", third runs first and removes first, then second runs, and first is
// skipped: the log is {third, second} and two listeners remain.
TEST_F (GraphicThemesTest, ListenersRemovedDuringTheCallAreSkippedAndNobodyIsCalledTwice)
{
    struct Case
    {
        const char* description;
        const char* remover;
        std::vector<const char*> removed;
        juce::StringArray expectedCalls;
    };

    const std::vector<Case> cases {
        { "removes itself", "second", { "second" }, { "third", "second", "first" } },
        { "the last one called removes itself", "first", { "first" }, { "third", "second", "first" } },
        { "removes one not called yet", "third", { "first" }, { "third", "second" } },
        { "removes itself and one not called yet", "third", { "third", "second" }, { "third", "first" } },
        { "removes one already called", "first", { "third" }, { "third", "second", "first" } },
    };

    for (const auto& c : cases)
    {
        // A fresh registry and fresh listeners for each case, so removals in one case cannot
        // affect the next.
        QV_GraphicThemes registry;
        KitTestHelpers::addTheme (registry, "Bright", {});
        juce::StringArray calls;
        RecordingListener first ("first", calls), second ("second", calls), third ("third", calls);
        std::map<juce::String, RecordingListener*> byName { { "first", &first }, { "second", &second }, { "third", &third } };

        for (auto* listener : { &first, &second, &third })
            registry.addListener (listener);

        // The handler captures c, byName and registry by reference; it only runs inside
        // setCurrentColourTheme in this same iteration, while all three are still alive.
        byName[c.remover]->onChange = [&]
        {
            for (const auto* name : c.removed)
                registry.removeListener (byName[name]);

            // The handler clears itself, so the remover does no further removing if it is called
            // again.
            byName[c.remover]->onChange = nullptr;
        };

        registry.setCurrentColourTheme ("Bright");

        EXPECT_EQ (calls, c.expectedCalls) << c.description;
        // Each name in removed is a distinct registered listener, so exactly that many leave the
        // count of three.
        EXPECT_EQ (registry.listeners.size(), 3 - (int) c.removed.size()) << c.description;
    }
}

TEST_F (GraphicThemesTest, AddingAListenerTwiceRegistersItOnce)
{
    RecordingListener listener ("listener", log);
    themes.addListener (&listener);
    // The second add is ignored, so one call to removeListener leaves the list empty and the next
    // theme change reaches nobody.
    themes.addListener (&listener);

    themes.setCurrentColourTheme ("Dark");
    EXPECT_EQ (log.size(), 1);

    themes.removeListener (&listener);
    themes.setCurrentColourTheme ("Bright");
    EXPECT_EQ (log.size(), 1);
    EXPECT_TRUE (themes.listeners.isEmpty());
}

TEST_F (GraphicThemesTest, RemovingAListenerThatIsNotThereChangesNothing)
{
    RecordingListener listener ("listener", log), stranger ("stranger", log);
    themes.addListener (&listener);
    // Removing a listener that was never added leaves the registered one in place and still
    // notified.
    themes.removeListener (&stranger);

    themes.setCurrentColourTheme ("Dark");
    EXPECT_EQ (log, juce::StringArray ("listener"));
    themes.removeListener (&listener);
}
