/*
 * Drives reorder drags of a three-item list with a simulated mouse and checks the panel's
 * drag-and-drop handler at each stage. During a drag the preview hides the dragged item, dims the
 * others and lays them out around a gap. A drop inside the list gives one moved report, and a drag
 * that drops, leaves or aborts must restore state, visibility, alpha, mouse interception and
 * bounds. The fixture logs each started and moved callback as text, so a test compares the whole
 * sequence. Tests that press more than once wait past the double-click interval first, so each
 * press starts a fresh gesture.
 */
#include "CardListInWindow.h"

#include "kit/lists/QV_ListPanel.h"
#include "tests/support/ListPanelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ListPanelTestSupport;
using Placement = QV_ListPanel::DragAndDropListHandler::ItemPlacement;

// Items P, Q, R, 60 high, in a 300 x 300 list whose window is the drag container; the window
// leaves room outside the list to the right and below.
class ListPanelReorder : public ::testing::Test,
                         protected CardListInWindow
{
protected:
    ListPanelReorder() : CardListInWindow (400, 60, { "P", "Q", "R" })
    {
        // Reordering needs both this flag and a drag container; the threshold test turns each off
        // in turn to show that a drag then never starts.
        list.reorderEnabled = true;
        list.setDragContainer (&window);

        list.onReorderDragStarted = [this] (QV_ListPanel&, QV_ListPanel::Item& item)
        { log.add ("started " + item.content->getName()); };
        // A null item is logged as "none", so a report without an item is still recorded and
        // compared.
        list.onItemReordered = [this] (QV_ListPanel&, QV_ListPanel::Item* item, int formerIndex, int newIndex)
        {
            log.add ("moved " + (item != nullptr ? item->content->getName() : "none") + " " + juce::String (formerIndex)
                     + " " + juce::String (newIndex));
        };
    }

    // Waits for any drag a test left running to finish before the list and window are destroyed.
    ~ListPanelReorder() override { TestSupport::pumpUntil ([this] { return ! window.isDragAndDropActive(); }); }

    QV_ListPanel::Item& item (int index) { return *list.items[index]; }
    auto& handler() { return list.dragAndDropHandler; }

    // Maps a height to a point at the list's horizontal middle, x 150 of its 300 width.
    juce::Point<float> inList (float y) const { return { 150.0f, y }; }

    // Presses at the item's centre and moves 10 pixels down, past the six-pixel threshold that the
    // threshold test pins, so the drag and its preview begin.
    void startDragging (int index)
    {
        const auto start = mouse.centreOf (item (index));
        mouse.press (start);
        mouse.moveTo (start.translated (0.0f, 10.0f));
    }

    // Moves before releasing so the drag sees the final point as a move, then drops there.
    void dragTo (float y)
    {
        mouse.moveTo (inList (y));
        mouse.release (inList (y));
    }

    // The state that every dropped, abandoned, aborted or never-started drag must leave: nothing
    // pending in the handler, inertial scrolling on again, and all three items shown, opaque,
    // clickable and back in their first order at 60-pixel steps.
    void expectDisplayRestored()
    {
        EXPECT_FALSE (handler().transactionActive);
        EXPECT_FALSE (handler().previewing);
        EXPECT_EQ (handler().insertionIndex, -1);
        EXPECT_TRUE (handler().previewOrder.isEmpty());
        EXPECT_TRUE (handler().draggedItems.isEmpty());
        EXPECT_TRUE (list.inertialHandler.enabled);
        EXPECT_EQ (namesOf (list.getItemsToDisplay()), juce::StringArray ("P", "Q", "R"));

        for (auto* i : list.items)
        {
            EXPECT_TRUE (i->isVisible());
            EXPECT_FLOAT_EQ (i->getAlpha(), 1.0f);
            bool clicks = false, childClicks = false;
            i->getInterceptsMouseClicks (clicks, childClicks);
            EXPECT_TRUE (clicks);
        }

        EXPECT_EQ (boundsOfItems (list),
                   juce::Array<juce::Rectangle<int>> (juce::Rectangle<int> (0, 0, 300, 60), juce::Rectangle<int> (0, 60, 300, 60),
                                                     juce::Rectangle<int> (0, 120, 300, 60)));
    }

    juce::StringArray log;
};

