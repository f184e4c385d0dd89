// A list shows as visible components only its items within a visible length of the view: the
// framework's paints, mouse events and focus searches walk every child and pass a hidden one at
// a glance. What the list shows, where a click lands and what a layout places stay as they were.

#include "kit/lists/QV_ListPanel.h"
#include "tests/support/ListPanelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ListPanelTestSupport;

constexpr int basis = 100;
constexpr float margin = 4.0f;
// Each item's step down the column is 100 plus a 4-pixel margin on both sides: 108.
constexpr int pitch = basis + 2 * (int) margin;

/** Whether exactly the items that lie within a view length above or below the view are visible. */
::testing::AssertionResult onlyItemsNearTheViewAreVisible (const QV_ListPanel& list)
{
    const auto view = list.viewport.getViewArea();
    // The band runs from one view height above the view's top to one view height below its bottom,
    // three view heights in all.
    const auto top = view.getY() - view.getHeight(), bottom = view.getBottom() + view.getHeight();
    juce::StringArray wrong;
    int visible = 0;

    for (int i = 0; i < list.items.size(); ++i)
    {
        const auto* item = list.items[i];
        // The comparisons are strict, so an item that only touches a band edge counts as outside
        // it.
        const auto near = item->getY() < bottom && item->getBottom() > top;
        visible += item->isVisible() ? 1 : 0;

        // At most three mismatches are listed, which keeps a failure over thousands of items
        // readable.
        if (item->isVisible() != near && wrong.size() < 3)
            wrong.add ("item " + juce::String (i) + " at " + item->getBounds().toString() +
                       (near ? " hidden" : " visible"));
    }

    if (! wrong.isEmpty())
        return ::testing::AssertionFailure() << "view " << view.toString() << ": " << wrong.joinIntoString ("; ");

    return ::testing::AssertionSuccess() << visible << " visible";
}

juce::Colour colourOf (int index)
{
    // Neighbours differ in colour, so a pixel taken from the wrong item fails the colour check.
    return index % 2 == 0 ? juce::Colours::red : juce::Colours::blue;
}

/** A vertical list filling a window, of swatches of alternating colours. */
class ListPanelShownItems : public ::testing::Test
{
protected:
    ListPanelShownItems()
    {
        window.addAndMakeVisible (list);
        list.setBounds (window.getLocalBounds());
    }

    void addSwatches (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto index = list.items.size();
            list.insertItem (new Swatch (juce::String (index), colourOf (index)), true, -1, false, false);
        }

        // Lays out at once, so the items have their bounds and visibility before any check runs.
        list.flushPendingLayout();
    }

    /** Each item in view paints where it lies, and a click at its centre reaches it. */
    void expectItemsInViewPaintedAndHit()
    {
        const auto snapshot = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        const auto view = list.viewport.getViewArea();
        int seen = 0;

        for (int i = 0; i < list.items.size(); ++i)
        {
            auto* item = list.items[i];
            const auto centre = item->getBounds().getCentre();

            if (! view.contains (centre))
                continue;

            // Item bounds are in the content's coordinates; the snapshot and the hit test need the
            // window's.
            const auto inWindow = window.getLocalPoint (&list.content, centre);
            EXPECT_TRUE (coloursMatch (snapshot.getPixelAt (inWindow.x, inWindow.y), colourOf (i))) << "item " << i;
            // The hit test must return the item itself; neither a hidden item nor another child
            // may take the click.
            EXPECT_EQ (window.getComponentAt (inWindow), item) << "item " << i;
            ++seen;
        }

        // At least one item must have been checked, so an empty view cannot pass.
        EXPECT_GT (seen, 0);
    }

    void scrollTo (int y)
    {
        list.viewport.setViewPosition (0, y);
        // The viewport clamps the position to 0 up to the content height minus the list height;
        // with 10 items that limit is 1080 - 500 = 580.
        ASSERT_EQ (list.viewport.getViewPositionY(), juce::jlimit (0, list.content.getHeight() - list.getHeight(), y));
    }

    DesktopWindow window { 300, 500 };
    QV_ListPanel list { QV_ListPanel::flexList (juce::FlexBox::Direction::column, basis, margin),
                        QV_ListPanel::Axis::vertical };
};

class ListPanelShownItemsOfCount : public ListPanelShownItems, public ::testing::WithParamInterface<int>
{
};

