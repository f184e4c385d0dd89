/*
 * Tests a vertical flex list panel holding thousands of items, along with how it clears them and
 * how it handles keyboard focus. The parameterised suite lays out 1000, 5000 and 20000 cards. It
 * checks each item's place, the content length and how far the list can scroll. The clearing
 * fixture shows the list in a window and checks that clearing at once, or deleting later, empties
 * the list, hides the cleared items from the mouse and deletes them once the message loop has run.
 * The focus fixture fills a shorter window with 30 focusable cards and checks that Tab, Shift-Tab
 * and focus grabs scroll just enough to show the focused item or part.
 */
#include "kit/lists/QV_ListPanel.h"
#include "tests/support/ListPanelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ListPanelTestSupport;
using Rect = juce::Rectangle<int>;

// Main size of every item, before the margins on both of its sides are added.
constexpr int basis = 100;
constexpr float margin = 4.0f;
// Distance from one item's top to the next: 100 + 2 * 4 = 108, so 1000 items make content 108000
// high.
constexpr int pitch = basis + 2 * (int) margin;

//==============================================================================
class ListPanelLongList : public ::testing::TestWithParam<int>
{
};

// In a 300 wide list with margins of 4, every item sits at x 4 with width 292, and item i starts
// at y 4 + 108 i, so item 2 starts at 220.
TEST_P (ListPanelLongList, EveryItemKeepsItsBasisAndTheContentIsAsLongAsTheItems)
{
    const auto count = GetParam();
    QV_ListPanel list (QV_ListPanel::flexList (juce::FlexBox::Direction::column, basis, margin),
                       QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 500);
    addCards (list, count);

    const auto items = boundsOfItems (list);
    ASSERT_EQ (items.size(), count);

    int misplaced = 0;

    // Only the first three misplaced items are reported one by one, so a wrong layout of 20000
    // items does not flood the output; the count checked below still fails the test.
    for (int i = 0; i < count; ++i)
        if (items[i] != Rect (4, 4 + i * pitch, 292, basis) && ++misplaced <= 3)
            ADD_FAILURE() << "item " << i << " at " << items[i].toString();

    EXPECT_EQ (misplaced, 0);
    // With false, computeLayout returns the content length the layout needs, which must equal the
    // count times the pitch.
    EXPECT_FLOAT_EQ (list.computeLayout (list.getLocalBounds().toFloat(), false), (float) (count * pitch));
    EXPECT_EQ (list.content.getHeight(), count * pitch);

    // Asking for a position past the end is clamped so that the view's bottom meets the content's
    // end: for 1000 items, 108000 - 500 = 107500.
    list.viewport.setViewPosition (0, count * pitch);
    EXPECT_EQ (list.viewport.getViewPositionY(), count * pitch - 500) << "the end of the list can be scrolled to";
}

INSTANTIATE_TEST_SUITE_P (Counts, ListPanelLongList, ::testing::Values (1000, 5000, 20000));

//==============================================================================
/** A vertical list filling a shown window. */
class ListPanelLongListClearing : public ::testing::Test
{
protected:
    ListPanelLongListClearing()
    {
        // The list sits in a shown window, so isShowing and hit tests here reflect what a user
        // would see.
        window.addAndMakeVisible (list);
        list.setBounds (window.getLocalBounds());
    }

    static Card* cardOf (QV_ListPanel::Item& item) { return dynamic_cast<Card*> (item.content); }

    /** The list's item that a click at the window's point reaches, if any. */
    QV_ListPanel::Item* itemAt (juce::Point<int> windowPoint)
    {
        // Walks up from the deepest component under the point, so a point over a card or one of
        // its children still finds the item holding it.
        for (auto* hit = window.getComponentAt (windowPoint); hit != nullptr; hit = hit->getParentComponent())
            if (auto* item = dynamic_cast<QV_ListPanel::Item*> (hit))
                return item;

        return nullptr;
    }

    DesktopWindow window { 300, 500 };
    QV_ListPanel list { QV_ListPanel::flexList (juce::FlexBox::Direction::column, basis, margin),
                        QV_ListPanel::Axis::vertical };
};

