/*
 * Renders icon buttons, icon-and-text buttons and image buttons, and checks their pixels, along
 * with the geometry function they share. Each test sizes a button with the fixture's place, which
 * returns the button for chained setters and which parent.setEnabled also affects. It draws the
 * button with KitTestHelpers::render and probes the image with pixelIs or countPixels. The
 * expected values are the Bright theme's foreground, the look and feel's outline colour, and the
 * press and hover overlays. An empty colour passed to these probes stands for a pixel left
 * untouched. The cases give coordinates worked out from the margin, the circle, the icon square
 * and the way images are fitted.
 */
#include "KitButtonsTestHelpers.h"

#include "kit/buttons/QV_ButtonDrawing.h"
#include "kit/buttons/QV_IconAndTextButton.h"
#include "kit/buttons/QV_IconButton.h"
#include "kit/buttons/QV_ImageButton.h"

using namespace KitButtonsTestHelpers;

namespace
{
/** A filled square from (0, 0) to (10, 10), with the view box given. */
QV_SharedIcon squareIcon (juce::Rectangle<float> viewBox = {})
{
    // The path spans (0, 0) to (10, 10). When the view box is empty, which is the default, the
    // icon is fitted by the bounds of the path.
    auto icon = std::make_shared<QV_Icon>();
    icon->path.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    icon->viewBox = viewBox;
    return icon;
}

const juce::Colour red { 0xffff0000 };

class IconButtonTest : public KitButtonsTest
{
};
} // namespace

//==============================================================================
TEST (QV_ButtonDrawing, InsetsTheDrawingAreaByTheMarginAndCentresTheCircleInIt)
{
    struct Case
    {
        int width, height;
        float margin;
        juce::Rectangle<int> area, circle;
    };

    // For 40 x 30 with margin 0.15, the insets are 6 and 4.5, which lands at 4, giving area (6, 4,
    // 28, 22). The circle's diameter is the smaller side, 22, centred horizontally at 6 + (28 -
    // 22) / 2 = 9. For 100 x 30 with margin 0.05, the circle is 28 at 5 + (90 - 28) / 2 = 36.
    // Margin 0.7 on 10 x 10 collapses the area to zero size at (7, 7).
    const Case cases[] = {
        { 40, 30, 0.15f, { 6, 4, 28, 22 }, { 9, 4, 22, 22 } },
        { 40, 40, 0.0f, { 0, 0, 40, 40 }, { 0, 0, 40, 40 } },
        { 100, 30, 0.05f, { 5, 1, 90, 28 }, { 36, 1, 28, 28 } },
        { 10, 10, 0.7f, { 7, 7, 0, 0 }, { 7, 7, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        const auto geometry = QV_ButtonDrawing::getDrawingArea (c.width, c.height, c.margin);
        EXPECT_EQ (geometry.area, c.area) << c.width << " x " << c.height << " margin " << c.margin;
        EXPECT_EQ (geometry.circle, c.circle) << c.width << " x " << c.height << " margin " << c.margin;
    }
}

TEST_F (IconButtonTest, FillsTheCircleOrTheWholeDrawingArea)
{
    // A null icon with the toggle on fills only the shape's background. With margin 0.15, the
    // geometry is the first case above, so (8, 15) lies in the area but outside the circle, and
    // (3, 15) and (20, 2) lie in the margin.
    QV_IconButton button (nullptr, 0.4f, "Notification Button");
    place (button, { 0, 0, 40, 30 }).setToggleState (true, juce::dontSendNotification);
    button.setMargin (0.15f);

    button.setCircular (true);
    auto image = KitTestHelpers::render (button);
    EXPECT_TRUE (pixelIs (image, 20, 15, Bright::foreground));
    EXPECT_TRUE (pixelIs (image, 8, 15, {})) << "inside the area, outside the circle";

    button.setCircular (false);
    image = KitTestHelpers::render (button);
    EXPECT_TRUE (pixelIs (image, 8, 15, Bright::foreground));
    EXPECT_TRUE (pixelIs (image, 3, 15, {})) << "in the margin";
    EXPECT_TRUE (pixelIs (image, 20, 2, {})) << "in the margin";
}

TEST_F (IconButtonTest, FitsTheIconByItsViewBoxOrWithoutOneByItsPathAndScalesItAboutTheCentre)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<float> viewBox;
        juce::Point<int> drawn[2], clear[2];
    };

    const Case cases[] = {
        // The square fits the 100 x 60 area as 60 x 60, then half of that about the centre.
        { "no view box", {}, { { 50, 30 }, { 37, 17 } }, { { 33, 30 }, { 50, 13 } } },
        // A 20 x 10 view box fits as 100 x 50, halved to (25, 17.5, 50, 25): the square is its
        // left half.
        { "a 20 x 10 view box", { 0.0f, 0.0f, 20.0f, 10.0f }, { { 30, 30 }, { 45, 40 } }, { { 60, 30 }, { 30, 15 } } },
    };

    for (const auto& c : cases)
    {
        QV_IconButton button (squareIcon (c.viewBox), 0.5f, "Options Button");
        const auto image = KitTestHelpers::render (place (button, { 0, 0, 100, 60 }));

        for (const auto point : c.drawn)
            EXPECT_TRUE (pixelIs (image, point.x, point.y, Bright::foreground)) << c.name;

        for (const auto point : c.clear)
            EXPECT_TRUE (pixelIs (image, point.x, point.y, {})) << c.name;
    }
}

