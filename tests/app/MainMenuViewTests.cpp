/*
 * Tests the main menu's views on their own, with no manager or controller. It covers the menu with
 * its header and carousel stack, the header's layout and theme colours, and the root page's list
 * of cards: their layout, presses and keys, accessibility and painting. The fixture owns a theme
 * set and a look-and-feel built over it, and each test builds its components over that theme set.
 * Colours are checked against what the current theme returns, so a test that switches theme
 * changes its expected values.
 */
#include "app/menu/VEXO_MainMenu.h"
#include "app/menu/VEXO_MainMenuRoot.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/KitTestHelpers.h"
#include "tests/support/KitViewsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// themes is declared before lookAndFeel because members are built in declaration order and the
// look-and-feel is constructed over the themes.
class MainMenuViewTest : public ::testing::Test
{
protected:
    QV_GraphicThemes themes;
    VEXO_LookAndFeel lookAndFeel { themes };
};

TEST_F (MainMenuViewTest, AFreshMenuShowsTitleWithoutBackAndAnEmptyCarousel)
{
    // A fresh menu shows the placeholder title. Back is not added to the header but Done is, and
    // the carousel holds no pages.
    VEXO_MainMenu menu (themes);

    EXPECT_EQ (menu.getName(), "Main Menu");
    EXPECT_EQ (menu.header.titleLabel.getText(), "Title");
    EXPECT_EQ (menu.header.backButton.getParentComponent(), nullptr);
    EXPECT_EQ (menu.header.doneButton.getParentComponent(), &menu.header);
    EXPECT_EQ (menu.stackPanel.carousel.getNumItems(), 0);
    EXPECT_TRUE (menu.header.backButton.hasInvertedColours());
    EXPECT_TRUE (menu.header.doneButton.hasInvertedColours());
    EXPECT_TRUE (menu.isKeyboardFocusContainer());
}

// The header takes min(80, height) and the stack gets the rest. At 600 the stack is 520 high at y
// 80. At 80 and at 50 the stack is empty, starting where the header ends.
TEST_F (MainMenuViewTest, TheHeaderTakesAtMostEightyPixelsAndTheStackTheRest)
{
    VEXO_MainMenu menu (themes);

    struct Case
    {
        int height, headerHeight, stackY, stackHeight;
    };

    for (const auto& c : { Case { 600, 80, 80, 520 }, Case { 80, 80, 80, 0 }, Case { 50, 50, 50, 0 } })
    {
        menu.setSize (500, c.height);
        EXPECT_EQ (menu.header.getBounds(), juce::Rectangle<int> (0, 0, 500, c.headerHeight)) << c.height;
        EXPECT_EQ (menu.stackPanel.getBounds(), juce::Rectangle<int> (0, c.stackY, 500, c.stackHeight)) << c.height;
        EXPECT_EQ (menu.stackPanel.carousel.getBounds(), menu.stackPanel.getLocalBounds());
    }
}

// Inside an 8-pixel margin, Back takes up to 100 pixels from the left and Done starts at 108,
// ending at the inner right edge. At width 216 Done spans 108 to 208. At 150 Done is 34 wide,
// ending at 142. At 10 the inner width is clamped to zero.
TEST_F (MainMenuViewTest, BackAndDoneLieOverTheEndsOfATitleThatSpansTheInnerArea)
{
    VEXO_MenuHeader header (themes);

    struct Case
    {
        int width;
        bool back;
        juce::Rectangle<int> backBounds, doneBounds;
    };

    const Case cases[] = {
        { 216, true, { 8, 8, 100, 64 }, { 108, 8, 100, 64 } },
        { 150, true, { 8, 8, 100, 64 }, { 108, 8, 34, 64 } },
        { 216, false, {}, { 108, 8, 100, 64 } },
        { 10, true, { 8, 8, 0, 64 }, { 8, 8, 0, 64 } },
    };

    for (const auto& c : cases)
    {
        header.showBackButton = c.back;
        // The flag takes effect through updateVisualState. Each case's width differs from the
        // previous one, so setSize always changes the size and the layout is redone.
        header.updateVisualState();
        header.setSize (c.width, 80);

        EXPECT_EQ (header.backButton.getParentComponent() == &header, c.back) << c.width;
        EXPECT_EQ (header.titleLabel.getBounds(), juce::Rectangle<int> (8, 8, juce::jmax (0, c.width - 16), 64));
        EXPECT_EQ (header.doneButton.getBounds(), c.doneBounds) << c.width << " back " << c.back;

        if (c.back)
        {
            EXPECT_EQ (header.backButton.getBounds(), c.backBounds) << c.width;
        }
    }
}

