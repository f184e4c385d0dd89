/*
 * Checks how QV_ListPanel lays out its items and scrolls. A table runs flexList columns of several
 * bases, margins and sizes against expected item bounds and extents, and single tests cover the
 * generators' defaults, grid generators taking precedence over flex ones, an empty descriptor,
 * measuring without moving, item borders, a new descriptor and clearing. A fixture of twenty cards
 * of 100 in a list 305 high covers scroll positions kept across layouts, the mouse wheel and arrow
 * keys. Further tests cover arrow keys that ask listeners for a neighbouring item, and insertions
 * whose layout waits for the message loop unless the layout is read first.
 */
#include "kit/lists/QV_ListPanel.h"
#include "tests/support/ListPanelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace ListPanelTestSupport;
using Rect = juce::Rectangle<int>;

QV_ListPanel::LayoutDescriptor column (int basis, float margin)
{
    return QV_ListPanel::flexList (juce::FlexBox::Direction::column, basis, margin);
}

//==============================================================================
struct FlexListCase
{
    const char* name;
    int basis;
    float margin;
    int count;
    Rect listBounds;
    std::vector<Rect> expectedItems;
    // The items' length with their margins, which the content's height rounds and the scrolling
    // compares with the list's height.
    float expectedExtent;
};

class ListPanelFlexList : public ::testing::TestWithParam<FlexListCase>
{
};