TEST_F (IconButtonTest, DrawsTheIconInItsOwnTextColourFadedWhileDisabled)
{
    QV_IconButton button (squareIcon(), 0.5f, "Action Button");
    // The icon is drawn in the button's own textColourOffId colour, here red.
    place (button, { 0, 0, 60, 60 }).setColour (juce::TextButton::textColourOffId, red);

    EXPECT_TRUE (pixelIs (KitTestHelpers::render (button), 30, 30, red));

    parent.setEnabled (false);
    // While the button is disabled, the icon is drawn at an alpha of 76 out of 255, with a
    // tolerance of 3.
    EXPECT_TRUE (pixelIs (KitTestHelpers::render (button), 30, 30, red.withAlpha ((juce::uint8) 76), 3));
}

TEST_F (IconButtonTest, TakesTheOutlineColourFromTheLookAndFeelOnly)
{
    QV_IconButton button (nullptr, 0.4f, "Icon");
    // The red set on the button itself must be ignored; the outline at the left edge has to match
    // the look and feel's colour.
    place (button, { 0, 0, 40, 30 }).setColour (QV_LookAndFeel::toggleButtonOutlineColourId, red);
    button.setOutline (true);

    const auto tableOutline = lookAndFeel.findColour (QV_LookAndFeel::toggleButtonOutlineColourId);
    // The look and feel's colour must be visible, or the pixel check would pass with no outline
    // drawn.
    ASSERT_NE (tableOutline.getAlpha(), 0);
    EXPECT_TRUE (pixelIs (KitTestHelpers::render (button), 0, 15, tableOutline));
}

TEST_F (IconButtonTest, NullIconDrawsOnlyTheBackground)
{
    QV_IconButton button (nullptr, 0.4f, "Icon");
    const auto image = KitTestHelpers::render (place (button, { 0, 0, 30, 30 }));
    // An untoggled button with no icon leaves all 30 x 30 = 900 pixels untouched.
    EXPECT_EQ (countPixels (image, image.getBounds(), {}, 0), 900);
}

//==============================================================================
namespace
{
struct IconPositionCase
{
    int position;
    juce::Rectangle<int> iconArea, captionArea;
};
} // namespace

TEST_F (IconButtonTest, IconAndTextButtonSplitsItsAreaIntoTheIconSquareAndTheCaption)
{
    // The icon takes a square whose side is the height, 30. Position 0 puts it on the left and 1
    // on the right, and the caption takes the remaining 70 x 30.
    QV_IconAndTextButton button ("Go", squareIcon(), 0.5f, "Refresh Button");
    place (button, { 0, 0, 100, 30 });

    // By default, an icon-and-text button is circular and has no outline.
    EXPECT_TRUE (button.isCircular());
    EXPECT_FALSE (button.hasOutline());
    EXPECT_EQ (button.getButtonText(), "Go");

    for (const auto& c : { IconPositionCase { 0, { 0, 0, 30, 30 }, { 30, 0, 70, 30 } },
                           IconPositionCase { 1, { 70, 0, 30, 30 }, { 0, 0, 70, 30 } } })
    {
        button.setIconPosition (c.position);
        EXPECT_EQ (button.getIconArea(), c.iconArea) << "position " << c.position;
        EXPECT_EQ (button.getCaptionArea(), c.captionArea) << "position " << c.position;

        button.setButtonText ({});
        const auto iconOnly = KitTestHelpers::render (button);
        button.setButtonText ("Go");
        // Rendering without text and then with text isolates the caption's pixels. They must fall
        // inside the caption area, while the icon-only render leaves all 70 x 30 caption pixels
        // untouched.
        const auto caption = differingArea (iconOnly, KitTestHelpers::render (button));

        EXPECT_FALSE (caption.isEmpty()) << "position " << c.position;
        EXPECT_TRUE (c.captionArea.contains (caption)) << "position " << c.position;
        EXPECT_TRUE (pixelIs (iconOnly, c.iconArea.getCentreX(), 15, Bright::foreground)) << "position " << c.position;
        EXPECT_EQ (countPixels (iconOnly, c.captionArea, {}, 0), 70 * 30) << "position " << c.position;
    }
}

