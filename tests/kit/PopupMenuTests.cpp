/*
 * Tests of QV_PopupMenu, built by the fixture below as a four-row menu inside a themed window and
 * driven through a simulated mouse. The hook and the row actions all append to one string log, so
 * a test can check from the log which of them ran and in what order. The tests cover the vertical
 * layout at two row heights and how a row is built from an icon square and a label. They also
 * cover clicks and the Return key, the faded row that has no action, the hover and press overlays
 * on both themes, colour following on theme changes, and how separators are treated.
 */
#include "kit/themes/QV_ColourIds.h"
#include "kit/dialogs/QV_PopupMenu.h"
#include "kit/images/QV_RectangleComponent.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/KitTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace DialogTestSupport;
using ListPanelTestSupport::coloursMatch;
using ListPanelTestSupport::MouseDriver;
using juce::Rectangle;

/** A menu of four rows in a window: "Open" (action), a separator, "Uninstall" (coloured,
    action) and "Inert" (no action), with a hook and actions that write into one log. */
class PopupMenu : public ::testing::Test
{
protected:
    // Rows get their bounds only after a layout pass, so the menu is sized and its pending layout
    // flushed here; without that, item bounds and mouse positions in the tests would be empty.
    PopupMenu()
    {
        menu.addItem ("Open", nullptr, [this] { log.add ("action Open"); });
        menu.addSeparator();
        menu.addColouredItem ("Uninstall", nullptr, uninstallColour, [this] { log.add ("action Uninstall"); });
        menu.addItem ("Inert", nullptr, {});
        // Checks that every hook call gets the menu's own list, then logs the clicked row's
        // component name, which is "Menu Item" for every row rather than its label.
        menu.onItemClicked = [this] (QV_ListPanel& list, QV_ListPanel::Item& item)
        {
            EXPECT_EQ (&list, &menu.list);
            log.add ("hook " + item.content->getTitle());
        };

        desktop.window.addAndMakeVisible (menu);
        menu.setBounds (0, 0, 250, 300);
        menu.list.flushPendingLayout();
    }

    QV_ListPanel::Item& item (int row) { return *menu.list.items[row]; }
    // Row contents are stored as base components; the cast has no null check, so it is only meant
    // for rows 0, 2 and 3, since row 1 is the separator.
    QV_PopupMenuItem& row (int index) { return *dynamic_cast<QV_PopupMenuItem*> (item (index).content); }

    void click (int index)
    {
        // Waiting past the double-click interval keeps two clicks in a row from being taken as one
        // double click.
        mouse.waitPastDoubleClick();
        mouse.click (mouse.centreOf (item (index)));
    }

    const juce::Colour uninstallColour { 0xffe85154 };
    ThemedDesktop desktop { 400, 400 };
    MouseDriver mouse { desktop.window };
    QV_PopupMenu menu { desktop.themes };
    juce::StringArray log;
};

//==============================================================================
TEST_F (PopupMenu, StacksRowsOfTheRowHeightAndOnePixelSeparatorsWithMarginsOfEight)
{
    struct Case
    {
        float rowHeight;
        Rectangle<int> open, separator, uninstall, inert;
        float extent;
    };

    // Worked case at height 25: Open spans 8..33, the 1-pixel separator sits at 49 (16 below),
    // Uninstall at 66, Inert at 107, and the extent is 107 + 25 + the bottom margin of 8, giving
    // 140. The width 234 is 250 less two margins of 8.
    const Case cases[] = {
        { 25.0f, { 8, 8, 234, 25 }, { 8, 49, 234, 1 }, { 8, 66, 234, 25 }, { 8, 107, 234, 25 }, 140.0f },
        { 40.0f, { 8, 8, 234, 40 }, { 8, 64, 234, 1 }, { 8, 81, 234, 40 }, { 8, 137, 234, 40 }, 185.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rowHeight);
        menu.setRowHeight (c.rowHeight);

        EXPECT_EQ (ListPanelTestSupport::boundsOfItems (menu.list),
                   (juce::Array<Rectangle<int>> { c.open, c.separator, c.uninstall, c.inert }));
        // The extent is the total height the layout needs, bottom margin included, not the height
        // of the list.
        EXPECT_EQ (menu.list.computeLayout (menu.list.getLocalBounds().toFloat(), false), c.extent);
    }

    EXPECT_EQ (menu.getName(), "Popup Menu");
    EXPECT_EQ (menu.list.getBounds(), menu.getLocalBounds());
    // There is one callback slot per list item, separator included, so indices line up with rows.
    EXPECT_EQ (menu.callbacks.size(), (size_t) menu.list.items.size());
}