TEST_P (ListPanelFlexList, StacksItemsByBasisAndMarginAndSizesTheContentToTheExtent)
{
    const auto& c = GetParam();
    QV_ListPanel list (column (c.basis, c.margin), QV_ListPanel::Axis::vertical);
    list.setBounds (c.listBounds);
    addCards (list, c.count);

    const auto items = boundsOfItems (list);
    ASSERT_EQ (items.size(), (int) c.expectedItems.size());

    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ (items[i], c.expectedItems[(size_t) i]) << "item " << i;

    // False measures without moving the items, so the call only checks the extent.
    EXPECT_FLOAT_EQ (list.computeLayout (list.getLocalBounds().toFloat(), false), c.expectedExtent);
    EXPECT_EQ (list.content.getBounds(), Rect (0, 0, c.listBounds.getWidth(), juce::roundToInt (c.expectedExtent)));
    EXPECT_EQ (list.viewport.getBounds(), list.getLocalBounds());
    EXPECT_EQ (list.viewport.canScrollVertically(), c.expectedExtent > (float) c.listBounds.getHeight());
    EXPECT_FALSE (list.viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (list.viewport.getVerticalScrollBar().isVisible());

    for (auto* item : list.items)
        EXPECT_EQ (item->content->getBounds(), item->getLocalBounds()) << "a zero border gives the whole item";
}

// In notificationRows each item takes 60 + 2 × 4 = 68, so items stand at y 4, 72 and 140, 300 − 8
// = 292 wide, and the extent is 3 × 68 = 204. menuCards shows the list's own position at (10, 20)
// does not shift the items in the content; noMargin's 120 exceeds its height of 90 and scrolls,
// while exactFit's 100 equals its height and does not.
INSTANTIATE_TEST_SUITE_P (
    Table, ListPanelFlexList,
    ::testing::Values (
        FlexListCase { "empty", 60, 4.0f, 0, { 0, 0, 300, 200 }, {}, 0.0f },
        FlexListCase { "notificationRows",
                       60,
                       4.0f,
                       3,
                       { 0, 0, 300, 200 },
                       { { 4, 4, 292, 60 }, { 4, 72, 292, 60 }, { 4, 140, 292, 60 } },
                       204.0f },
        FlexListCase { "menuCards", 80, 8.0f, 2, { 10, 20, 250, 400 }, { { 8, 8, 234, 80 }, { 8, 104, 234, 80 } }, 192.0f },
        FlexListCase { "noMargin",
                       30,
                       0.0f,
                       4,
                       { 0, 0, 120, 90 },
                       { { 0, 0, 120, 30 }, { 0, 30, 120, 30 }, { 0, 60, 120, 30 }, { 0, 90, 120, 30 } },
                       120.0f },
        FlexListCase { "exactFit", 50, 0.0f, 2, { 0, 0, 100, 100 }, { { 0, 0, 100, 50 }, { 0, 50, 100, 50 } }, 100.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (ListPanelLayout, FlexListItemsUseTheFrameworkDefaultsBesidesBasisShrinkAndMargin)
{
    const auto layout = column (60, 4.0f);
    ASSERT_TRUE (layout.flexBoxGenerator && layout.flexItemGenerator);
    EXPECT_FALSE (layout.gridGenerator || layout.gridItemGenerator);

    const auto flexBox = layout.flexBoxGenerator ({ 0, 0, 100, 100 });
    EXPECT_EQ (flexBox.flexDirection, juce::FlexBox::Direction::column);
    EXPECT_EQ (flexBox.flexWrap, juce::FlexBox::Wrap::noWrap);
    EXPECT_EQ (flexBox.justifyContent, juce::FlexBox::JustifyContent::flexStart);
    EXPECT_EQ (flexBox.alignItems, juce::FlexBox::AlignItems::stretch);
    EXPECT_EQ (flexBox.alignContent, juce::FlexBox::AlignContent::stretch);

    QV_ListPanel list (layout, QV_ListPanel::Axis::vertical);
    QV_ListPanel::Item item (nullptr, false, list, true);
    const auto flexItem = layout.flexItemGenerator (item, { 0, 0, 100, 100 });
    EXPECT_EQ (flexItem.associatedComponent, &item);
    EXPECT_FLOAT_EQ (flexItem.flexBasis, 60.0f);
    EXPECT_FLOAT_EQ (flexItem.flexGrow, 0.0f);
    EXPECT_FLOAT_EQ (flexItem.flexShrink, 1.0f);

    for (const auto side : { flexItem.margin.top, flexItem.margin.left, flexItem.margin.bottom, flexItem.margin.right })
        EXPECT_FLOAT_EQ (side, 4.0f);

    const auto notAssigned = (float) juce::FlexItem::notAssigned;
    EXPECT_EQ (flexItem.width, notAssigned);
    EXPECT_EQ (flexItem.height, notAssigned);
    EXPECT_EQ (flexItem.maxHeight, notAssigned);
    EXPECT_FLOAT_EQ (flexItem.minHeight, 0.0f);
    EXPECT_EQ (flexItem.alignSelf, juce::FlexItem::AlignSelf::autoAlign);
}

// The descriptor keeps the column generators with a basis of 999, yet the items get grid cells.
// Two Fr columns share 200 as 100 each and rows are 50, so a margin of 5 gives 90 × 40; the third
// item starts a second row at y 55, and two rows make the extent 100.
TEST (ListPanelLayout, GridGeneratorsTakePrecedenceAndGiveTheExtentWithMargins)
{
    QV_ListPanel::LayoutDescriptor layout = column (999, 0.0f);
    int gridCalls = 0;

    layout.gridGenerator = [&] (juce::Rectangle<float>)
    {
        ++gridCalls;
        juce::Grid grid;
        using Track = juce::Grid::TrackInfo;
        grid.templateColumns = { Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)) };
        grid.autoRows = Track (juce::Grid::Px (50));
        return grid;
    };
    layout.gridItemGenerator = [] (QV_ListPanel::Item& item, juce::Rectangle<float>)
    { return juce::GridItem (item).withMargin (juce::GridItem::Margin (5.0f)); };

    QV_ListPanel list (layout, QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 200, 300);
    addCards (list, 3);

    EXPECT_EQ (boundsOfItems (list), juce::Array<Rect> (Rect (5, 5, 90, 40), Rect (105, 5, 90, 40), Rect (5, 55, 90, 40)));
    EXPECT_FLOAT_EQ (list.computeLayout (list.getLocalBounds().toFloat(), false), 100.0f);
    EXPECT_EQ (list.content.getHeight(), 100);
    EXPECT_GT (gridCalls, 0);
}

TEST (ListPanelLayout, WithoutGeneratorsNothingIsLaidOutAndTheExtentIsZero)
{
    // An empty descriptor has no generator of either kind.
    QV_ListPanel list ({}, QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 200, 300);
    addCards (list, 2);
    list.items[0]->setBounds (1, 2, 3, 4);

    // Even when asked to apply it, no layout is done: the hand-set bounds stay and the content's
    // height is 0.
    EXPECT_FLOAT_EQ (list.computeLayout ({ 0, 0, 200, 300 }, true), 0.0f);
    EXPECT_EQ (list.items[0]->getBounds(), Rect (1, 2, 3, 4));
    EXPECT_EQ (list.content.getHeight(), 0);
}

TEST (ListPanelLayout, MeasuringMovesNothingAndTheExtentDoesNotDependOnTheOrigin)
{
    QV_ListPanel list (column (60, 4.0f), QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 200);
    addCards (list, 3);
    const auto before = boundsOfItems (list);

    // Measured in an area at y 100 and 150 wide, the extent is still 3 × 68 = 204 and the items
    // stay put.
    EXPECT_FLOAT_EQ (list.computeLayout ({ 0, 100, 150, 50 }, false), 204.0f);
    EXPECT_EQ (boundsOfItems (list), before);

    EXPECT_FLOAT_EQ (list.computeLayout ({ 0, 100, 150, 50 }, true), 204.0f);
    // Applied, the same area moves the first item to its origin plus the margin: y 100 + 4, width
    // 150 − 8.
    EXPECT_EQ (list.items[0]->getBounds(), Rect (4, 104, 142, 60));
}

TEST (ListPanelLayout, TheItemBorderIsCopiedIntoNewItemsAndShrinksTheirContent)
{
    QV_ListPanel list (column (60, 0.0f), QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 200);
    addCards (list, 1);

    // Set after the first card, so only cards added later take it.
    list.itemBorder = juce::BorderSize<float> (2.4f, 1.5f, 0.0f, 3.6f);
    addCards (list, 1);

    EXPECT_EQ (list.items[0]->border, juce::BorderSize<float>());
    EXPECT_EQ (list.items[1]->border, list.itemBorder);

    list.flushPendingLayout();
    EXPECT_EQ (list.items[0]->content->getBounds(), Rect (0, 0, 300, 60));
    // x = round (1.5), y = round (2.4), width = round (300 - 5.1), height = round (60 - 2.4).
    EXPECT_EQ (list.items[1]->content->getBounds(), Rect (2, 2, 295, 58));
}

TEST (ListPanelLayout, SettingALayoutDescriptorLaysOutAtOnce)
{
    QV_ListPanel list (column (60, 0.0f), QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 200);
    addCards (list, 2);
    list.flushPendingLayout();

    list.setLayoutDescriptor (column (25, 1.0f));
    // With a basis of 25 and a margin of 1 each item takes 27: the second stands at 27 + 1 = 28,
    // 300 − 2 = 298 wide, and the content is 2 × 27 = 54 high.
    EXPECT_EQ (list.items[1]->getBounds(), Rect (1, 28, 298, 25));
    EXPECT_EQ (list.content.getHeight(), 54);
}

TEST (ListPanelLayout, ClearingDeletesOwnedContentsOnlyAndLaysOutAgain)
{
    QV_ListPanel list (column (60, 0.0f), QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 200);

    bool ownedGone = false, keptGone = false;
    Card kept ("kept");
    kept.destroyed = &keptGone;
    auto* owned = new Card ("owned");
    owned->destroyed = &ownedGone;

    // Only this item is inserted with true as the second argument, and only it is deleted by the
    // clear; the other is left alive with no parent.
    list.insertItem (owned, true, 0, true, false);
    list.insertItem (&kept, false, 1, true, true);
    list.flushPendingLayout();
    // Two items of 60 with no margin.
    ASSERT_EQ (list.content.getHeight(), 120);

    list.clearAllItems (true, true);
    EXPECT_TRUE (ownedGone);
    EXPECT_FALSE (keptGone);
    EXPECT_EQ (kept.getParentComponent(), nullptr);
    EXPECT_TRUE (list.items.isEmpty());
    EXPECT_EQ (list.content.getHeight(), 0);
    EXPECT_FALSE (list.viewport.canScrollVertically());
}

TEST (ListPanelLayout, ClearingAnEmptyListDoesNotLayOutAgain)
{
    int layouts = 0;
    auto layout = column (60, 0.0f);
    const auto generator = layout.flexBoxGenerator;
    layout.flexBoxGenerator = [&] (juce::Rectangle<float> area)
    {
        ++layouts;
        return generator (area);
    };

    QV_ListPanel list (layout, QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 200);
    // Taken after setBounds, so only layouts caused by the clear would count.
    const auto layoutsBefore = layouts;

    list.clearAllItems (false, false);
    EXPECT_EQ (layouts, layoutsBefore);
}

//==============================================================================
class ListPanelScrolling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Twenty cards of 100 make 2000 of content in a view 305 high, so maximumY is 1695.
        list.setBounds (0, 0, 300, 305);
        addCards (list, 20);
        list.flushPendingLayout();
    }

    int viewY() const { return list.viewport.getViewPositionY(); }

    QV_ListPanel list { column (100, 0.0f), QV_ListPanel::Axis::vertical };
    static constexpr int maximumY = 2000 - 305;
};