TEST_F (ListPanelReorder, ADragPreviewsTheOtherItemsWithAGapWhereTheItemWouldLand)
{
    startDragging (0);

    ASSERT_TRUE (window.isDragAndDropActive());
    EXPECT_EQ (log, juce::StringArray ("started P"));
    EXPECT_TRUE (handler().transactionActive && handler().previewing);
    EXPECT_FALSE (item (0).isVisible());
    EXPECT_NEAR (item (1).getAlpha(), 0.9f, 0.005f);
    EXPECT_NEAR (item (2).getAlpha(), 0.9f, 0.005f);
    // Inertial scrolling is off for the drag's length; the restore check expects it back on
    // afterwards.
    EXPECT_FALSE (list.inertialHandler.enabled);
    EXPECT_EQ (namesOf (list.getItemsToDisplay()), juce::StringArray ("Q", "R"));
    ASSERT_EQ (handler().draggedItems.size(), 1);
    EXPECT_EQ (handler().draggedItems[0].item, &item (0));
    EXPECT_EQ (handler().draggedItems[0].formerIndex, 0);

    // Over the lower half of R the gap opens after it.
    mouse.moveTo (inList (160.0f));
    // At the drag's start the placeholder stands where P was, so Q lies at 60..120 and R at
    // 120..180 with its centre at 150. y 160 is past that centre, so the gap goes after R at index
    // 2, Q and R close up to 0 and 60, and the placeholder takes 120..180.
    EXPECT_EQ (handler().insertionIndex, 2);
    EXPECT_EQ (item (1).getBounds(), juce::Rectangle<int> (0, 0, 300, 60));
    EXPECT_EQ (item (2).getBounds(), juce::Rectangle<int> (0, 60, 300, 60));
    EXPECT_EQ (handler().placeholder.getBounds(), juce::Rectangle<int> (0, 120, 300, 60));
    // Two items plus the 60-pixel placeholder keep the content 180 high.
    EXPECT_EQ (list.content.getHeight(), 180);

    // Over the upper half of Q it opens at the top.
    mouse.moveTo (inList (20.0f));
    // Q now spans 0..60 with its centre at 30, and y 20 is above that centre, so the gap moves
    // before Q at index 0.
    EXPECT_EQ (handler().insertionIndex, 0);
    EXPECT_EQ (handler().placeholder.getBounds(), juce::Rectangle<int> (0, 0, 300, 60));
    EXPECT_EQ (item (1).getY(), 60);

    mouse.release (inList (20.0f));
}

struct DropCase
{
    int draggedIndex;
    float dropY;
    const char* expected;
};

TEST_F (ListPanelReorder, ADropReportsTheDraggedItemItsFormerIndexAndTheNewIndex)
{
    // With R dragged, the preview has P at 0..60 with centre 30, so y 20 lands before P at index
    // 0. With Q dragged, P stays at 0, the placeholder takes 60..120 and R sits at 120..180 with
    // centre 150, so y 170 lands after R at index 2.
    const DropCase cases[] = {
        { 0, 160.0f, "moved P 0 2" }, // lower half of R
        { 0, 20.0f, "moved P 0 0" },  // upper half of Q
        { 2, 20.0f, "moved R 2 0" },  // upper half of P
        { 1, 170.0f, "moved Q 1 2" }, // lower half of R
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        log.clear();
        // Waits out the double-click interval so this press is not read as the second click of the
        // previous case.
        mouse.waitPastDoubleClick();
        startDragging (c.draggedIndex);
        dragTo (c.dropY);

        // The first entry is the started report; the second is the only move report.
        EXPECT_EQ (log[1], c.expected);
        EXPECT_EQ (log.size(), 2);
        expectDisplayRestored();
        // The window's drag may outlast the drop; once it ends, the log must still hold just two
        // entries.
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! window.isDragAndDropActive(); }));
        EXPECT_EQ (log.size(), 2) << "the end of the drag reports nothing more";
    }
}

TEST_F (ListPanelReorder, ADragThatEndsOutsideTheListRestoresTheDisplayAndReportsNothing)
{
    startDragging (1);
    mouse.moveTo (inList (100.0f));
    // (350, 350) is inside the window but beyond the 300 x 300 list, so the drop has no place in
    // the list.
    mouse.moveTo ({ 350.0f, 350.0f });
    mouse.release ({ 350.0f, 350.0f });

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! window.isDragAndDropActive(); }));
    EXPECT_EQ (log, juce::StringArray ("started Q"));
    expectDisplayRestored();
}