TEST_P (ListPanelShownItemsOfCount, OnlyTheItemsNearTheViewAreVisibleAndThoseInViewPaintAndTakeClicks)
{
    const auto count = GetParam();
    addSwatches (count);

    // Checks the top, a middle point off the 108-pixel grid, and a point past the end. With 10
    // items these are 0, 540 + 37 = 577, and 1080, which clamps to 580.
    for (const auto y : { 0, count * pitch / 2 + 37, count * pitch })
    {
        scrollTo (y);
        EXPECT_TRUE (onlyItemsNearTheViewAreVisible (list)) << "scrolled to " << y;
        expectItemsInViewPaintedAndHit();
    }

    EXPECT_TRUE (list.content.isShowing());
}

TEST_P (ListPanelShownItemsOfCount, WheelNotchesShowTheItemsThatComeIntoViewAndHideThoseThatLeave)
{
    addSwatches (GetParam());
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    juce::MouseWheelDetails notch {};
    notch.deltaY = -1.0f;
    auto time = juce::Time::currentTimeMillis();

    // Sends up to twelve notches, 50 apart in time. Once a notch no longer moves the view, the end
    // has been reached and the loop stops.
    for (int i = 0; i < 12; ++i)
    {
        const auto before = list.viewport.getViewPositionY();
        // Through the window's peer, the wheel event reaches the list under (150, 250) as a real
        // wheel event would.
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, { 150.0f, 250.0f }, time += 50, notch);

        if (list.viewport.getViewPositionY() == before)
            break;

        ASSERT_TRUE (onlyItemsNearTheViewAreVisible (list)) << "after " << i + 1 << " notches";
    }

    EXPECT_GT (list.viewport.getViewPositionY(), 0);
    expectItemsInViewPaintedAndHit();
}

// At 20000 items the content is 2,160,000 pixels high, so the rule is checked far down a very long
// list.
INSTANTIATE_TEST_SUITE_P (Counts, ListPanelShownItemsOfCount, ::testing::Values (10, 1000, 20000));

//==============================================================================
TEST_F (ListPanelShownItems, ItemsAppendedInStepsComeOutOfHidingOnlyNearTheView)
{
    addSwatches (3);
    EXPECT_TRUE (onlyItemsNearTheViewAreVisible (list));

    for (int step = 0; step < 5; ++step)
    {
        // Each step appends 40 items, 4320 pixels, below a view that stays at the top, so nearly
        // all of the new items must stay hidden.
        addSwatches (40);
        ASSERT_TRUE (onlyItemsNearTheViewAreVisible (list)) << "step " << step;
    }

    // At the end of the list, the next items land just below the view.
    scrollTo (list.content.getHeight());
    const auto firstNew = list.items.size();
    addSwatches (2);
    // The first new item lies within a view length of the view's bottom, so it must show at once.
    EXPECT_TRUE (list.items[firstNew]->isVisible());
    EXPECT_TRUE (onlyItemsNearTheViewAreVisible (list));
    expectItemsInViewPaintedAndHit();
}

TEST_F (ListPanelShownItems, AGridShowsOnlyItsItemsNearTheViewToo)
{
    QV_ListPanel::LayoutDescriptor grid;
    grid.gridGenerator = [] (juce::Rectangle<float>)
    {
        juce::Grid g;
        using Track = juce::Grid::TrackInfo;
        // Two equal columns with 50-pixel rows: 400 swatches fill 200 rows, 10000 pixels, so
        // scrolling to 20000 clamps to the end.
        g.templateColumns = { Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)) };
        g.autoRows = Track (juce::Grid::Px (50));
        return g;
    };
    grid.gridItemGenerator = [] (QV_ListPanel::Item& item, juce::Rectangle<float>) { return juce::GridItem (item); };
    list.setLayoutDescriptor (grid);
    addSwatches (400);

    for (const auto y : { 0, 3000, 20000 })
    {
        scrollTo (y);
        EXPECT_TRUE (onlyItemsNearTheViewAreVisible (list)) << "scrolled to " << y;
    }
}

TEST_F (ListPanelShownItems, AListWithoutRoomShowsNoItemUntilItIsGivenSome)
{
    // Empty bounds give a view of zero height, so the band is empty and no item shows.
    list.setBounds ({});
    addSwatches (5);

    for (auto* item : list.items)
        EXPECT_FALSE (item->isVisible());

    list.setBounds (window.getLocalBounds());
    EXPECT_TRUE (onlyItemsNearTheViewAreVisible (list));
    // The fifth item, at 436..536, overlaps the 500-pixel view once the list has its size.
    EXPECT_TRUE (list.items.getLast()->isVisible());
}
} // namespace
