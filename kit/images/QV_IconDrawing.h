#pragma once

#include "kit/images/QV_Icon.h"

/** How a QV_Icon is drawn, the same by the icon component and the icon buttons: fitted into
    an area by its view box and filled or stroked by its style.
*/
namespace QV_IconDrawing
{
/** Fits the icon's view box (its path's bounds when the view box is empty) into the area,
    centred and keeping proportions, then scales it by the scale about the area's centre. */
juce::AffineTransform getFitting (const QV_Icon& icon, juce::Rectangle<float> area, float scale);

/** When the icon's path has at least one line or curve: transforms it by the fitting and
    then, while drawing, by the extra transform, and fills it (style 0) or strokes it
    (style 1: its stroke thickness, or 1.5 when that is 0 or less; curved joints, rounded
    ends) in the colour. Any other style, and a path of bare moves, draws nothing. */
void drawPath (juce::Graphics& g, const QV_Icon& icon, const juce::AffineTransform& fitting, juce::Colour colour,
               const juce::AffineTransform& extraTransform = {});
} // namespace QV_IconDrawing