TEST_F (ListPanelScrolling, EveryLayoutKeepsTheScrollPositionClampedToTheNewLength)
{
    list.viewport.setViewPosition (0, 500);

    // Two more cards give 2200; the position of 500 is kept.
    addCards (list, 2);
    list.flushPendingLayout();
    EXPECT_EQ (viewY(), 500) << "insertions";

    list.setSize (280, 305);
    EXPECT_EQ (viewY(), 500) << "resizing";
    EXPECT_EQ (list.savedScrollPosition, 500);

    list.setLayoutDescriptor (column (30, 0.0f));
    // The 22 cards at 30 each make 660, whose largest position is 660 − 305 = 355.
    EXPECT_EQ (list.content.getHeight(), 660);
    EXPECT_EQ (viewY(), 660 - 305) << "a shorter content clamps the position";

    list.clearAllItems (false, false);
    EXPECT_EQ (viewY(), 0);
}

TEST_F (ListPanelScrolling, TheMouseWheelScrollsTheListWithoutScrollbars)
{
    // The wheel event goes through the window's peer, which the list reaches by being added to the
    // window.
    DesktopWindow window (300, 305);
    window.addAndMakeVisible (list);

    juce::MouseWheelDetails wheel {};
    // A negative delta scrolls down, so the position rises from 0.
    wheel.deltaY = -0.5f;

    if (auto* peer = window.getPeer())
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, { 150.0f, 150.0f },
                                juce::Time::currentTimeMillis(), wheel);

    EXPECT_GT (viewY(), 0);
    EXPECT_FALSE (list.viewport.getVerticalScrollBar().isVisible());
}