TEST_F (PopupMenu, ARowIsAnIconSquareBesideItsLabel)
{
    auto& open = row (0);
    // Row bounds are relative to the list item: the square icon is as wide as the row is tall
    // (25), and the label takes the other 234 − 25 = 209 pixels.
    ASSERT_EQ (open.getBounds(), Rectangle<int> (0, 0, 234, 25));
    EXPECT_EQ (open.icon.getBounds(), Rectangle<int> (0, 0, 25, 25));
    EXPECT_EQ (open.label.getBounds(), Rectangle<int> (25, 0, 209, 25));

    EXPECT_EQ (open.getName(), "Menu Item");
    EXPECT_EQ (open.label.getName(), "Item Label");
    EXPECT_EQ (open.label.getText(), "Open");
    EXPECT_EQ (open.label.getFont().getHeight(), 20.0f);
    EXPECT_EQ (open.getDescription(), "Open");
    EXPECT_TRUE (open.getWantsKeyboardFocus());
    EXPECT_FALSE (open.label.isAccessible());
    EXPECT_FALSE (open.icon.isAccessible());
    bool takesClicks = true, childrenTakeClicks = true;
    open.getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    // The row lets presses pass through, so mouse handling belongs to the list item that holds it.
    EXPECT_FALSE (takesClicks || childrenTakeClicks) << "presses belong to the list item";

    ASSERT_NE (open.getAccessibilityHandler(), nullptr);
    EXPECT_EQ (open.getAccessibilityHandler()->getRole(), juce::AccessibilityRole::button);
}

TEST_F (PopupMenu, AClickRunsTheHookThenTheRowsAction)
{
    click (0);
    click (2);

    // Each click logs the hook before the action, and the hook's entry is the same for both rows.
    EXPECT_EQ (log, juce::StringArray ({ "hook Menu Item", "action Open", "hook Menu Item", "action Uninstall" }));
}

TEST_F (PopupMenu, ARowWithoutActionIsFadedAndRunsNothingNotEvenTheHook)
{
    // The alpha is compared with a tolerance, since an alpha of 0.3 need not come back exactly
    // after it is stored.
    EXPECT_NEAR (row (3).getAlpha(), 0.3f, 0.005f);
    EXPECT_EQ (row (0).getAlpha(), 1.0f);

    click (3);
    click (1); // the separator

    EXPECT_TRUE (log.isEmpty()) << log.joinIntoString (", ");
}