TEST_F (ListPanelLongListClearing, ClearingALongShownListDeletesEveryItemAndLeavesTheContentShown)
{
    // A child of the content that is not an item, showing that clearing removes only items; the
    // test deletes it itself at the end.
    auto* stranger = new Card ("not an item");
    list.content.addAndMakeVisible (stranger);
    addCards (list, 2000);
    list.flushPendingLayout();

    bool lastDestroyed = false;
    // Only the last card reports its destruction; the clear must reach the end of all 2000 items.
    cardOf (*list.items.getLast())->destroyed = &lastDestroyed;

    list.clearAllItems (false, false);

    EXPECT_TRUE (lastDestroyed);
    EXPECT_TRUE (list.items.isEmpty());
    EXPECT_EQ (list.content.getNumChildComponents(), 1) << "a child that is no item stays";
    EXPECT_TRUE (list.content.isShowing());
    EXPECT_EQ (list.content.getHeight(), 0);
    delete stranger;
}

TEST_F (ListPanelLongListClearing, ClearingToDeleteLaterEmptiesAtOnceWithoutWalkingTheItemsAndDeletesThemLater)
{
    addCards (list, 20000);
    list.flushPendingLayout();

    bool firstDestroyed = false, lastDestroyed = false;
    int hierarchyChanges = 0;
    auto* first = cardOf (*list.items.getFirst());
    auto* last = cardOf (*list.items.getLast());
    first->destroyed = &firstDestroyed;
    last->destroyed = &lastDestroyed;

    // Every card bumps this one shared counter when its hierarchy changes, so any nonzero count
    // means the clear touched items one by one.
    for (auto* item : list.items)
        cardOf (*item)->hierarchyChanges = &hierarchyChanges;

    // Centre of the first card in window coordinates, used to compare hit testing before and after
    // the clear.
    const auto firstPlace = window.getLocalArea (first, first->getLocalBounds()).getCentre();
    ASSERT_NE (itemAt (firstPlace), nullptr);

    list.clearAllItemsDeletingLater();

    EXPECT_TRUE (list.items.isEmpty());
    EXPECT_EQ (list.content.getHeight(), 0);
    EXPECT_FALSE (first->isShowing());
    EXPECT_FALSE (last->isShowing());
    EXPECT_EQ (itemAt (firstPlace), nullptr) << "a cleared item still takes the mouse";
    EXPECT_EQ (hierarchyChanges, 0) << "the turn that empties the list went through every item's components";
    EXPECT_TRUE (list.hasClearedItemsToDelete());
    EXPECT_FALSE (firstDestroyed) << "nothing is deleted before the message loop runs";

    // Runs the message loop for up to 30 seconds until the deferred deletion of all 20000 items
    // has finished.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! list.hasClearedItemsToDelete(); }, 30000));
    EXPECT_TRUE (firstDestroyed);
    EXPECT_TRUE (lastDestroyed);
    EXPECT_EQ (list.content.getNumChildComponents(), 0);
    EXPECT_TRUE (list.content.isShowing()) << "the emptied list shows again what comes into it";
}

TEST_F (ListPanelLongListClearing, ANewItemShowsAtOnceWhileTheClearedOnesStillWaitToBeDeleted)
{
    addCards (list, 50);
    list.flushPendingLayout();
    bool firstDestroyed = false;
    cardOf (*list.items.getFirst())->destroyed = &firstDestroyed;

    list.clearAllItemsDeletingLater();
    // Items added while the old ones still wait must be the only children of the content and must
    // take clicks at once.
    addCards (list, 2);
    list.flushPendingLayout();

    EXPECT_EQ (list.content.getNumChildComponents(), 2) << "only the new items are in the content";
    EXPECT_TRUE (list.items[0]->isShowing());
    EXPECT_EQ (itemAt (window.getLocalArea (list.items[0], list.items[0]->getLocalBounds()).getCentre()),
               list.items[0]);
    EXPECT_FALSE (firstDestroyed);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! list.hasClearedItemsToDelete(); }, 30000));
    EXPECT_TRUE (firstDestroyed);
    EXPECT_EQ (list.items.size(), 2);
    EXPECT_TRUE (list.items[1]->isShowing());
}

TEST_F (ListPanelLongListClearing, AListClearedOutsideItsWindowShowsNoClearedItemWhenItComesBackBeforeTheyAreDeleted)
{
    addCards (list, 50);
    list.flushPendingLayout();
    auto* first = cardOf (*list.items.getFirst());
    const auto firstPlace = window.getLocalArea (first, first->getLocalBounds()).getCentre();

    // Clearing while the list is out of its window and then putting it back must not bring the
    // waiting items back into view.
    window.removeChildComponent (&list);
    list.clearAllItemsDeletingLater();
    window.addAndMakeVisible (list);

    EXPECT_FALSE (first->isShowing());
    EXPECT_EQ (itemAt (firstPlace), nullptr);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! list.hasClearedItemsToDelete(); }, 30000));
    EXPECT_EQ (list.content.getNumChildComponents(), 0);
    EXPECT_TRUE (list.content.isShowing());
}

