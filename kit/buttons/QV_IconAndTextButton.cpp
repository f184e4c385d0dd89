/*
 * Splits the drawing area into an icon square and a caption rectangle, and paints a filled,
 * optionally rounded button with the icon and caption. The drawing area comes from
 * QV_ButtonDrawing::getDrawingArea using the bounds and margin. getIconArea and getCaptionArea cut
 * the same area at the same point, so together they cover it without overlapping. getCaptionFont
 * shrinks the zoomed font until the text fits its rectangle. getWidthForWholeCaption goes the
 * other way: it searches for a button width at which the unshrunk zoomed font fits.
 */
#include "kit/buttons/QV_IconAndTextButton.h"

#include "kit/buttons/QV_ButtonDrawing.h"

#include <cmath>

QV_IconAndTextButton::QV_IconAndTextButton (juce::String text,
                                            QV_SharedIcon iconToShow,
                                            float scale,
                                            juce::String componentName)
    : QV_IconButton (std::move (iconToShow), scale, componentName), font (QV_Fonts::getCustomFont (20.0f, QV_Fonts::regular))
{
    setButtonText (text);
    // Overrides the icon button's defaults. Here "circular" gives rounded corners on a rectangle
    // in paintButton, not a circle.
    setOutline (false);
    setCircular (true);
}

QV_IconAndTextButton::~QV_IconAndTextButton() = default;

void QV_IconAndTextButton::setIconPosition (int newPosition)
{
    iconPosition = newPosition;
    repaint();
}

void QV_IconAndTextButton::setInvertedColours (bool shouldBeInverted)
{
    invertedColours = shouldBeInverted;
    repaint();
}

//==============================================================================
juce::Rectangle<int> QV_IconAndTextButton::getIconArea() const
{
    const auto area = QV_ButtonDrawing::getDrawingArea (getWidth(), getHeight(), getMargin()).area;
    const auto side = juce::jmin (area.getWidth(), area.getHeight());

    // The square's side is the area's shorter side. For example, an 80x24 area gives a 24x24
    // square at the left when iconPosition is 0, and at the right end otherwise.
    return iconPosition == 0 ? area.withWidth (side) : area.withLeft (area.getRight() - side);
}

juce::Rectangle<int> QV_IconAndTextButton::getCaptionArea() const
{
    const auto area = QV_ButtonDrawing::getDrawingArea (getWidth(), getHeight(), getMargin()).area;
    const auto side = juce::jmin (area.getWidth(), area.getHeight());

    // The complement of getIconArea: the same 80x24 area leaves a 56x24 caption rectangle.
    return iconPosition == 0 ? area.withTrimmedLeft (side) : area.withTrimmedRight (side);
}

juce::Font QV_IconAndTextButton::getZoomedFont() const
{
    if (const auto* lookAndFeel = dynamic_cast<const QV_LookAndFeel*> (&getLookAndFeel()))
        return QV_ButtonDrawing::zoomed (font, *lookAndFeel);

    // Without the kit's look-and-feel the font is used unzoomed.
    return font;
}

juce::Font QV_IconAndTextButton::getCaptionFont() const
{
    auto captionFont = getZoomedFont();
    const auto available = (float) getCaptionArea().getWidth();
    const auto needed = captionFont.getStringWidthFloat (getButtonText());

    // Returns early when the text fits, and also when its measured width is zero, so the division
    // below never divides by zero.
    if (needed <= available || needed <= 0.0f)
        return captionFont;

    // Glyph widths do not scale exactly with the height; a few steps down settle it.
    auto height = captionFont.getHeight() * available / needed;

    // At most eight tries, each 3% smaller than the last, and none below height 1. If none fits,
    // the last font tried is returned even though it is still too wide. If the first guess is
    // already 1 or less, the unshrunk font is returned.
    for (int step = 0; step < 8 && height > 1.0f; ++step)
    {
        captionFont = captionFont.withHeight (height);

        if (captionFont.getStringWidthFloat (getButtonText()) <= available)
            break;

        height *= 0.97f;
    }

    return captionFont;
}

int QV_IconAndTextButton::captionWidthFor (int width, int height, float margin)
{
    const auto area = QV_ButtonDrawing::getDrawingArea (width, height, margin).area;
    // Mirrors getCaptionArea for any size: the drawing area's width less its icon square.
    return area.getWidth() - juce::jmin (area.getWidth(), area.getHeight());
}

int QV_IconAndTextButton::getWidthForWholeCaption (int height) const
{
    const auto needed = (int) std::ceil (getZoomedFont().getStringWidthFloat (getButtonText()));
    // The starting guess adds one icon square with the height as its side. The margin makes this
    // too narrow, so the loop widens it.
    auto width = needed + height;

    // The margin is a share of the width, so the caption's width grows a little slower than
    // the button's: step up to the first width that holds it.
    while (captionWidthFor (width, height, getMargin()) < needed && width < needed * 4 + height * 4)
        ++width;

    return width;
}

void QV_IconAndTextButton::paintButton (juce::Graphics& g,
                                        bool shouldDrawButtonAsHighlighted,
                                        bool shouldDrawButtonAsDown)
{
    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    if (lookAndFeel == nullptr)
    {
        // Without the kit's look-and-feel only the framework background is drawn, with no icon and
        // no caption.
        QV_ButtonDrawing::drawFrameworkBackground (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto geometry = QV_ButtonDrawing::getDrawingArea (getWidth(), getHeight(), getMargin());
    // The icon is drawn before the fills below, which cover the whole bounds.
    paintIcon (g, getIcon(), getIconArea().toFloat());

    // The corner radius is a third of the drawing area's height, capped at 6. An area 24 high gets
    // 6 and one 12 high gets 4; a non-circular button gets square corners.
    const auto cornerSize = isCircular() ? juce::jmin ((float) geometry.area.getHeight() / 3.0f, 6.0f) : 0.0f;
    const auto colours = QV_ButtonDrawing::getToggleColours (*lookAndFeel, *this);
    auto background = colours.background;
    auto caption = colours.caption;

    if (! isEnabled())
    {
        background = QV_ButtonDrawing::fadedForDisabled (background);
        caption = QV_ButtonDrawing::fadedForDisabled (caption);
    }

    // Swapping after the fade keeps both colours faded when a disabled button is inverted.
    if (invertedColours)
        std::swap (background, caption);

    // The fills use the full bounds, not the drawing area, so the margin only moves the icon and
    // the caption.
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (background);
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (caption);
    g.setFont (getCaptionFont());
    g.drawText (getButtonText(), getCaptionArea(), juce::Justification::centred, true);

    if (hasOutline())
    {
        // The caption colour, as the caption itself is drawn (swapped when inverted).
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
    }
}