// The Bare theme defines only the window background, so looking up the label's colour gives
// transparent black. A change notice with a null theme leaves a hand-set colour as it is.
TEST_F (MainMenuViewTest, TheTitleFollowsTheThemeAndANullThemeChangesNothing)
{
    VEXO_MenuHeader header (themes);
    const auto bright = themes.getColourById (QV_ColourIds::labelMainColour);
    EXPECT_EQ (header.titleLabel.findColour (juce::Label::textColourId), bright);

    KitTestHelpers::addTheme (themes, "Bare", { { QV_ColourIds::windowBackgroundColour, juce::Colours::red } });
    themes.setCurrentColourTheme ("Bare");
    EXPECT_EQ (header.titleLabel.findColour (juce::Label::textColourId), juce::Colours::transparentBlack);

    header.titleLabel.setColour (juce::Label::textColourId, juce::Colours::green);
    header.colourThemeChanged (&themes, nullptr);
    EXPECT_EQ (header.titleLabel.findColour (juce::Label::textColourId), juce::Colours::green);
}

TEST_F (MainMenuViewTest, TheHeaderDrawsItsBackgroundWithAnOutlineAlongTheBottom)
{
    VEXO_MenuHeader header (themes);
    header.setSize (300, 80);
    // The children are removed so the rendered pixels come only from the header's own painting.
    // The middle shows the background and the bottom row the outline.
    header.removeAllChildren();

    const auto image = KitTestHelpers::render (header);
    EXPECT_EQ (image.getPixelAt (150, 40), themes.getColourById (QV_ColourIds::windowBackgroundColour));
    EXPECT_EQ (image.getPixelAt (150, 79), themes.getColourById (QV_ColourIds::windowOutlineColour));
}

//==============================================================================
class MenuListTest : public MainMenuViewTest
{
protected:
    // The first card counts its runs and the second has no action, which makes it inert. The
    // pending layout is flushed so card bounds are set before any test reads them.
    MenuListTest()
    {
        root.setSize (400, 600);
        root.menuList.addCard ("General", "User Account & Settings", QV_Icons::getCogIcon(), 0.4f, [this] { ++runs; });
        root.menuList.addCard ("Inert", "No action", QV_Icons::getFolderIcon(), 0.4f, {});
        root.menuList.listPanel.flushPendingLayout();
    }

    VEXO_MenuList::Item& card (int index)
    {
        return *dynamic_cast<VEXO_MenuList::Item*> (root.menuList.listPanel.items[index]->content);
    }

    juce::Rectangle<int> inList (juce::Component& c)
    {
        return root.menuList.listPanel.getLocalArea (&c, c.getLocalBounds());
    }

    VEXO_MainMenuRoot root { themes };
    int runs = 0;
};