TEST_F (ListPanelLongListClearing, ItemsWaitingToBeDeletedGoAtOnceWithTheNextClearingOrTheList)
{
    bool destroyed = false;

    {
        // A list of its own in this scope, so that its destruction at the closing brace can be
        // observed.
        QV_ListPanel list (QV_ListPanel::flexList (juce::FlexBox::Direction::column, basis, margin),
                           QV_ListPanel::Axis::vertical);
        list.setBounds (0, 0, 300, 500);
        addCards (list, 3);
        cardOf (*list.items.getFirst())->destroyed = &destroyed;

        list.clearAllItemsDeletingLater();
        addCards (list, 2);
        // Clearing at once also deletes the items still waiting from the earlier deferred clear,
        // not just the two added since.
        list.clearAllItems (false, false);

        EXPECT_TRUE (destroyed) << "clearAllItems leaves no item of the list alive";
        EXPECT_FALSE (list.hasClearedItemsToDelete());
        EXPECT_TRUE (list.items.isEmpty());

        destroyed = false;
        addCards (list, 3);
        cardOf (*list.items.getFirst())->destroyed = &destroyed;
        // Left waiting on purpose: only the list's destruction at the end of the scope can delete
        // these cards.
        list.clearAllItemsDeletingLater();
    }

    EXPECT_TRUE (destroyed) << "the list's destruction deletes what still waits";
}

//==============================================================================
/** A card that takes the keyboard focus, with a small focusable button at its right end. */
struct FocusableCard final : public juce::Component
{
    explicit FocusableCard (juce::String name) : juce::Component (name)
    {
        setWantsKeyboardFocus (true);
        button.setWantsKeyboardFocus (true);
        addAndMakeVisible (button);
    }

    // The button sits at the card's right edge, 35 to 65 down a 100 high card, so it lies inside
    // the card's bounds.
    void resized() override { button.setBounds (getWidth() - 30, 35, 30, 30); }

    juce::Component button;
};

class ListPanelFocus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.addAndMakeVisible (list);
        list.setBounds (window.getLocalBounds());

        // 30 cards at a pitch of 108 make content 3240 high, far more than the 350 high window
        // shows.
        for (int i = 0; i < 30; ++i)
            list.insertItem (new FocusableCard (juce::String (i)), true, -1, false, i == 29);

        list.flushPendingLayout();
    }

    FocusableCard& card (int index) { return *dynamic_cast<FocusableCard*> (list.items[index]->content); }

    bool focus (juce::Component& component)
    {
        component.grabKeyboardFocus();
        // The focus may settle through the message loop, so this waits up to 2 seconds and reports
        // whether the component got it.
        return TestSupport::pumpUntil ([&] { return component.hasKeyboardFocus (false); }, 2000);
    }

    void pressTab (bool backwards = false)
    {
        // Shift turns Tab into a backwards move; the key goes through the window's peer as a real
        // key press would.
        const auto modifiers = backwards ? juce::ModifierKeys::shiftModifier : 0;
        window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey, modifiers, 0));
    }

    /** The area of a descendant of the list's content that the viewport shows, in content
        coordinates. */
    Rect visiblePartOf (juce::Component& component)
    {
        return list.viewport.getViewArea().getIntersection (
            list.content.getLocalArea (&component, component.getLocalBounds()));
    }

    bool wholeItemShown (int index)
    {
        // True only when the viewport shows the item's full bounds, not just a slice of it.
        return visiblePartOf (*list.items[index]) == list.items[index]->getBounds();
    }

    DesktopWindow window { 300, 350 };
    QV_ListPanel list { QV_ListPanel::flexList (juce::FlexBox::Direction::column, basis, margin),
                        QV_ListPanel::Axis::vertical };
};

