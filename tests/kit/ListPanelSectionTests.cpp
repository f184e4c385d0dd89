/*
 * Checks section headers in a list. addSection must append an owned, unselectable row holding a
 * header whose label, colours, font, key and accessibility come from its arguments. Headers and
 * cards must stack by the basis that the layout's item generator gives each one. A header must lay
 * out its title and paint its line in the expected place. The products layout sets the bases,
 * while the geometry tests build headers on their own and read the painted pixels.
 */
#include "kit/themes/QV_Fonts.h"
#include "kit/lists/QV_ListPanel.h"
#include "tests/support/ListPanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ListPanelTestSupport;
using Rect = juce::Rectangle<int>;
using Header = QV_ListPanel::HeaderSection;

// The products page's layout: section headers 35 high, every other row 100, margin 4.
QV_ListPanel::LayoutDescriptor productsLayout()
{
    // Each item also gets a 4-pixel margin on every side, so items step by their basis plus 8.
    auto layout = QV_ListPanel::flexList (juce::FlexBox::Direction::column, 100, 4.0f);
    layout.flexItemGenerator = [] (QV_ListPanel::Item& item, juce::Rectangle<float>)
    {
        // The basis is chosen by the content's type: 35 for a header and 100 for any other
        // content.
        const auto basis = dynamic_cast<Header*> (item.content) != nullptr ? 35.0f : 100.0f;
        return juce::FlexItem (item).withFlex (0.0f, 1.0f, basis).withMargin (4.0f);
    };
    return layout;
}

Header& headerOf (QV_ListPanel::Item& item)
{
    return dynamic_cast<Header&> (*item.content);
}