TEST_F (IconButtonTest, IconAndTextButtonNeverCutsItsCaption)
{
    QV_IconAndTextButton button ("Install All (20000)", squareIcon(), 0.5f, "Install All Button");
    place (button, { 0, 0, 150, 40 });
    // The reference font is the button's font zoomed by the look and feel, the size at which the
    // caption is drawn when it fits.
    const auto fullFont = QV_ButtonDrawing::zoomed (button.getFont(), lookAndFeel);
    const auto caption = button.getButtonText();

    // Too narrow: the caption is drawn smaller, whole.
    ASSERT_GT (fullFont.getStringWidthFloat (caption), (float) button.getCaptionArea().getWidth());
    EXPECT_LE (button.getCaptionFont().getStringWidthFloat (caption), (float) button.getCaptionArea().getWidth());
    EXPECT_LT (button.getCaptionFont().getHeight(), fullFont.getHeight());

    // At the width it asks for, it is drawn at its own font.
    const auto wide = button.getWidthForWholeCaption (40);
    button.setSize (wide, 40);
    EXPECT_LE (fullFont.getStringWidthFloat (caption), (float) button.getCaptionArea().getWidth());
    EXPECT_EQ (button.getCaptionFont().getHeight(), fullFont.getHeight());

    button.setSize (wide - 1, 40);
    EXPECT_GT (fullFont.getStringWidthFloat (caption), (float) button.getCaptionArea().getWidth())
        << "the narrowest such width";
}

TEST_F (IconButtonTest, IconAndTextButtonDarkensItsIconWithTheOverlay)
{
    QV_IconAndTextButton button ("", squareIcon(), 0.5f, "Install All Button");
    place (button, { 0, 0, 100, 30 });
    // Held down with no caption, the icon's pixels are the foreground with the press overlay drawn
    // over them.
    button.setState (juce::Button::buttonDown);

    EXPECT_TRUE (pixelIs (KitTestHelpers::render (button), 15, 15, Bright::foreground.overlaidWith (pressOverlay)));
}

//==============================================================================
namespace
{
struct PlacementCase
{
    const char* name;
    int imageSize;
    float margin;
    std::vector<juce::Point<int>> red, empty;
};
} // namespace

TEST_F (IconButtonTest, ImageButtonShrinksLargeImagesAndCentresSmallOnesAtTheirSize)
{
    // "small": the 10-pixel image is centred in 40 x 40, spanning 15 to 25. "large": the 80-pixel
    // image is shrunk to fill the whole button. "large with margin": a margin of 0.25 leaves the
    // area 10 to 30, so (8, 20) and (20, 31) stay empty.
    const PlacementCase cases[] = {
        { "small", 10, 0.0f, { { 20, 20 }, { 16, 24 } }, { { 12, 20 }, { 20, 27 } } },
        { "large", 80, 0.0f, { { 1, 20 }, { 38, 38 } }, {} },
        { "large with margin", 80, 0.25f, { { 11, 11 }, { 28, 28 } }, { { 8, 20 }, { 20, 31 } } },
    };

    for (const auto& c : cases)
    {
        QV_ImageButton button ("About Button", filledImage (c.imageSize, c.imageSize, red));
        place (button, { 0, 0, 40, 40 }).setMargin (c.margin);
        const auto image = KitTestHelpers::render (button);

        for (const auto& point : c.red)
            EXPECT_TRUE (pixelIs (image, point.x, point.y, red)) << c.name;

        for (const auto& point : c.empty)
            EXPECT_TRUE (pixelIs (image, point.x, point.y, {})) << c.name;
    }
}

TEST_F (IconButtonTest, CircularImageButtonClipsImageAndOverlayToTheCircle)
{
    QV_ImageButton button ("Account Button", filledImage (40, 40, red));
    place (button, { 0, 0, 40, 40 }).setCircular (true);
    // Hovered, so the centre shows red with the hover overlay over it.
    button.setState (juce::Button::buttonOver);
    const auto image = KitTestHelpers::render (button);

    EXPECT_TRUE (pixelIs (image, 20, 20, red.overlaidWith (hoverOverlay)));

    // The corners lie outside the inscribed circle, so the image and the overlay must both be
    // clipped there.
    for (const auto& corner : { juce::Point<int> { 2, 2 }, { 37, 2 }, { 2, 37 }, { 37, 37 } })
        EXPECT_TRUE (pixelIs (image, corner.x, corner.y, {}));
}

TEST_F (IconButtonTest, OutlinedImageButtonDrawsTheOutlineOverTheImage)
{
    QV_ImageButton button ("Account Image", filledImage (40, 40, red));
    place (button, { 0, 0, 40, 40 }).setOutline (true);
    const auto outline = lookAndFeel.findColour (QV_LookAndFeel::toggleButtonOutlineColourId);
    const auto image = KitTestHelpers::render (button);

    // At the left edge, the outline is drawn over the image; the centre keeps the image's own red.
    EXPECT_TRUE (pixelIs (image, 0, 20, red.overlaidWith (outline)));
    EXPECT_TRUE (pixelIs (image, 20, 20, red));
}

TEST_F (IconButtonTest, ImageButtonWithoutImageDrawsOnlyTheOverlay)
{
    QV_ImageButton button ("About Button", {});
    place (button, { 0, 0, 30, 30 }).setState (juce::Button::buttonDown);
    const auto image = KitTestHelpers::render (button);

    // With no image, every one of the 900 pixels is the press overlay alone, within a tolerance of
    // 1.
    EXPECT_EQ (countPixels (image, image.getBounds(), pressOverlay, 1), 900);
}