struct ArrowKeyCase
{
    int startY;
    int keyCode;
    bool used;
    int expectedY;
};

TEST_F (ListPanelScrolling, ArrowKeysScrollByATenthOfTheVisibleSizeTruncatedAndClamped)
{
    // A tenth of 305 is 30.5: the new position is truncated toward zero.
    const ArrowKeyCase cases[] = {
        { 0, juce::KeyPress::upKey, true, 0 },
        { 0, juce::KeyPress::downKey, true, 30 },
        { 100, juce::KeyPress::upKey, true, 69 },
        { 100, juce::KeyPress::downKey, true, 130 },
        { 10, juce::KeyPress::upKey, true, 0 },
        { maximumY - 5, juce::KeyPress::downKey, true, maximumY },
        { 500, juce::KeyPress::leftKey, true, 500 },
        { 500, juce::KeyPress::rightKey, true, 500 },
        { 500, juce::KeyPress::pageDownKey, false, 500 },
        { 500, 'a', false, 500 },
    };

    // From 100, up gives 69.5 and down 130.5, truncated to 69 and 130; from 10, up would give
    // -20.5 and clamps to 0; near maximumY, down clamps to it. Left and right are used but do not
    // move this vertical list; page down and other keys are not used.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.startY) + " key " + juce::String (c.keyCode));
        list.viewport.setViewPosition (0, c.startY);
        EXPECT_EQ (list.keyPressed (juce::KeyPress (c.keyCode)), c.used);
        EXPECT_EQ (viewY(), c.expectedY);
        EXPECT_EQ (list.viewport.getViewPositionX(), 0);
    }
}

