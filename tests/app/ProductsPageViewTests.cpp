// The products page view alone: its header row and list area at several sizes, the fetching
// panel, the list's item heights and the theme recolouring of the section headers.

#include "app/pages/VEXO_MainView.h"
#include "kit/buttons/QV_ButtonDrawing.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "tests/support/DialogTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets a fresh 1024x768 themed desktop and a view built on its themes; the desktop is
// declared first so its themes exist when the view is constructed, and it outlives the view when
// they are destroyed.
class ProductsPageViewTest : public ::testing::Test
{
protected:
    DialogTestSupport::ThemedDesktop desktop { 1024, 768 };
    VEXO_MainView view { desktop.themes };
};
} // namespace

TEST_F (ProductsPageViewTest, TheHeaderRowAndListAreaFollowTheSize)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> title, refresh, installAll, list;
    };

    // Each case gives a view size and the bounds expected for each part. At 1000x600 the list is
    // inset 16 at the sides and bottom and starts at 88, giving 1000-32=968 wide and 600-88-16=496
    // high. At 100 high the list starts at 84 with a height of 0. At 30 wide every width collapses
    // to 0 at x=16.
    const Case cases[] = {
        { 1000, 600, { 16, 32, 319, 40 }, { 864, 32, 120, 40 }, { 682, 32, 150, 40 }, { 16, 88, 968, 496 } },
        { 300, 600, { 16, 32, 88, 40 }, { 164, 32, 120, 40 }, { 104, 32, 28, 40 }, { 16, 88, 268, 496 } },
        { 1000, 100, { 16, 32, 319, 40 }, { 864, 32, 120, 40 }, { 682, 32, 150, 40 }, { 16, 84, 968, 0 } },
        { 30, 600, { 16, 32, 0, 40 }, { 16, 32, 0, 40 }, { 16, 32, 0, 40 }, { 16, 88, 0, 496 } },
    };

    for (const auto& c : cases)
    {
        // Names the size in any failure, since one loop checks all four cases.
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        view.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (view.titleLabel.getBounds(), c.title);
        EXPECT_EQ (view.refreshButton.getBounds(), c.refresh);
        EXPECT_EQ (view.installAllButton.getBounds(), c.installAll);
        EXPECT_EQ (view.productList.getBounds(), c.list);
    }
}

TEST_F (ProductsPageViewTest, InstallAllShowsItsWholeCountAtAnyCount)
{
    auto& button = view.installAllButton;
    button.setLookAndFeel (&desktop.lookAndFeel);
    // Measures with the zoomed font the look-and-feel applies, so the width compared is the width
    // of the text as drawn.
    const auto font = QV_ButtonDrawing::zoomed (button.getFont(), desktop.lookAndFeel);

    // The counts go from one digit to seven, so the caption widens while the title and refresh
    // button stay where they are.
    for (const auto count : { 1, 999, 1000, 20000, 1000000 })
    {
        const auto caption = "Install All (" + juce::String (count) + ")";
        SCOPED_TRACE (caption);

        // The controller lays the page out again after each new caption.
        button.setButtonText (caption);
        view.setBounds (0, 0, 1024, 768);
        view.resized();

        // The whole caption must fit in the caption area, and the button must sit between the
        // title's right edge and the refresh button.
        EXPECT_LE (font.getStringWidthFloat (caption), (float) button.getCaptionArea().getWidth());
        EXPECT_GE (button.getX(), view.titleLabel.getRight());
        EXPECT_LE (button.getRight(), view.refreshButton.getX());
    }

    // Leaves the button with no look-and-feel set once the loop is done.
    button.setLookAndFeel (nullptr);
}

