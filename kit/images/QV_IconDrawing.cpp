/*
 * Turns an icon into drawing. getFitting gives the transform from the icon's view box into an
 * area, and drawPath bakes that transform into a copy of the path before filling or stroking it.
 * Any extra transform, such as a spin, is left to the graphics context.
 */
#include "kit/images/QV_IconDrawing.h"

namespace QV_IconDrawing
{
namespace
{
    constexpr float defaultStrokeThickness = 1.5f;

    // A path holding only moves and closes has nothing to fill or stroke.
    bool hasLinesOrCurves (const juce::Path& path)
    {
        for (juce::Path::Iterator segment (path); segment.next();)
            if (segment.elementType != juce::Path::Iterator::startNewSubPath &&
                segment.elementType != juce::Path::Iterator::closePath)
                return true;

        return false;
    }
} // namespace

juce::AffineTransform getFitting (const QV_Icon& icon, juce::Rectangle<float> area, float scale)
{
    const auto& viewBox = icon.viewBox;
    const auto source = viewBox.getWidth() > 0.0f && viewBox.getHeight() > 0.0f ? viewBox : icon.path.getBounds();

    // For example, a 24 x 4.8 path in a 48 x 48 area is scaled by 2 to 48 x 9.6 and centred
    // vertically; a scale of 0.5 then halves that about the centre to 24 x 4.8.
    return juce::RectanglePlacement (juce::RectanglePlacement::centred)
        .getTransformToFit (source, area)
        .scaled (scale, scale, area.getCentreX(), area.getCentreY());
}

void drawPath (juce::Graphics& g, const QV_Icon& icon, const juce::AffineTransform& fitting, juce::Colour colour,
               const juce::AffineTransform& extraTransform)
{
    if (! hasLinesOrCurves (icon.path))
        return;

    g.setColour (colour);

    // Transformed before stroking, so the line width is in the drawing's pixels.
    auto shape = icon.path;
    shape.applyTransform (fitting);

    if (icon.style == 0)
    {
        g.fillPath (shape, extraTransform);
    }
    else if (icon.style == 1)
    {
        const auto thickness = icon.strokeThickness > 0.0f ? icon.strokeThickness : defaultStrokeThickness;
        g.strokePath (shape,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      extraTransform);
    }
}
} // namespace QV_IconDrawing
