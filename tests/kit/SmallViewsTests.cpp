/*
 * Checks three small kit views: a plain filled rectangle, a notification badge that draws a disc
 * with text in it, and a view that shows an image. Each test builds a component, sizes it, renders
 * it off screen with KitTestHelpers::render, and then reads single pixels or the bounding box of
 * the pixels that pass a colour test, as inkBounds returns it. The fixture mixes in ThemedContext,
 * which supplies the `themes` object that badges are built with and that the theme test switches
 * between colour themes.
 */
#include "tests/support/KitTestHelpers.h"
#include "tests/support/KitViewsTestSupport.h"

#include "kit/dialogs/QV_NotificationComponent.h"
#include "kit/images/QV_ImageComponent.h"
#include "kit/images/QV_RectangleComponent.h"
#include "kit/themes/QV_Fonts.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

using KitViewsTestSupport::inkBounds;

namespace
{
// Adds nothing of its own; ThemedContext provides the `themes` member the tests use.
class SmallViewsTest : public ::testing::Test,
                       protected ThemedContext
{
};

bool isWhite (juce::Colour c)
{
    // A loose test, with every channel above 200, so that the anti-aliased edges of white text
    // still count as white.
    return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200;
}

bool isRed (juce::Colour c)
{
    // Strong red with weak green and blue, loose enough to accept the disc's fill after rendering.
    return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60;
}

/** The white ink of a badge showing the text on a transparent disc. */
juce::Rectangle<int> textInk (QV_GraphicThemes& themes, const juce::String& text, int width, int height)
{
    // The disc is transparent, so the only white ink in the image comes from the text. The 64 is
    // the same threshold the disc test passes to inkBounds.
    QV_NotificationComponent badge (text, juce::Colours::white, juce::Colours::transparentBlack, themes);
    badge.setSize (width, height);
    return inkBounds (KitTestHelpers::render (badge), isWhite, 64);
}
} // namespace

