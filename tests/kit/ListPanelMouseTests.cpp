/*
 * Tests how the list panel turns mouse presses on its items into click, selection and double-click
 * reports, and how it highlights pressed items. A fixture puts three cards in a window, with two
 * recording listeners and the click function all writing into one log, so the order of reports can
 * be compared as strings. Before a single click, the mouse helper waits past the double-click
 * time, so each click stands alone unless a test clicks twice at once. Later tests check that a
 * listener deleting the items stops further reports and that a pending highlight clear never
 * reaches a deleted item.
 */
#include "CardListInWindow.h"

#include "kit/lists/QV_ListPanel.h"
#include "tests/support/ListPanelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>


namespace
{
using namespace ListPanelTestSupport;

// Three cards A, B, C, 100 high, in a list that fills the left part of a window, with two
// listeners and the click function recording into one log.
class ListPanelMouse : public ::testing::Test,
                       protected CardListInWindow
{
protected:
    ListPanelMouse() : CardListInWindow (400, 100, { "A", "B", "C" })
    {
        // first is added before second, so newest-first order puts second's entries ahead of
        // first's in the log.
        list.addListener (&first);
        list.addListener (&second);
        list.onItemClicked = [this] (QV_ListPanel&, QV_ListPanel::Item& item)
        { log.add ("onItemClicked " + item.content->getName()); };
    }

    QV_ListPanel::Item& item (int index) { return *list.items[index]; }
    Card& card (int index) { return static_cast<Card&> (*list.items[index]->content); }
    juce::Point<float> centreOf (int index) { return mouse.centreOf (item (index)); }

    void clickItem (int index)
    {
        // Waiting past the double-click time keeps this click from pairing with an earlier one.
        mouse.waitPastDoubleClick();
        mouse.click (centreOf (index));
    }

    juce::StringArray log;
    RecordingListener first { "first", log };
    RecordingListener second { "second", log };
};

//==============================================================================
struct ReleaseCase
{
    juce::Point<float> offset;
    bool isClick;
};

TEST_F (ListPanelMouse, AReleaseWithinNineteenPixelsOfThePressIsAClick)
{
    // The distance is rounded: 19.1 counts as 19, 19.8 as 20.
    const ReleaseCase cases[] = {
        { { 0, 0 }, true },    { { 19, 0 }, true },   { { 0, -19 }, true },  { { 13, 14 }, true },
        { { 14, 14 }, false }, { { 20, 0 }, false },  { { 0, 25 }, false },
    };

    // (13, 14) lies sqrt(365), about 19.1, from the press and is a click; (14, 14) lies sqrt(392),
    // about 19.8, which rounds to 20 and is not a click.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset.toString());
        log.clear();
        mouse.waitPastDoubleClick();
        mouse.press (centreOf (1));
        mouse.moveTo (centreOf (1) + c.offset);
        mouse.release (centreOf (1) + c.offset);

        if (c.isClick)
            EXPECT_EQ (log, juce::StringArray ("second clicked B", "first clicked B", "onItemClicked B"));
        else
            EXPECT_TRUE (log.isEmpty()) << log.joinIntoString (", ");
    }
}

TEST_F (ListPanelMouse, WithSelectionOffClicksReachTheListenersNewestFirstThenTheClickFunction)
{
    clickItem (0);
    clickItem (2);

    EXPECT_EQ (log, juce::StringArray ({ "second clicked A", "first clicked A", "onItemClicked A", "second clicked C",
                                         "first clicked C", "onItemClicked C" }));
    EXPECT_EQ (list.selectedItem.get(), nullptr);
    EXPECT_TRUE (card (0).selectionCalls.isEmpty());
}

TEST_F (ListPanelMouse, WithSelectionOnAClickSelectsTellsTheContentsAndReportsBeforeTheClick)
{
    // Selection is off by default; once it is switched on, a click selects first and reports the
    // selection before the click.
    list.selectionEnabled = true;

    clickItem (0);
    EXPECT_EQ (list.selectedItem.get(), &item (0));
    EXPECT_EQ (log, juce::StringArray ({ "second selected A", "first selected A", "second clicked A", "first clicked A",
                                         "onItemClicked A" }));

    log.clear();
    clickItem (1);
    EXPECT_EQ (list.selectedItem.get(), &item (1));
    // Card A is told it is selected, then told it is unselected when B takes the selection.
    EXPECT_EQ (card (0).selectionCalls, juce::Array<bool> (true, false));
    EXPECT_EQ (card (1).selectionCalls, juce::Array<bool> (true));
    EXPECT_EQ (log[0], "second selected B");

    log.clear();
    clickItem (1);
    EXPECT_EQ (log, juce::StringArray ("second clicked B", "first clicked B", "onItemClicked B"))
        << "clicking the selected item again selects nothing";
    EXPECT_EQ (card (1).selectionCalls.size(), 1);
}

TEST_F (ListPanelMouse, ANonSelectableItemIsClickedButNeverSelected)
{
    list.selectionEnabled = true;
    list.insertItem (new Card ("D"), true, -1, false, true);
    // The list grows to 400 high so that the fourth card lies inside it and can be clicked.
    list.setSize (300, 400);

    clickItem (3);
    EXPECT_EQ (list.selectedItem.get(), nullptr);
    EXPECT_EQ (log, juce::StringArray ("second clicked D", "first clicked D", "onItemClicked D"));
}