//==============================================================================
struct SelectionKeyCase
{
    int selectedIndex; // -1: none
    int keyCode;
    const char* expectedRequest; // nullptr: none
};

TEST (ListPanelKeys, WithArrowKeySelectionUpAndDownAskTheListenersForANeighbour)
{
    // With no selection either key asks for the first item; at either end the key is still used
    // but nobody is asked.
    const SelectionKeyCase cases[] = {
        { -1, juce::KeyPress::upKey, "A" },  { -1, juce::KeyPress::downKey, "A" },
        { 0, juce::KeyPress::upKey, nullptr }, { 0, juce::KeyPress::downKey, "B" },
        { 1, juce::KeyPress::upKey, "A" },   { 1, juce::KeyPress::downKey, "C" },
        { 2, juce::KeyPress::upKey, "B" },   { 2, juce::KeyPress::downKey, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.selectedIndex) + " key " + juce::String (c.keyCode));
        QV_ListPanel list (column (100, 0.0f), QV_ListPanel::Axis::vertical);
        list.setBounds (0, 0, 300, 150);
        list.arrowKeysSelectItems = true;
        addCards (list, { "A", "B", "C" });
        list.selectedItem = list.items[c.selectedIndex];

        juce::StringArray log;
        RecordingListener first ("first", log), second ("second", log);
        list.addListener (&first);
        list.addListener (&second);
        // The listener added twice is still called once, and the expected log has the one added
        // last called first.
        list.addListener (&first);

        EXPECT_TRUE (list.keyPressed (juce::KeyPress (c.keyCode)));

        if (c.expectedRequest == nullptr)
            EXPECT_TRUE (log.isEmpty()) << log.joinIntoString (", ");
        else
            EXPECT_EQ (log, juce::StringArray (juce::String ("second wants ") + c.expectedRequest,
                                               juce::String ("first wants ") + c.expectedRequest));

        EXPECT_EQ (list.selectedItem.get(), list.items[c.selectedIndex]) << "the list keeps its selection";
        EXPECT_EQ (list.viewport.getViewPositionY(), 0) << "no scrolling in selection mode";
        // In selection mode left is not used.
        EXPECT_FALSE (list.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    }
}

TEST (ListPanelKeys, ArrowKeySelectionInAnEmptyListAsksForNothing)
{
    QV_ListPanel list (column (100, 0.0f), QV_ListPanel::Axis::vertical);
    list.arrowKeysSelectItems = true;
    juce::StringArray log;
    RecordingListener listener ("listener", log);
    list.addListener (&listener);

    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (log.isEmpty());
}