TEST (ListPanelSections, ASectionIsAnOwnedUnselectableRowWithItsTitleAndKey)
{
    QV_ListPanel list (productsLayout(), QV_ListPanel::Axis::vertical);
    list.addSection ("Synths", juce::Colours::red, juce::Colours::blue, 7);

    ASSERT_EQ (list.items.size(), 1);
    auto& item = *list.items[0];
    EXPECT_TRUE (item.ownsContent);
    EXPECT_FALSE (item.selectable);

    auto& header = headerOf (item);
    // The last addSection argument becomes the header's height field, which the reordering test
    // below uses as a sort key.
    EXPECT_EQ (header.height, 7);
    EXPECT_EQ (header.label.getText(), "Synths");
    EXPECT_EQ (header.label.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (header.label.getBorderSize(), juce::BorderSize<int> (1));
    EXPECT_EQ (header.label.findColour (juce::Label::textColourId), juce::Colours::red);
    EXPECT_EQ (header.label.findColour (juce::Label::backgroundColourId), juce::Colours::blue);
    EXPECT_EQ (header.lineColour, juce::Colours::red);
    EXPECT_EQ (header.label.getFont(), QV_Fonts::getCustomFont (23.0f, QV_Fonts::regular));
    EXPECT_TRUE (header.label.isVisible());
    EXPECT_EQ (header.label.getParentComponent(), &header);

    EXPECT_FALSE (header.label.isAccessible());
    EXPECT_TRUE (header.isAccessible());
    EXPECT_TRUE (header.getWantsKeyboardFocus());
    EXPECT_TRUE (header.hasFocusOutline());
    EXPECT_EQ (header.getTitle(), "Synths");
    EXPECT_EQ (header.getDescription(), "Synths");
}

TEST (ListPanelSections, SectionsAndCardsStackByTheirOwnBasis)
{
    QV_ListPanel list (productsLayout(), QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 300);
    list.addSection ("Synths", juce::Colours::black, juce::Colours::white, 1);
    addCards (list, 2);
    list.addSection ("Drums", juce::Colours::black, juce::Colours::white, 2);
    addCards (list, 1);

    // Each item sits 4 in from the 300 width and is 292 wide. The y steps are 4, then 4 + 35 + 8 =
    // 47, 47 + 108 = 155, 155 + 108 = 263 and 263 + 43 = 306, and the content ends at 306 + 100 +
    // 4 = 410.
    EXPECT_EQ (boundsOfItems (list), juce::Array<Rect> (Rect (4, 4, 292, 35), Rect (4, 47, 292, 100),
                                                        Rect (4, 155, 292, 100), Rect (4, 263, 292, 35),
                                                        Rect (4, 306, 292, 100)));
    EXPECT_EQ (list.content.getHeight(), 410);
    // The header fills its item, at the item's origin.
    EXPECT_EQ (headerOf (*list.items[0]).getBounds(), Rect (0, 0, 292, 35));
}

TEST (ListPanelSections, AnOwnerMayReorderTheItemsAndLayOutAgain)
{
    QV_ListPanel list (productsLayout(), QV_ListPanel::Axis::vertical);
    list.setBounds (0, 0, 300, 300);
    list.addSection ("Later", juce::Colours::black, juce::Colours::white, 20);
    list.addSection ("Sooner", juce::Colours::black, juce::Colours::white, 10);
    list.flushPendingLayout();

    struct ByKey
    {
        static int compareElements (QV_ListPanel::Item* a, QV_ListPanel::Item* b)
        {
            // A negative result puts a first, so headers sort by ascending key: Sooner with 10
            // before Later with 20.
            return headerOf (*a).height - headerOf (*b).height;
        }
    } byKey;

    list.items.sort (byKey);
    // Sorting the items array alone moves nothing on screen; resized lays the items out again in
    // the new order.
    list.resized();

    EXPECT_EQ (headerOf (*list.items[0]).label.getText(), "Sooner");
    EXPECT_EQ (list.items[0]->getY(), 4);
    EXPECT_EQ (list.items[1]->getY(), 47);
}

TEST (ListPanelSections, TheTitleTakesTheLeftFifthTruncated)
{
    // The label is a fifth of the width, rounded down. 304 / 5 is 60.8, giving 60, while 305 / 5
    // gives 61, and widths under 5 give an empty label.
    const std::pair<int, int> widthsAndLabelWidths[] = { { 300, 60 }, { 301, 60 }, { 304, 60 }, { 305, 61 },
                                                         { 4, 0 },    { 0, 0 } };

    for (const auto& [width, labelWidth] : widthsAndLabelWidths)
    {
        Header header ("Title", juce::Colours::black, juce::Colours::white, 0);
        header.setSize (width, 35);
        EXPECT_EQ (header.label.getBounds(), Rect (0, 0, labelWidth, 35)) << width;
    }
}

TEST (ListPanelSections, TheLineCrossesTheMiddleAtHalfAlphaUnderTheTitle)
{
    // The line's row is (height - 1) / 2 rounded down: 35 and 36 both give 17, and 10 gives 4. The
    // clear rows above and below show that it is one pixel thick.
    for (const auto& [height, lineY] : { std::pair<int, int> { 35, 17 }, { 36, 17 }, { 10, 4 } })
    {
        SCOPED_TRACE (height);
        Header header ("A", juce::Colours::red, juce::Colours::blue, 0);
        header.setSize (300, height);

        EXPECT_TRUE (coloursMatch (pixelAt (header, 200, lineY), juce::Colours::red.withAlpha ((juce::uint8) 0x80)));
        EXPECT_TRUE (coloursMatch (pixelAt (header, 299, lineY), juce::Colours::red.withAlpha ((juce::uint8) 0x80)));
        EXPECT_EQ (pixelAt (header, 200, lineY - 1).getAlpha(), 0);
        EXPECT_EQ (pixelAt (header, 200, lineY + 1).getAlpha(), 0);
        // x 55 falls inside the 60-pixel title at width 300.
        EXPECT_EQ (pixelAt (header, 55, lineY), juce::Colours::blue) << "the title's background covers the line";
    }
}

TEST (ListPanelSections, AnOwnerCanRecolourAHeader)
{
    Header header ("A", juce::Colours::red, juce::Colours::blue, 0);
    header.setSize (300, 35);
    // setColours gives the line and the text its first colour, and the title background its
    // second.
    header.setColours (juce::Colours::green, juce::Colours::yellow);

    EXPECT_EQ (header.lineColour, juce::Colours::green);
    EXPECT_EQ (header.label.findColour (juce::Label::textColourId), juce::Colours::green);
    EXPECT_TRUE (coloursMatch (pixelAt (header, 200, 17), juce::Colours::green.withAlpha ((juce::uint8) 0x80)));
    EXPECT_EQ (pixelAt (header, 55, 17), juce::Colours::yellow);
}
} // namespace
