/*
 * Checks the colour themes the look and feel registers: a Bright and a Dark theme, each holding
 * the same 21 keyed colours in a fixed order. paletteTable holds the expected order and values for
 * both themes. The tests check each theme's stored colours by index, and check that selecting a
 * theme sets both the theme lookup and the look and feel's colour table to that theme's values.
 * Further tests cover the colour table's ids, adding a theme whose name is already taken (ignoring
 * case), and the scrollbar width.
 */
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

namespace
{
struct PaletteRow
{
    // Refers to the string constants in QV_ColourIds instead of copying them; the static table
    // below holds on to these references.
    const juce::String& key;
    int tableId; // 0 where the look-and-feel's table has no entry
    juce::uint32 bright;
    juce::uint32 dark;
};

/** The 21 colours of each theme, in the order the themes hold them. */
const std::vector<PaletteRow>& paletteTable()
{
    using L = QV_LookAndFeel;
    namespace K = QV_ColourIds;

    // Built once and kept. Row order matters, because themes are compared by index.
    // labelSecondaryColour is the only row with no table id.
    static const std::vector<PaletteRow> rows {
        { K::windowBackgroundColour, L::windowBackgroundColourId, 0xffffffff, 0xff232931 },
        { K::windowOutlineColour, L::windowOutlineColourId, 0xffbcbcbc, 0xff393e46 },
        { K::textButtonBackgroundColour, L::textButtonBackgroundColourId, 0xff1fbdd2, 0xff1fd28e },
        { K::textButtonTextColour, L::textButtonTextColourId, 0xffffffff, 0xff232931 },
        { K::toggleButtonOutlineColour, L::toggleButtonOutlineColourId, 0x8018202d, 0x80eeeeee },
        { K::toggleButtonOnBackgroundColour, L::toggleButtonOnBackgroundColourId, 0xff18202d, 0xffeeeeee },
        { K::toggleButtonOffBackgroundColour, L::toggleButtonOffBackgroundColourId, 0x00000000, 0x00000000 },
        { K::toggleButtonOnTextColour, L::toggleButtonOnTextColourId, 0xffffffff, 0xff232931 },
        { K::toggleButtonOffTextColour, L::toggleButtonOffTextColourId, 0xff18202d, 0xffeeeeee },
        { K::hyperLinkButtonTextColour, L::hyperLinkButtonTextColourId, 0xff18202d, 0xffeeeeee },
        { K::textEditorBackgroundColour, L::textEditorBackgroundColourId, 0xffececec, 0xff18202d },
        { K::textEditorOutlineColour, L::textEditorOutlineColourId, 0x00000000, 0x00000000 },
        { K::textEditorTextColour, L::textEditorTextColourId, 0xff18202d, 0xffeeeeee },
        { K::textEditorEmptyTextColour, L::textEditorEmptyTextColourId, 0xffbcbcbc, 0xff393e46 },
        { K::labelMainColour, L::labelMainColourId, 0xff18202d, 0xffeeeeee },
        { K::labelSecondaryColour, 0, 0x8018202d, 0x80eeeeee },
        { K::labelErrorColour, L::labelErrorColourId, 0xffe85154, 0xffe85154 },
        { K::calloutBoxBackgroundColour, L::calloutBoxBackgroundColourId, 0xffffffff, 0xff232931 },
        { K::calloutBoxOutlineColour, L::calloutBoxOutlineColourId, 0xff18202d, 0xffeeeeee },
        { K::scrollbarsThumbColour, L::scrollbarsThumbColourId, 0xff1fbdd2, 0xff1fd28e },
        { K::scrollbarsBackgroundColour, L::scrollbarsBackgroundColourId, 0x00ffffff, 0x00232931 },
    };

    return rows;
}

// Pads to eight upper-case digits, so a failure message shows the full ARGB: zero prints as
// 00000000, not 0.
juce::String hex (juce::uint32 argb)
{
    return juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8).toUpperCase();
}

// ThemedContext supplies the themes and lookAndFeel members the tests use.
class PalettesTest : public ::testing::Test,
                     protected ThemedContext
{
};
} // namespace