//==============================================================================
// Insertions are laid out once, coalesced; looking at the layout in any way lays it out first.
class ListPanelCoalescedLayout : public ::testing::Test
{
protected:
    // Every flexBoxGenerator call counts one layout; the count is zeroed after setBounds so only
    // the insertions' layouts are counted.
    ListPanelCoalescedLayout()
    {
        auto layout = column (100, 0.0f);
        const auto generator = layout.flexBoxGenerator;
        layout.flexBoxGenerator = [this, generator] (juce::Rectangle<float> area)
        {
            ++layouts;
            return generator (area);
        };

        list = std::make_unique<QV_ListPanel> (layout, QV_ListPanel::Axis::vertical);
        list->setBounds (0, 0, 300, 300);
        layouts = 0;
    }

    // Ten swatches of 100 with the layout left pending: the third, from y 200 to 300, is red and
    // the others blue.
    void fill()
    {
        for (int i = 0; i < 10; ++i)
            list->insertItem (new Swatch (juce::String (i), i == 2 ? juce::Colours::red : juce::Colours::blue), true,
                              -1, true, i == 9);
    }

    int layouts = 0;
    std::unique_ptr<QV_ListPanel> list;
};

TEST_F (ListPanelCoalescedLayout, ManyInsertionsCostOneLayoutOnTheMessageLoop)
{
    for (int i = 0; i < 50; ++i)
        list->insertItem (new Card (juce::String (i)), true, -1, true, i == 49);

    // The insertions alone lay nothing out; pumping the loop gives one layout, and further pumping
    // shows no second one.
    EXPECT_EQ (layouts, 0);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return layouts > 0; }));
    TestSupport::pumpFor (20);
    EXPECT_EQ (layouts, 1);
    // Fifty cards of 100: the last at 49 × 100 = 4900 and the content 5000 high.
    EXPECT_EQ (list->items.getLast()->getY(), 4900);
    EXPECT_EQ (list->content.getHeight(), 5000);

    addCards (*list, 1);
    TestSupport::pumpFor (20);
    // A later insertion is laid out again on the loop.
    EXPECT_EQ (layouts, 2);
}

TEST_F (ListPanelCoalescedLayout, ReadingTheDisplayedItemsLaysOutFirst)
{
    fill();
    EXPECT_EQ (list->getItemsToDisplay()[9]->getBounds(), Rect (0, 900, 300, 100));
    EXPECT_EQ (list->content.getHeight(), 1000);
}

TEST_F (ListPanelCoalescedLayout, ComputingTheLayoutLaysOutFirst)
{
    fill();
    EXPECT_FLOAT_EQ (list->computeLayout ({ 0, 0, 300, 300 }, false), 1000.0f);
    EXPECT_EQ (list->items[9]->getY(), 900);
    EXPECT_EQ (list->content.getHeight(), 1000);
}

TEST_F (ListPanelCoalescedLayout, SettingTheViewPositionLaysOutFirst)
{
    fill();
    // Without the layout first the empty content would keep the position at 0; laid out, 600 is
    // within 1000 − 300 = 700.
    list->viewport.setViewPosition (0, 600);
    EXPECT_EQ (list->viewport.getViewPositionY(), 600) << "not clamped to the content before the insertions";
}

TEST_F (ListPanelCoalescedLayout, AnArrowKeyLaysOutFirst)
{
    fill();
    EXPECT_TRUE (list->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    // A tenth of the 300-high view is 30.
    EXPECT_EQ (list->viewport.getViewPositionY(), 30);
}

TEST_F (ListPanelCoalescedLayout, PaintingLaysOutFirst)
{
    // y 250 lies in the red third swatch, which spans 200 to 300, and y 50 in the blue first one.
    fill();
    // Before their layout every item has empty bounds at the origin.
    EXPECT_EQ (pixelAt (*list, 150, 250), juce::Colours::red);
    EXPECT_EQ (pixelAt (*list, 150, 50), juce::Colours::blue);
}
} // namespace