TEST_F (ListPanelFocus, TabbingDownAndBackKeepsTheFocusedItemWholeInView)
{
    ASSERT_TRUE (focus (card (0)));

    // Each card takes two Tabs to reach, since the previous card's button takes the focus in
    // between.
    for (int i = 1; i < 12; ++i)
    {
        pressTab(); // onto the card's button
        pressTab(); // onto the next card
        ASSERT_TRUE (card (i).hasKeyboardFocus (false)) << "Tab reaches card " << i;
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return wholeItemShown (i); }, 2000))
            << "card " << i << " shows " << visiblePartOf (card (i)).toString() << " in "
            << list.viewport.getViewArea().toString();
    }

    // Card 11 ends at 4 + 11 * 108 + 100 = 1292; scrolling only as far as needed leaves the view's
    // bottom exactly there.
    const auto bottomOfLastCard = list.items[11]->getBottom();
    EXPECT_EQ (list.viewport.getViewArea().getBottom(), bottomOfLastCard) << "scrolled no further than needed";

    // Going back up from card 10 to card 3 scrolls the view so that each card's top enters it.
    for (int i = 10; i >= 3; --i)
    {
        pressTab (true);
        pressTab (true);
        ASSERT_TRUE (card (i).hasKeyboardFocus (false)) << "Shift-Tab reaches card " << i;
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return wholeItemShown (i); }, 2000)) << "card " << i;
    }

    // Card 3 starts at 4 + 3 * 108 = 328, so the view's top rests there after the last backwards
    // step.
    EXPECT_EQ (list.viewport.getViewPositionY(), list.items[3]->getY());
}

TEST_F (ListPanelFocus, AFocusedChildOfAnItemBelowTheViewBringsItsItemIntoView)
{
    // Card 5 starts at 544, below the 350 high view at the top, so focusing its button must scroll
    // the card in.
    ASSERT_FALSE (list.viewport.getViewArea().intersects (list.items[5]->getBounds()));
    ASSERT_TRUE (focus (card (5).button));
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return wholeItemShown (5); }, 2000))
        << list.viewport.getViewArea().toString();
}

TEST_F (ListPanelFocus, AFocusedItemScrolledFarAwayKeepsTheFocusAndTabGoesOnToTheItemAfterIt)
{
    ASSERT_TRUE (focus (card (2).button));
    // The view now covers 2500 to 2850 of the 3240 high content, around cards 23 to 26, far from
    // the focused card 2.
    list.viewport.setViewPosition (0, 2500); // the user wheels down to the end

    EXPECT_TRUE (card (2).button.hasKeyboardFocus (false));
    // The focused item and its neighbours stay visible so that the focus and Tab keep working,
    // while a distant item such as card 10 does not.
    EXPECT_TRUE (list.items[2]->isVisible());
    EXPECT_TRUE (list.items[3]->isVisible()) << "where Tab goes next";
    EXPECT_TRUE (list.items[1]->isVisible()) << "where Shift-Tab goes next";
    EXPECT_FALSE (list.items[10]->isVisible()) << "far from the view and the focus";

    pressTab();
    ASSERT_TRUE (card (3).hasKeyboardFocus (false));
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return wholeItemShown (3); }, 2000))
        << list.viewport.getViewArea().toString();
    // Once the view follows card 3 back up, items near the old view position are no longer kept
    // visible.
    EXPECT_FALSE (list.items[25]->isVisible()) << "left behind with the view";
}

TEST_F (ListPanelFocus, FocusOutsideTheListLeavesItsScrollPosition)
{
    juce::Component outside;
    outside.setWantsKeyboardFocus (true);
    window.addAndMakeVisible (outside);
    // Moving the focus to a component outside the list must not scroll the list away from this
    // position.
    list.viewport.setViewPosition (0, 1000);

    ASSERT_TRUE (focus (outside));
    TestSupport::pumpFor (50);
    EXPECT_EQ (list.viewport.getViewPositionY(), 1000);
    window.removeChildComponent (&outside);
}

TEST_F (ListPanelFocus, AnItemLongerThanTheViewShowsTheFocusedPartOfIt)
{
    // Items 1000 long make a pitch of 1008: card 1 spans 1012 to 2012 and its button 1047 to 1077,
    // below the view at 400 to 750.
    list.setLayoutDescriptor (QV_ListPanel::flexList (juce::FlexBox::Direction::column, 1000, margin));
    list.viewport.setViewPosition (0, 400);
    const auto buttonArea = list.content.getLocalArea (&card (1).button, card (1).button.getLocalBounds());
    ASSERT_GT (buttonArea.getY(), list.viewport.getViewArea().getBottom())
        << "the second card's button is below the view";

    ASSERT_TRUE (focus (card (1).button));
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return visiblePartOf (card (1).button) == buttonArea; }, 2000))
        << list.viewport.getViewArea().toString() << " for " << buttonArea.toString();
    // Scrolling the least means the view ends exactly at the button's bottom, 1077, not at the
    // card's bottom.
    EXPECT_EQ (list.viewport.getViewArea().getBottom(), buttonArea.getBottom()) << "scrolled the least";
}
} // namespace