TEST_F (ListPanelMouse, TheSelectedItemIsFilledWithItsHighlightColour)
{
    list.selectionEnabled = true;

    for (auto* i : list.items)
        i->highlightColour = juce::Colours::red;

    // (150, 150) lies in card B, rows 100 to 200, where nothing is painted before any selection.
    EXPECT_EQ (pixelAt (list, 150, 150), juce::Colours::transparentBlack);
    clickItem (1);
    EXPECT_EQ (pixelAt (list, 150, 150), juce::Colours::red);
    EXPECT_EQ (pixelAt (list, 150, 50), juce::Colours::transparentBlack);
}

TEST_F (ListPanelMouse, OnlyPressesOnTheEnabledItemItselfAreReported)
{
    // A content that takes clicks keeps them; a child whose events are relayed to the item is
    // not the item itself; a disabled item or list reports nothing.
    list.clearAllItems (false, false);
    list.insertItem (new Card ("buttons", true), true, -1, true, false);
    list.insertItem (new Card ("relayed", true), true, -1, true, false);
    list.insertItem (new Card ("disabled"), true, -1, true, true);
    list.flushPendingLayout();
    list.highlightOnPress = true;
    // The relayed card's events now also reach its item, yet a press on that child is still not a
    // press on the item itself.
    list.items[1]->content->addMouseListener (list.items[1], false);
    list.items[2]->setEnabled (false);

    for (int index = 0; index < 3; ++index)
    {
        clickItem (index);
        // A second click straight away also makes a double click, which these items must not
        // report either.
        mouse.click (centreOf (index));
        EXPECT_FALSE (item (index).highlighted) << index;
    }

    // A disabled list keeps even its enabled items silent.
    list.setEnabled (false);
    list.items[2]->setEnabled (true);
    clickItem (2);

    EXPECT_TRUE (log.isEmpty()) << log.joinIntoString (", ");
}

TEST_F (ListPanelMouse, ADoubleClickReachesEveryListener)
{
    clickItem (2);
    // Clicking again at once, within the double-click time, turns the second press into a double
    // click.
    mouse.click (centreOf (2));
    EXPECT_TRUE (log.contains ("second double C"));
    EXPECT_EQ (log.indexOf ("second double C") + 1, log.indexOf ("first double C"));

    log.clear();
    clickItem (2);
    clickItem (2);
    EXPECT_FALSE (log.contains ("first double C")) << "two clicks far apart in time";
}

TEST_F (ListPanelMouse, AListenerThatDeletesTheClickedItemStopsTheRest)
{
    // second is told before first, so clearing every item here leaves first and the click function
    // nothing to report.
    second.onClicked = [] (QV_ListPanel& l, QV_ListPanel::Item&) { l.clearAllItems (false, false); };

    clickItem (1);
    EXPECT_EQ (log, juce::StringArray ("second clicked B"));
    EXPECT_TRUE (list.items.isEmpty());
}

//==============================================================================
TEST_F (ListPanelMouse, APressHighlightsTheItemOnlyWhenSwitchedOnAndClearsItself)
{
    for (auto* i : list.items)
        i->highlightColour = juce::Colours::red;

    mouse.press (centreOf (0));
    mouse.release (centreOf (0));
    EXPECT_FALSE (item (0).highlighted) << "off by default";

    list.highlightOnPress = true;
    mouse.waitPastDoubleClick();
    mouse.press (centreOf (0));
    EXPECT_TRUE (item (0).highlighted);
    EXPECT_EQ (pixelAt (list, 150, 50), juce::Colours::red);
    // The press leaves a handle to the clear it scheduled; after the release, the clear runs
    // through the message loop and the handle is dropped.
    EXPECT_NE (item (0).pendingHighlightClear.get(), nullptr);
    mouse.release (centreOf (0));

    EXPECT_TRUE (TestSupport::pumpUntil ([this] { return ! item (0).highlighted; }));
    EXPECT_EQ (pixelAt (list, 150, 50), juce::Colours::transparentBlack);
    EXPECT_EQ (item (0).pendingHighlightClear.get(), nullptr);
}

TEST_F (ListPanelMouse, AHighlightClearNeverReachesADestroyedItem)
{
    list.highlightOnPress = true;

    // The second press replaces the item's handle: the first clear is no longer tracked.
    for (int press = 0; press < 2; ++press)
    {
        mouse.waitPastDoubleClick();
        mouse.click (centreOf (1));
    }

    ASSERT_TRUE (item (1).highlighted);
    list.clearAllItems (false, false);

    // New items of the same size take the freed memory; a clear that reached the destroyed
    // item would clear one of their flags.
    addCards (list, { "E", "F", "G", "H" });

    for (auto* i : list.items)
        i->highlighted = true;

    TestSupport::pumpFor (400);

    for (auto* i : list.items)
        EXPECT_TRUE (i->highlighted) << i->content->getName();
}
} // namespace