//==============================================================================
TEST_F (SmallViewsTest, RectangleFillsItsBoundsWithItsColourAndIsHiddenFromAccessibility)
{
    // The fill carries alpha. The exact ARGB checked below shows that the fill is written as given
    // and is not blended into anything.
    QV_RectangleComponent rectangle (juce::Colour (0x66000000));
    rectangle.setSize (30, 20);

    EXPECT_TRUE (rectangle.getName().isEmpty());
    EXPECT_FALSE (rectangle.isAccessible());
    EXPECT_FALSE (rectangle.getWantsKeyboardFocus());
    EXPECT_FALSE (rectangle.getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (rectangle.hasFocusOutline());

    // The two opposite corners and the centre show that the fill covers the full 30 x 20 bounds
    // with no inset.
    for (const auto& point : { juce::Point { 0, 0 }, juce::Point { 29, 19 }, juce::Point { 15, 10 } })
        EXPECT_EQ (KitTestHelpers::render (rectangle).getPixelAt (point.x, point.y).getARGB(), 0x66000000u)
            << point.toString();

    // A new fill colour must show in the next render, without rebuilding the component.
    rectangle.setFillColour (juce::Colours::blue);
    EXPECT_EQ (KitTestHelpers::render (rectangle).getPixelAt (15, 10), juce::Colours::blue);
}

TEST_F (SmallViewsTest, RectangleReceivesClicksThoughItTakesNoKeyboardFocus)
{
    // The overlay needs a real window so that MouseDriver can deliver press and release through
    // the framework.
    KitViewsTestSupport::DesktopWindow window (200, 100);
    QV_RectangleComponent overlay (juce::Colours::black);
    overlay.setBounds (0, 0, 100, 100);
    window.addAndMakeVisible (overlay);

    struct ClickCounter final : public juce::MouseListener
    {
        // Counts a click only when the event reached the overlay itself and not one of its
        // children.
        void mouseUp (const juce::MouseEvent& e) override { clicks += e.eventComponent == e.originalComponent ? 1 : 0; }
        int clicks = 0;
    } counter;

    // false means the listener hears the overlay alone, not its children.
    overlay.addMouseListener (&counter, false);

    KitViewsTestSupport::MouseDriver mouse (window);
    // (50, 50) lies inside the overlay's 100 x 100 bounds at the window's origin.
    mouse.press ({ 50.0f, 50.0f });
    mouse.release ({ 50.0f, 50.0f });

    EXPECT_EQ (counter.clicks, 1);
    EXPECT_FALSE (overlay.hasKeyboardFocus (true));
    // The counter was declared after the overlay, so it is destroyed first. Removing the listener
    // here keeps the overlay from holding a pointer to it.
    overlay.removeMouseListener (&counter);
}

//==============================================================================
TEST_F (SmallViewsTest, BadgeIsNamedAndHiddenFromAccessibility)
{
    QV_NotificationComponent badge ("3", juce::Colours::white, juce::Colours::red, themes);

    EXPECT_EQ (badge.getName(), "Notification Badge");
    EXPECT_FALSE (badge.isAccessible());
    EXPECT_FALSE (badge.getWantsKeyboardFocus());
    EXPECT_EQ (badge.text, "3");
    // The badge font is the bold custom font at 16 px, compared by typeface pointer and not only
    // by height.
    EXPECT_FLOAT_EQ (badge.font.getHeight(), 16.0f);
    EXPECT_EQ (badge.font.getTypefacePtr(), QV_Fonts::getCustomFont (16.0f, QV_Fonts::bold).getTypefacePtr());
}

TEST_F (SmallViewsTest, BadgeDrawsADiscInsetByOnePixelWithItsTextCentredInside)
{
    QV_NotificationComponent badge ("!", juce::Colours::white, juce::Colours::red, themes);
    badge.setSize (20, 20);
    const auto image = KitTestHelpers::render (badge);

    // With the default colour test, ink spans 1..18 of the 20 x 20 badge, which gives a one-pixel
    // inset on every side.
    EXPECT_EQ (inkBounds (image), juce::Rectangle<int> (1, 1, 18, 18));
    EXPECT_TRUE (isRed (image.getPixelAt (3, 10)));
    // The corners of the inset square are left empty, which tells a disc apart from a filled
    // square.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "a disc, not a square";
    EXPECT_EQ (image.getPixelAt (18, 18).getAlpha(), 0);

    const auto text = inkBounds (image, isWhite, 64);
    ASSERT_FALSE (text.isEmpty());
    // The text's ink must be centred within 1.5 px of the badge centre (10, 10) on both axes.
    EXPECT_NEAR (text.toFloat().getCentreX(), 10.0f, 1.5f);
    EXPECT_NEAR (text.toFloat().getCentreY(), 10.0f, 1.5f);
    EXPECT_TRUE (juce::Rectangle<int> (1, 1, 18, 18).contains (text));
}

TEST_F (SmallViewsTest, BadgeTwoPixelsWideOrNarrowerDrawsNothing)
{
    for (const int width : { 0, 1, 2 })
    {
        QV_NotificationComponent badge ("9", juce::Colours::white, juce::Colours::red, themes);
        // A component cannot render at zero width, so the width-0 case is rendered at width 1.
        badge.setSize (juce::jmax (1, width), 20);
        // This predicate accepts every colour with a threshold of 1, so any ink at all makes the
        // box non-empty.
        EXPECT_TRUE (inkBounds (KitTestHelpers::render (badge), [] (juce::Colour) { return true; }, 1).isEmpty())
            << "width " << width;
    }
}

TEST_F (SmallViewsTest, BadgeSqueezesATwoDigitTextBeforeShorteningIt)
{
    // At 80 px wide the text has room to spare. At 16 px the disc's inner box is 14 x 18, after
    // the one-pixel inset.
    const auto natural = textInk (themes, "12", 80, 20);
    const auto squeezed = textInk (themes, "12", 16, 20);
    ASSERT_FALSE (natural.isEmpty());
    // A precondition: if "12" already fit in 14 px, the test would prove nothing about squeezing.
    ASSERT_GT (natural.getWidth(), 14) << "the text must be too wide for the badge";

    EXPECT_TRUE (juce::Rectangle<int> (1, 1, 14, 18).contains (squeezed)) << squeezed.toString();
    EXPECT_EQ (squeezed.getHeight(), natural.getHeight()) << "squeezed across only";
    // For example, natural width 20 needs at least 20 * 7 / 10 - 1 = 13 px, so both digits stay
    // and only the spacing shrinks.
    EXPECT_GE (squeezed.getWidth(), natural.getWidth() * 7 / 10 - 1) << "both digits, squeezed";

    // A text that cannot fit even squeezed is cut: its ink still stays inside the badge.
    const auto cut = textInk (themes, "1234567", 16, 20);
    // Seven digits cannot fit in 14 px even when squeezed, yet the ink must not spill past the
    // inset.
    EXPECT_TRUE (juce::Rectangle<int> (1, 1, 14, 18).contains (cut)) << cut.toString();
}

TEST_F (SmallViewsTest, ThemeChangesLeaveBadgeAndRectangleColoursAlone)
{
    // Both views get explicit colours, so a theme change has nothing of its own to give them.
    QV_NotificationComponent badge ("7", juce::Colours::white, juce::Colours::red, themes);
    badge.setSize (24, 24);
    QV_RectangleComponent rectangle (juce::Colours::green);
    rectangle.setSize (10, 10);

    const auto badgeBefore = KitTestHelpers::render (badge);

    for (const auto* theme : { "Dark", "Bright" })
    {
        themes.setCurrentColourTheme (theme);
        const auto badgeAfter = KitTestHelpers::render (badge);

        // Compares every one of the 24 x 24 pixels. ASSERT stops at the first mismatch instead of
        // reporting hundreds of them.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ (badgeAfter.getPixelAt (x, y), badgeBefore.getPixelAt (x, y)) << theme << " at " << x << "," << y;

        EXPECT_EQ (KitTestHelpers::render (rectangle).getPixelAt (5, 5), juce::Colours::green) << theme;
    }
}

//==============================================================================
TEST_F (SmallViewsTest, ImageComponentStretchesItsImageOverItsWholeBounds)
{
    // A 100 x 50 picture: the left half is red and the right half is blue.
    juce::Image picture (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (picture);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 50, 50);
        g.setColour (juce::Colours::blue);
        g.fillRect (50, 0, 50, 50);
    }

    QV_ImageComponent view ("Product Icon");
    view.setImage (picture);
    // A 40 x 40 view scales the picture by 0.4 across and 0.8 down, which ignores its 2 : 1 aspect
    // ratio. The colour boundary falls at x = 20.
    view.setSize (40, 40);
    const auto image = KitTestHelpers::render (view);

    EXPECT_EQ (view.getName(), "Product Icon");

    for (const int y : { 1, 20, 38 })
    {
        // Columns 2 and 17 lie left of x = 20, and 22 and 37 lie right of it, at the top, middle
        // and bottom rows, so the stretch fills the whole height.
        EXPECT_EQ (image.getPixelAt (2, y), juce::Colours::red) << y;
        EXPECT_EQ (image.getPixelAt (17, y), juce::Colours::red) << y;
        EXPECT_EQ (image.getPixelAt (22, y), juce::Colours::blue) << y;
        EXPECT_EQ (image.getPixelAt (37, y), juce::Colours::blue) << y;
    }
}