TEST_F (ListPanelReorder, ADragStartsOnlyAfterSixPixelsWithReorderingOnAndAContainer)
{
    struct Case
    {
        const char* name;
        float distance;
        bool reorderEnabled;
        bool withContainer;
        bool starts;
    };

    const Case cases[] = {
        { "five pixels", 5.0f, true, true, false },
        { "six pixels", 6.0f, true, true, true },
        { "reordering off", 30.0f, false, true, false },
        { "no container", 30.0f, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        list.reorderEnabled = c.reorderEnabled;
        list.setDragContainer (c.withContainer ? &window : nullptr);

        mouse.waitPastDoubleClick();
        const auto start = mouse.centreOf (item (0));
        mouse.press (start);
        // Moves sideways by the case's distance. Five pixels stays below the threshold and six
        // starts a drag, while thirty pixels starts nothing when reordering is off or no container
        // is set.
        mouse.moveTo (start.translated (c.distance, 0.0f));

        EXPECT_EQ (window.isDragAndDropActive(), c.starts);
        EXPECT_EQ (handler().transactionActive, c.starts);

        // Releasing at the start point either drops a started drag or ends a plain press; both
        // must leave the display as built.
        mouse.release (start);
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! window.isDragAndDropActive(); }));
        expectDisplayRestored();
    }
}

TEST_F (ListPanelReorder, WithADragHandleADragStartsOnlyFromTheHandle)
{
    auto* handle = new Swatch ("handle", juce::Colours::green);
    // The handle takes clicks itself, while the item's content passes clicks on to its children,
    // so a press on the handle reaches the handle.
    handle->setInterceptsMouseClicks (true, false);
    item (0).content->setInterceptsMouseClicks (false, true);
    item (0).content->addAndMakeVisible (handle);
    handle->setBounds (260, 10, 30, 40);
    item (0).setDragHandle (handle);

    // (100, 30) is on P's body, left of the handle's x span of 260..290.
    mouse.press ({ 100.0f, 30.0f });
    mouse.moveTo ({ 100.0f, 50.0f });
    EXPECT_FALSE (window.isDragAndDropActive()) << "a drag from the item's body";
    mouse.release ({ 100.0f, 50.0f });

    mouse.waitPastDoubleClick();
    // x 275 lies within the handle's 260..290 span.
    mouse.press ({ 275.0f, 30.0f });
    mouse.moveTo ({ 275.0f, 50.0f });
    EXPECT_TRUE (window.isDragAndDropActive()) << "a drag from the handle";
    dragTo (160.0f);
    EXPECT_EQ (log, juce::StringArray ("started P", "moved P 0 2"));

    delete handle;
    // Deleting the handle must turn the item's handle reference null.
    EXPECT_EQ (item (0).dragHandle.get(), nullptr);
}

TEST_F (ListPanelReorder, DraggingNearTheEdgeScrollsALongList)
{
    // Twelve 60-pixel cards give 720 pixels of content under a 300-pixel view, leaving room to
    // scroll.
    list.clearAllItems (false, false);
    addCards (list, 12);
    list.flushPendingLayout();

    startDragging (0);
    // y 200 is 100 pixels from the bottom edge at 300, outside the 40-pixel band.
    mouse.moveTo (inList (200.0f));
    EXPECT_EQ (list.viewport.getViewPositionY(), 0) << "away from the edge";

    // Within 40 pixels of the edge, at most 15 pixels per move.
    mouse.moveTo (inList (290.0f));
    EXPECT_EQ (list.viewport.getViewPositionY(), 15);
    // A second move inside the band scrolls another 15 pixels, from 15 to 30, though the pointer
    // moved by just one pixel.
    mouse.moveTo (inList (291.0f));
    EXPECT_EQ (list.viewport.getViewPositionY(), 30);

    mouse.release (inList (291.0f));
}

TEST_F (ListPanelReorder, ClearingTheListDuringADragAbortsIt)
{
    startDragging (0);
    // Clearing the items while a drag runs ends the transaction at once, so the later release
    // finds nothing to drop and reports no move.
    list.clearAllItems (false, false);

    EXPECT_FALSE (handler().transactionActive);
    EXPECT_TRUE (handler().draggedItems.isEmpty());
    mouse.release (inList (100.0f));
    EXPECT_EQ (log, juce::StringArray ("started P"));
}