// Cards are 384 wide, which is 400 less two 8-pixel margins. The second card starts at 104: 8,
// plus 80, plus a 16-pixel gap. The icon is a square as high as the card. The action area starts
// at 88 and is 288 wide, split into two 32-pixel labels. In a card 60 wide the icon takes all 60
// pixels and the action area is left with none.
TEST_F (MenuListTest, CardsStandInOneColumnEightyHighWithTheIconSquareAndTheTwoTexts)
{
    EXPECT_EQ (inList (card (0)), juce::Rectangle<int> (8, 8, 384, 80));
    EXPECT_EQ (inList (card (1)), juce::Rectangle<int> (8, 104, 384, 80));

    auto& first = card (0);
    EXPECT_EQ (first.iconComponent.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    EXPECT_EQ (first.actionArea.getBounds(), juce::Rectangle<int> (88, 8, 288, 64));
    EXPECT_EQ (first.actionArea.titleLabel.getBounds(), juce::Rectangle<int> (0, 0, 288, 32));
    EXPECT_EQ (first.actionArea.descriptionLabel.getBounds(), juce::Rectangle<int> (0, 32, 288, 32));

    first.setSize (60, 80);
    EXPECT_EQ (first.iconComponent.getBounds(), juce::Rectangle<int> (0, 0, 60, 80));
    EXPECT_EQ (first.actionArea.getWidth(), 0);
}

// A press highlights the card even when it is inert. The active card's action runs after the mouse
// event, even for a release far outside, so runs stays 0 until the loop is pumped. Waiting past
// the double-click time keeps the second press a single click.
TEST_F (MenuListTest, APressPostsTheActionAndAnInertCardIsFadedAndDoesNothing)
{
    auto& active = card (0);
    auto& inert = card (1);
    EXPECT_EQ (active.getAlpha(), 1.0f);
    EXPECT_NEAR (inert.getAlpha(), 0.3f, 0.01f);

    KitViewsTestSupport::DesktopWindow window (400, 600);
    window.addAndMakeVisible (root);
    KitViewsTestSupport::MouseDriver mouse (window);

    const auto centre = window.getLocalArea (&active, active.getLocalBounds()).getCentre().toFloat();
    mouse.press (centre);
    EXPECT_TRUE (active.highlighted);
    mouse.release (centre + juce::Point<float> (0.0f, 300.0f)); // released far outside: still runs
    EXPECT_FALSE (active.highlighted);
    EXPECT_EQ (runs, 0) << "the action runs after the mouse event";
    TestSupport::pumpUntil ([this] { return runs == 1; }, 2000);
    EXPECT_EQ (runs, 1);

    mouse.waitPastDoubleClick();
    const auto inertCentre = window.getLocalArea (&inert, inert.getLocalBounds()).getCentre().toFloat();
    mouse.press (inertCentre);
    EXPECT_TRUE (inert.highlighted);
    mouse.release (inertCentre);
    TestSupport::pumpFor (30);
    EXPECT_EQ (runs, 1);
    window.removeChildComponent (&root);
}

// Return on the focused active card runs the action synchronously, so runs is 1 with no pumping.
// An unfocused card, another key, or an inert card returns false.
TEST_F (MenuListTest, ReturnOnAFocusedCardRunsItsActionAtOnce)
{
    KitViewsTestSupport::DesktopWindow window (400, 600);
    window.addAndMakeVisible (root);

    auto& active = card (0);
    auto& inert = card (1);

    EXPECT_FALSE (active.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "not focused";

    active.grabKeyboardFocus();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return active.hasKeyboardFocus (false); }));
    EXPECT_FALSE (active.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (active.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (runs, 1);

    inert.grabKeyboardFocus();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return inert.hasKeyboardFocus (false); }));
    EXPECT_FALSE (inert.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (runs, 1);
    window.removeChildComponent (&root);
}

// The card is a button whose description joins title and description with a full stop and a
// newline. It has no press action, and its children are kept out of the accessibility tree.
TEST_F (MenuListTest, ACardIsAButtonDescribedByItsTitleAndDescription)
{
    auto& first = card (0);
    EXPECT_EQ (first.getTitle(), "Menu List Item");
    EXPECT_EQ (first.getDescription(), "General.\nUser Account & Settings");
    const auto handler = first.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (handler->getActions().invoke (juce::AccessibilityActionType::press), false) << "no press action";
    EXPECT_FALSE (first.actionArea.isAccessible());
    EXPECT_FALSE (first.iconComponent.isAccessible());
}

// Pixel (4, 40) lies in the icon square, (370, 75) in the body and (370, 0) on the outline along
// the top. After the switch to the dark theme the card paints in the new main colour.
TEST_F (MenuListTest, ACardPaintsTheIconSquareInTheMainColourAndTheRestInTheBackground)
{
    auto& first = card (0);
    const auto image = KitTestHelpers::render (first);
    const auto main = themes.getColourById (QV_ColourIds::labelMainColour);
    const auto background = themes.getColourById (QV_ColourIds::windowBackgroundColour);

    EXPECT_EQ (image.getPixelAt (4, 40), main);
    EXPECT_EQ (image.getPixelAt (370, 75), background);
    EXPECT_EQ (image.getPixelAt (370, 0), main) << "outline";
    EXPECT_EQ (first.actionArea.titleLabel.findColour (juce::Label::textColourId), main);
    EXPECT_EQ (first.actionArea.descriptionLabel.findColour (juce::Label::textColourId),
               themes.getColourById (QV_ColourIds::labelSecondaryColour));

    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
    const auto darkMain = themes.getColourById (QV_ColourIds::labelMainColour);
    ASSERT_NE (darkMain, main);
    EXPECT_EQ (KitTestHelpers::render (first).getPixelAt (4, 40), darkMain);
    EXPECT_EQ (first.actionArea.titleLabel.findColour (juce::Label::textColourId), darkMain);
}
} // namespace