TEST_F (PopupMenu, ReturnOnTheFocusedRowChoosesIt)
{
    row (2).grabKeyboardFocus();
    // Keyboard focus needs a display that grants it, so the test stops here rather than failing on
    // the key checks below.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return row (2).hasKeyboardFocus (false); }, 2000))
        << "the test display gives no keyboard focus";

    // Return on a row without focus and Space on the focused row are both rejected, and neither
    // writes to the log.
    EXPECT_FALSE (row (0).keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "an unfocused row";
    EXPECT_FALSE (row (2).keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (log.isEmpty());

    EXPECT_TRUE (row (2).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (log, juce::StringArray ("hook Menu Item", "action Uninstall"));

    log.clear();
    row (3).grabKeyboardFocus();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return row (3).hasKeyboardFocus (false); }, 2000));
    EXPECT_TRUE (row (3).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (log.isEmpty()) << "a row without action does nothing";
}

TEST_F (PopupMenu, TheRowUnderTheMouseIsDarkenedOnABrightThemeAndLightenedOnADarkOne)
{
    struct Case
    {
        juce::String theme;
        juce::Colour base;
    };

    for (const auto& c : { Case { QV_ColourThemeIds::bright, juce::Colours::black },
                           Case { QV_ColourThemeIds::dark, juce::Colours::white } })
    {
        SCOPED_TRACE (c.theme);
        desktop.selectTheme (c.theme);
        // With the hook cleared, the click that the press and release below complete on row 0
        // leaves no hook entry.
        menu.onItemClicked = nullptr;

        // The icon square of a row without icon shows only the overlay.
        const auto overlayOf = [this] (int index) { return KitTestHelpers::render (row (index)).getPixelAt (5, 12); };

        mouse.waitPastDoubleClick();
        mouse.moveTo (mouse.centreOf (item (0)));
        // Hovering gives the theme's base colour at alpha 0x1a; pressing raises it to 0x4c, and
        // moving away at (300, 350), outside the 250 by 300 menu, clears it.
        EXPECT_TRUE (coloursMatch (overlayOf (0), c.base.withAlpha ((juce::uint8) 0x1a)));
        EXPECT_EQ (overlayOf (2).getAlpha(), 0) << "rows away from the mouse have no overlay";

        mouse.press (mouse.centreOf (item (0)));
        EXPECT_TRUE (coloursMatch (overlayOf (0), c.base.withAlpha ((juce::uint8) 0x4c)));
        mouse.release (mouse.centreOf (item (0)));

        mouse.moveTo ({ 300.0f, 350.0f });
        EXPECT_EQ (overlayOf (0).getAlpha(), 0);
    }
}

TEST_F (PopupMenu, ColouredRowsKeepTheirColourWhilePlainRowsFollowTheTheme)
{
    EXPECT_EQ (row (0).label.findColour (juce::Label::textColourId), brightLabel);
    // A coloured row keeps the colour it was given and does not take the theme's label colour.
    EXPECT_EQ (row (2).label.findColour (juce::Label::textColourId), uninstallColour);

    desktop.selectTheme (QV_ColourThemeIds::dark);

    EXPECT_EQ (row (0).getItemColour(), darkLabel);
    EXPECT_EQ (row (0).label.findColour (juce::Label::textColourId), darkLabel);
    EXPECT_EQ (row (2).getItemColour(), uninstallColour);
    EXPECT_EQ (row (2).label.findColour (juce::Label::textColourId), uninstallColour);
}

TEST_F (PopupMenu, SeparatorsTakeTheOutlineColourOnceAndAreHiddenFromAccessibility)
{
    auto* separator = dynamic_cast<QV_RectangleComponent*> (item (1).content);
    ASSERT_NE (separator, nullptr);

    desktop.selectTheme (QV_ColourThemeIds::dark);

    // The separator's colour is taken when it is added, while the Bright theme is active, so after
    // the switch to Dark its pixel still matches the Bright colour and the background around it
    // does not.
    const auto image = KitTestHelpers::render (menu);
    const auto centre = item (1).getBounds().getCentre();
    EXPECT_TRUE (coloursMatch (image.getPixelAt (centre.x, centre.y), brightLabel))
        << "the Bright outline colour, read when the separator was added";
    EXPECT_TRUE (coloursMatch (image.getPixelAt (2, 2), darkBackground)) << "the menu's own background follows";

    EXPECT_FALSE (separator->isAccessible());
    EXPECT_FALSE (separator->getWantsKeyboardFocus());
    // The separator's callback slot is empty, which is why clicking it logs nothing.
    EXPECT_FALSE (menu.callbacks[1]);
}
} // namespace