//==============================================================================
TEST_F (PalettesTest, RegistersBrightThenDarkAndSelectsBright)
{
    ASSERT_EQ (themes.colourThemes.size(), 2);
    EXPECT_EQ (themes.colourThemes[0]->name, "Bright");
    EXPECT_EQ (themes.colourThemes[1]->name, "Dark");
    EXPECT_EQ (themes.currentColourTheme, themes.colourThemes[0]);
    EXPECT_EQ (themes.listeners.size(), 1);
}

TEST_F (PalettesTest, EachThemeHoldsTheTwentyOneColoursInOrder)
{
    for (auto* theme : themes.colourThemes)
    {
        // Any theme not named dark is checked against the bright column.
        const bool isDark = theme->name == QV_ColourThemeIds::dark;
        ASSERT_EQ (theme->colours.size(), paletteTable().size());

        for (size_t i = 0; i < paletteTable().size(); ++i)
        {
            const auto& row = paletteTable()[i];
            // Numbers the colours from 1 in failure messages.
            EXPECT_EQ (theme->colours[i].first, row.key) << theme->name << " #" << i + 1;
            EXPECT_EQ (hex (theme->colours[i].second.getARGB()), hex (isDark ? row.dark : row.bright))
                << theme->name << " " << row.key;
        }
    }
}

TEST_F (PalettesTest, TheColourTableFollowsTheSelectedTheme)
{
    // Goes dark, bright, dark so the switch is checked in both directions and back again.
    for (const auto& themeName : { QV_ColourThemeIds::dark, QV_ColourThemeIds::bright, QV_ColourThemeIds::dark })
    {
        themes.setCurrentColourTheme (themeName);
        const bool isDark = themeName == QV_ColourThemeIds::dark;

        for (const auto& row : paletteTable())
        {
            const auto expected = hex (isDark ? row.dark : row.bright);
            EXPECT_EQ (hex (themes.getColourById (row.key).getARGB()), expected) << themeName << " " << row.key;

            // Rows with table id 0 are checked only through the theme lookup.
            if (row.tableId != 0)
            {
                ASSERT_TRUE (lookAndFeel.isColourSpecified (row.tableId)) << row.key;
                EXPECT_EQ (hex (lookAndFeel.findColour (row.tableId).getARGB()), expected) << themeName << " " << row.key;
            }
        }
    }
}

// These three values fit consecutive ids in table order with labelSecondaryColour skipped:
// labelErrorColour is the sixteenth row with an id, so 0x10000000 + 15 = 0x1000000f, and the last
// of the twenty is 0x10000013.
TEST_F (PalettesTest, ColourTableIdsCountFromHexTenMillion)
{
    EXPECT_EQ (QV_LookAndFeel::windowBackgroundColourId, 0x10000000);
    EXPECT_EQ (QV_LookAndFeel::labelErrorColourId, 0x1000000f);
    EXPECT_EQ (QV_LookAndFeel::scrollbarsBackgroundColourId, 0x10000013);
}

TEST_F (PalettesTest, AddingAThemeNameTwiceIgnoringCaseKeepsTheFirst)
{
    // "bright" and "DARK" match the existing names ignoring case, so no theme is added and Bright
    // keeps its white background.
    lookAndFeel.addTheme ("bright");
    lookAndFeel.addTheme ("DARK");
    ASSERT_EQ (themes.colourThemes.size(), 2);
    EXPECT_EQ (themes.colourThemes[0]->getColourById (QV_ColourIds::windowBackgroundColour).getARGB(), 0xffffffffu);

    // The palette last loaded is the dark one, so a new theme is built from it.
    lookAndFeel.addTheme ("Night");
    ASSERT_EQ (themes.colourThemes.size(), 3);
    EXPECT_EQ (themes.colourThemes[2]->getColourById (QV_ColourIds::windowBackgroundColour).getARGB(), 0xff232931u);
    EXPECT_EQ (themes.currentColourTheme, themes.colourThemes[0]);
}

TEST_F (PalettesTest, ScrollbarsAreFourPixelsWide)
{
    EXPECT_EQ (lookAndFeel.getDefaultScrollbarWidth(), 4);
}