//==============================================================================
TEST_F (ListPanelReorder, TheDefaultPlacementComparesThePointWithTheItemCentres)
{
    struct Case
    {
        float y;
        int itemIndex;
        bool before;
    };

    // The point goes before the first item whose centre lies below it, and after the last item
    // when none does. P's centre is 30, so y 29 goes before P but y 30 goes before Q. Q's centre
    // is 90, so 89.9 goes before Q. R's centre is 150, so 150 and 500 both go after R. The x of
    // 999 shows that only y counts.
    const Case cases[] = { { 0.0f, 0, true },   { 29.0f, 0, true },    { 30.0f, 1, true },
                           { 89.9f, 1, true },  { 150.0f, 2, false }, { 500.0f, 2, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.y);
        const auto placement = handler().getItemPlacement ({ 999.0f, c.y });
        EXPECT_EQ (placement.item, &item (c.itemIndex));
        EXPECT_EQ (placement.insertBefore, c.before);
    }

    list.clearAllItems (false, false);
    // With no items there is no placement item, and insertBefore is false.
    const auto none = handler().getItemPlacement ({ 0.0f, 10.0f });
    EXPECT_EQ (none.item, nullptr);
    EXPECT_FALSE (none.insertBefore);
}

TEST_F (ListPanelReorder, APlacementFunctionReplacesTheDefaultRule)
{
    juce::Array<QV_ListPanel::Item*> seenItems;
    // Starts non-null so the null check below proves the function was called without a dragged
    // item outside a drag.
    QV_ListPanel::Item* seenDragged = &item (1);
    juce::Point<float> seenPoint;

    handler().placementFunction = [&] (QV_ListPanel::Item* dragged, juce::Point<float> point,
                                       juce::Array<QV_ListPanel::Item*> displayed)
    {
        seenDragged = dragged;
        seenPoint = point;
        seenItems = displayed;
        return Placement { displayed.getFirst(), false };
    };

    // Outside a drag, the function sees every item in order and a null dragged item.
    const auto placement = handler().getItemPlacement ({ 3.0f, 250.0f });
    EXPECT_EQ (placement.item, &item (0));
    EXPECT_FALSE (placement.insertBefore);
    EXPECT_EQ (seenDragged, nullptr);
    EXPECT_EQ (seenPoint, juce::Point<float> (3.0f, 250.0f));
    EXPECT_EQ (namesOf (seenItems), juce::StringArray ("P", "Q", "R"));

    // While R is dragged the displayed items are P and Q, so "after the first" puts R after P, at
    // index 1.
    startDragging (2);
    dragTo (170.0f);
    EXPECT_EQ (seenDragged, &item (2));
    EXPECT_EQ (log[1], "moved R 2 1") << "after P, the first item of the preview";
}

TEST_F (ListPanelReorder, WithoutAPreviewOrAPlacementNothingChanges)
{
    handler().previewInsertionPoint ({ &item (1), true });
    EXPECT_EQ (handler().insertionIndex, -1) << "no preview is running";

    startDragging (0);
    // Finalising with a null placement item ends the transaction without a move report; the later
    // release then has nothing to drop.
    handler().finaliseTransation ({ nullptr, false });
    EXPECT_EQ (log, juce::StringArray ("started P")) << "a drop without a placement item aborts";
    EXPECT_FALSE (handler().transactionActive);
    mouse.release (inList (100.0f));
}

TEST_F (ListPanelReorder, TheContentAcceptsOnlyItemsOfItsOwnList)
{
    QV_ListPanel other (QV_ListPanel::flexList (juce::FlexBox::Direction::column, 60, 0.0f),
                        QV_ListPanel::Axis::vertical);
    addCards (other, 1);
    juce::Component stranger;
    // Deleting the component leaves the SafePointer null, so the content is asked about a null
    // source.
    auto deleted = std::make_unique<juce::Component>();
    juce::Component::SafePointer<juce::Component> gone (deleted.get());
    deleted.reset();

    using Details = juce::DragAndDropTarget::SourceDetails;
    // Only an item of this list is accepted. An item of another list, an unrelated component and a
    // null source are each refused.
    EXPECT_TRUE (list.content.isInterestedInDragSource (Details ({}, &item (1), {})));
    EXPECT_FALSE (list.content.isInterestedInDragSource (Details ({}, other.items[0], {})));
    EXPECT_FALSE (list.content.isInterestedInDragSource (Details ({}, &stranger, {})));
    EXPECT_FALSE (list.content.isInterestedInDragSource (Details ({}, gone.getComponent(), {})));
}
} // namespace
