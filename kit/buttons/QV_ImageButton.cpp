/*
 * Paints a bitmap button. When circular it clips the image to a circle, and it lays a hover or
 * press overlay and an optional outline over it. All shapes come from
 * QV_ButtonDrawing::getDrawingArea with the current margin. The drop shadow's colour is refreshed
 * from the kit's look-and-feel on each paint.
 */
#include "kit/buttons/QV_ImageButton.h"

#include "kit/buttons/QV_ButtonDrawing.h"

QV_ImageButton::QV_ImageButton (juce::String componentName, juce::Image imageToShow)
    : juce::Button (componentName), image (std::move (imageToShow))
{
}

QV_ImageButton::~QV_ImageButton() = default;

//==============================================================================
void QV_ImageButton::setCircular (bool shouldBeCircular)
{
    circular = shouldBeCircular;
    repaint();
}

void QV_ImageButton::setOutline (bool shouldHaveOutline)
{
    outline = shouldHaveOutline;
    repaint();
}

void QV_ImageButton::setMargin (float newMargin)
{
    margin = newMargin;
    repaint();
}

void QV_ImageButton::setImage (juce::Image newImage)
{
    image = std::move (newImage);
    repaint();
}

void QV_ImageButton::setImagePlacement (juce::RectanglePlacement newPlacement)
{
    imagePlacement = newPlacement;
    repaint();
}

//==============================================================================
void QV_ImageButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Restores the clip region after paint, since a circular button narrows it below.
    const juce::Graphics::ScopedSaveState savedState (g);
    const auto geometry = QV_ButtonDrawing::getDrawingArea (getWidth(), getHeight(), margin);
    const auto area = geometry.area.toFloat();
    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    // Under another look-and-feel the shadow keeps the colour it had last.
    if (lookAndFeel != nullptr)
        shadow.colour = lookAndFeel->checkAndReturnColour (this, { QV_LookAndFeel::calloutBoxOutlineColourId });

    shadow.radius = 1;

    juce::Path circle;
    circle.addEllipse (geometry.circle.toFloat());

    if (circular)
    {
        // The shadow is cast before the clip is reduced. Drawn after it, the shadow would lie
        // outside the circle and be cut away.
        shadow.drawForPath (g, circle);
        g.reduceClipRegion (circle);
    }

    // An invalid image leaves the area empty, but the overlay and outline are still drawn.
    if (image.isValid())
        g.drawImage (image, area, imagePlacement);

    g.setColour (QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));

    if (circular)
        g.fillPath (circle);
    else
        g.fillRect (area);

    // Without the kit's look-and-feel no outline is drawn, even when one was asked for.
    if (outline && lookAndFeel != nullptr)
    {
        g.setColour (lookAndFeel->checkAndReturnColour (this, { QV_LookAndFeel::toggleButtonOutlineColourId }));

        if (circular)
            g.strokePath (circle, juce::PathStrokeType (1.0f));
        else
            g.drawRect (area, 1.0f);
    }
}
