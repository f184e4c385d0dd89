/*
 * Checks that QV_ListPanel, filled in steps with each step's pending layout flushed, ends with the
 * same item and content bounds as one layout of the whole list. layoutOf builds a flex layout
 * whose item generator counts its calls into a caller's variable. The tests reset that counter
 * after appending and before flushing, so it tells how many items the flush laid out. A plain
 * column or row should lay out only the new items; the other layouts, and any list changed other
 * than by appending, should lay out the whole list. The reserved-length test also counts the
 * content's resizes while a length is held.
 */
#include "kit/lists/QV_ListPanel.h"
#include "tests/support/ListPanelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace
{
using namespace ListPanelTestSupport;
using Rect = juce::Rectangle<int>;
using Direction = juce::FlexBox::Direction;

/** A flex layout whose items have the basis 50 when their content is named with a leading
    "s" (a section row) and 100 otherwise, with a margin of 4, changed as each case says. */
struct AppendingCase
{
    const char* name;
    QV_ListPanel::Axis axis;
    Direction direction;
    juce::FlexBox::Wrap wrap;
    juce::FlexBox::JustifyContent justify;
    float grow;
    bool placesOnlyNewItems; // whether a step's layout asks for the new items alone
};

// The counter is captured by reference, so it must outlive the list; callers declare it before the
// list.
QV_ListPanel::LayoutDescriptor layoutOf (const AppendingCase& c, int& itemsGenerated)
{
    QV_ListPanel::LayoutDescriptor layout;

    layout.flexBoxGenerator = [c] (juce::Rectangle<float>)
    {
        juce::FlexBox box;
        box.flexDirection = c.direction;
        box.flexWrap = c.wrap;
        box.justifyContent = c.justify;
        return box;
    };

    layout.flexItemGenerator = [c, &itemsGenerated] (QV_ListPanel::Item& item, juce::Rectangle<float>)
    {
        ++itemsGenerated;
        // Section rows get the basis 50, so a step mixes item lengths: with the margin of 4 on
        // both ends a section takes 58 and another row 108.
        const auto basis = item.content->getName().startsWith ("s") ? 50.0f : 100.0f;
        return juce::FlexItem (item).withFlex (c.grow, 1.0f, basis).withMargin (4.0f);
    };

    return layout;
}

// Names continue from the list's size and each call starts with a section row: eight rows appended
// to 31 items are s31, c32 to c37, then s38.
void appendRows (QV_ListPanel& list, int count)
{
    juce::StringArray names;

    for (int i = 0; i < count; ++i)
        names.add ((i % 7 == 0 ? "s" : "c") + juce::String (list.items.size() + i));

    addCards (list, names);
}

class ListPanelAppending : public ::testing::TestWithParam<AppendingCase>
{
};

TEST_P (ListPanelAppending, AListFilledInStepsEndsLaidOutAsItWouldBeInOneGo)
{
    const auto& c = GetParam();
    int itemsGenerated = 0;
    QV_ListPanel list (layoutOf (c, itemsGenerated), c.axis);
    list.setBounds (0, 0, 300, 400);

    // The counter is cleared after appending and before the flush, so it counts only what the
    // flush lays out.
    const auto step = [&] (int count)
    {
        appendRows (list, count);
        itemsGenerated = 0;
        list.flushPendingLayout();

        if (c.placesOnlyNewItems)
            EXPECT_EQ (itemsGenerated, count) << "after " << list.items.size() << " items";
        else
            EXPECT_EQ (itemsGenerated, list.items.size());
    };

    step (1);
    step (30);
    list.viewport.setViewPosition (c.axis == QV_ListPanel::Axis::vertical ? juce::Point<int> (0, 900)
                                                                          : juce::Point<int> (900, 0));
    // Read back rather than taken as 900, as the viewport keeps the position within the content's
    // range.
    const auto scrolledTo = list.viewport.getViewPosition();
    step (45);
    EXPECT_EQ (list.viewport.getViewPosition(), scrolledTo) << "appending keeps the scroll position";

    list.setBounds (0, 0, 260, 400); // a new width: everything is laid out again, then extended
    // After the width change these two steps extend the new layout; the totals are 1 + 30 + 45 + 1
    // + 24 = 101 items.
    step (1);
    step (24);

    const auto stepwise = boundsOfItems (list);
    const auto stepwiseContent = list.content.getBounds();
    list.resized();

    EXPECT_EQ (boundsOfItems (list), stepwise);
    EXPECT_EQ (list.content.getBounds(), stepwiseContent);
    EXPECT_EQ (list.items.size(), 101);
}

// Only the flexStart column and row without growth can be extended by placing new items after the
// old end. With grow 1 the items share the free space, centring moves every item as the list
// grows, and columnReverse places the first item at the far end, so these cases expect the whole
// list at each step, as do the wrapped rows.
const AppendingCase appendingLayouts[] {
    { "column", QV_ListPanel::Axis::vertical, Direction::column, juce::FlexBox::Wrap::noWrap,
      juce::FlexBox::JustifyContent::flexStart, 0.0f, true },
    { "row", QV_ListPanel::Axis::horizontal, Direction::row, juce::FlexBox::Wrap::noWrap,
      juce::FlexBox::JustifyContent::flexStart, 0.0f, true },
    { "growing", QV_ListPanel::Axis::vertical, Direction::column, juce::FlexBox::Wrap::noWrap,
      juce::FlexBox::JustifyContent::flexStart, 1.0f, false },
    { "centred", QV_ListPanel::Axis::vertical, Direction::column, juce::FlexBox::Wrap::noWrap,
      juce::FlexBox::JustifyContent::center, 0.0f, false },
    { "reversed", QV_ListPanel::Axis::vertical, Direction::columnReverse, juce::FlexBox::Wrap::noWrap,
      juce::FlexBox::JustifyContent::flexStart, 0.0f, false },
    { "wrappedRows", QV_ListPanel::Axis::vertical, Direction::row, juce::FlexBox::Wrap::wrap,
      juce::FlexBox::JustifyContent::flexStart, 0.0f, false }
};

// Looks a case up by name in the table; the name must be one of the table's.
const AppendingCase& appendingLayout (std::string_view name)
{
    return *std::find_if (std::begin (appendingLayouts), std::end (appendingLayouts),
                          [name] (const AppendingCase& c) { return name == c.name; });
}

INSTANTIATE_TEST_SUITE_P (Layouts, ListPanelAppending, ::testing::ValuesIn (appendingLayouts),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
/** Whether the items stand where a layout of the whole list puts them. */
::testing::AssertionResult laidOutAsAWhole (QV_ListPanel& list)
{
    // Leaves the list laid out as a whole, whatever the result.
    const auto before = boundsOfItems (list);
    const auto contentBefore = list.content.getBounds();
    list.resized();

    if (boundsOfItems (list) != before || list.content.getBounds() != contentBefore)
        return ::testing::AssertionFailure() << "the items or the content moved in a layout of the whole list";

    return ::testing::AssertionSuccess();
}

TEST (ListPanelReservedLength, TheContentKeepsAReservedLengthWhileFilledAndFitsItsItemsOnceReleased)
{
    // The content's resizes are counted: each repaints the whole visible list and tells every
    // item, so a list filled in steps must not resize it at each step while a length is reserved.
    struct ResizeCounter final : public juce::ComponentListener
    {
        // Counts resizes only; a move of the content does not count.
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { count += wasResized ? 1 : 0; }
        int count = 0;
    };

    struct Case
    {
        const char* name;
        const AppendingCase& layout;
        int reserved;
        int expectedResizes; // while filled
    };

    const auto& column = appendingLayout ("column");
    const auto& row = appendingLayout ("row");
    const auto& centred = appendingLayout ("centred");

    // With 46 rows in the end, 9 of them sections, a column needs 9 × 58 + 37 × 108 = 4518, within
    // a reserve of 20000, so it never resizes. Under a reserve of 1000 the first step already
    // gives 13 rows needing 3 × 58 + 10 × 108 = 1254, so each of the four steps resizes the
    // content.
    const Case cases[] = {
        { "a column filled within its reserve", column, 20000, 0 },
        { "a row filled within its reserve", row, 20000, 0 },
        { "a centred column, laid out as a whole", centred, 20000, 0 },
        { "a reserve shorter than the items", column, 1000, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int generated = 0, twinGenerated = 0;
        QV_ListPanel list (layoutOf (c.layout, generated), c.layout.axis);
        QV_ListPanel twin (layoutOf (c.layout, twinGenerated), c.layout.axis); // never reserves
        list.setBounds (0, 0, 300, 400);
        twin.setBounds (0, 0, 300, 400);

        const auto vertical = c.layout.axis == QV_ListPanel::Axis::vertical;
        const auto lengthOf = [vertical] (juce::Rectangle<int> r) { return vertical ? r.getHeight() : r.getWidth(); };

        appendRows (list, 3);
        appendRows (twin, 3);
        // Taken after three rows; the content's length along the axis becomes the reserve at once.
        list.reserveLength (c.reserved);
        EXPECT_EQ (lengthOf (list.content.getBounds()), c.reserved) << "reserved at once";

        ResizeCounter resizes;
        list.content.addComponentListener (&resizes);

        for (const auto step : { 10, 1, 25, 7 })
        {
            appendRows (list, step);
            appendRows (twin, step);
            list.flushPendingLayout();
            twin.flushPendingLayout();
            EXPECT_EQ (boundsOfItems (list), boundsOfItems (twin)) << "the items stand where they would";
        }

        EXPECT_EQ (resizes.count, c.expectedResizes);
        // Held at the reserve while the items fit in it, otherwise grown to the items' own length.
        EXPECT_EQ (lengthOf (list.content.getBounds()), juce::jmax (c.reserved, lengthOf (twin.content.getBounds())));

        list.reserveLength (0);
        // Removed here because the counter, declared after the list, is destroyed before it.
        list.content.removeComponentListener (&resizes);
        EXPECT_EQ (list.content.getBounds(), twin.content.getBounds()) << "fitted to the items once released";
        EXPECT_EQ (boundsOfItems (list), boundsOfItems (twin));
        EXPECT_TRUE (laidOutAsAWhole (list));
    }
}

TEST (ListPanelAppendingAfterChanges, ItemsAppendedAfterAnyOtherChangeAreLaidOutWithTheWholeList)
{
    int itemsGenerated = 0;
    const AppendingCase column { "column",
                                 QV_ListPanel::Axis::vertical,
                                 Direction::column,
                                 juce::FlexBox::Wrap::noWrap,
                                 juce::FlexBox::JustifyContent::flexStart,
                                 0.0f,
                                 true };
    QV_ListPanel list (layoutOf (column, itemsGenerated), QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 400);

    const auto appendAndLayOut = [&] (int count)
    {
        appendRows (list, count);
        itemsGenerated = 0;
        list.flushPendingLayout();
    };

    appendAndLayOut (10);

    // Items taken from the list's start by its owner, who did not lay it out again.
    list.items.removeRange (0, 3);
    appendAndLayOut (4);
    EXPECT_EQ (itemsGenerated, 11) << "the whole list, as its old end is not where it was";
    EXPECT_TRUE (laidOutAsAWhole (list));

    // The list's last item replaced by another.
    list.items.removeLast();
    list.resized();
    list.items.removeLast();
    appendAndLayOut (2);
    EXPECT_EQ (itemsGenerated, 11);
    EXPECT_TRUE (laidOutAsAWhole (list));

    // Laid out by hand elsewhere: the next items come with the whole list again.
    list.computeLayout ({ 0, 500, 300, 400 }, true);
    appendAndLayOut (2);
    EXPECT_EQ (itemsGenerated, 13);
    EXPECT_EQ (list.items.getFirst()->getY(), 4);
    EXPECT_TRUE (laidOutAsAWhole (list));

    // Emptied and filled again, in steps.
    list.clearAllItems (false, false);
    appendAndLayOut (3);
    appendAndLayOut (4);
    // After clearing, the second step lays out only its own four rows, and the first row stands at
    // the margin again.
    EXPECT_EQ (itemsGenerated, 4);
    EXPECT_EQ (list.items.getFirst()->getY(), 4);
    EXPECT_TRUE (laidOutAsAWhole (list));
}
} // namespace