TEST_F (ProductsPageViewTest, TheFetchingPanelReplacesTheListWhichKeepsItsItemsAndBounds)
{
    view.setBounds (0, 0, 1000, 600);
    // The list gets two items, a section header and a plain component, so the checks below can see
    // that fetching does not drop them.
    view.productList.addSection ("Section", {}, {}, 1);
    view.productList.insertItem (new juce::Component ("Other"), true, -1, true, true);

    view.fetching = true;
    view.updateVisualState();
    EXPECT_EQ (view.productList.getParentComponent(), nullptr);
    EXPECT_EQ (view.updateMessageView.getParentComponent(), &view);
    // The panel takes the list's place exactly: 16,88,968,496 at 1000x600.
    EXPECT_EQ (view.updateMessageView.getBounds(), juce::Rectangle<int> (16, 88, 968, 496));
    EXPECT_EQ (view.productList.items.size(), 2);

    view.setBounds (0, 0, 800, 700);
    // While the list is detached, a resize of the view does not reach it, so it keeps its 1000x600
    // bounds.
    EXPECT_EQ (view.productList.getBounds(), juce::Rectangle<int> (16, 88, 968, 496)) << "kept while not a child";

    view.fetching = false;
    view.updateVisualState();
    // Reattached, the list is laid out at the new size: 800-32=768 wide and 700-88-16=596 high.
    EXPECT_EQ (view.productList.getBounds(), juce::Rectangle<int> (16, 88, 768, 596));
    EXPECT_EQ (view.updateMessageView.getParentComponent(), nullptr);

    // Section headers 35 high, anything else 100, 4 around each.
    const auto items = view.productList.getItemsToDisplay();
    // The header is 35 high at y=4. The next item starts at 4+35+4+4=47. Both are 768-8=760 wide.
    EXPECT_EQ (items[0]->getBounds(), juce::Rectangle<int> (4, 4, 760, 35));
    EXPECT_EQ (items[1]->getBounds(), juce::Rectangle<int> (4, 47, 760, 100));
}

TEST_F (ProductsPageViewTest, TheFetchingPanelCentresItsTextAndSpinner)
{
    auto& panel = view.updateMessageView;

    panel.setBounds (0, 0, 800, 600);
    // At 800x600 the text is half the panel's width (400), centred at x=200, with the 50-high
    // spinner directly below it at 216.
    EXPECT_EQ (panel.messageText.getBounds(), juce::Rectangle<int> (200, 166, 400, 50));
    EXPECT_EQ (panel.spinner.getBounds(), juce::Rectangle<int> (200, 216, 400, 50));
    EXPECT_EQ (panel.messageText.getAttributedText().getText(), "Fetching Products List...");

    panel.setBounds (0, 0, 600, 600);
    // Half of 600 is 300, so the text width follows the panel.
    EXPECT_EQ (panel.messageText.getWidth(), 300);
}

TEST_F (ProductsPageViewTest, AThemeChangeRecoloursTheTitleAndEverySectionHeader)
{
    // One section is added so there is a header whose label colour can be checked after the switch
    // to the dark theme.
    view.productList.addSection ("Section", {}, {}, 1);
    desktop.selectTheme (QV_ColourThemeIds::dark);

    auto* header = dynamic_cast<QV_ListPanel::HeaderSection*> (view.productList.items[0]->content);
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->label.findColour (juce::Label::textColourId), DialogTestSupport::darkLabel);
    EXPECT_EQ (view.titleLabel.getAttributedText().getAttribute (0).colour, DialogTestSupport::darkLabel);
}

TEST_F (ProductsPageViewTest, ASectionHeaderShowsTheThemeChosenWhileTheListWasAwayWhenItComesBack)
{
    view.productList.addSection ("Section", {}, {}, 1);
    auto* header = dynamic_cast<QV_ListPanel::HeaderSection*> (view.productList.items[0]->content);
    ASSERT_NE (header, nullptr);

    view.fetching = true;
    view.updateVisualState();
    // The theme changes while the list is not in the view, and the test expects the header to take
    // the new colour once the list is back.
    desktop.selectTheme (QV_ColourThemeIds::dark);
    view.fetching = false;
    view.updateVisualState();

    EXPECT_EQ (header->label.findColour (juce::Label::textColourId), DialogTestSupport::darkLabel);
}
