#pragma once

#include "kit/QV_GraphicThemes.h"

#include <juce_graphics/juce_graphics.h>

/** The application's two logos, embedded as PNG images of 562 by 224 pixels (drawn in
    resources/logos): dark ink for the bright theme and light ink for the dark one. Each call
    decodes the image anew from the embedded data.
*/
namespace VEXO_Logos
{
constexpr int width = 562;
constexpr int height = 224;

juce::Image bright();
juce::Image dark();

/** The dark logo while the current theme is named "Dark" (ignoring case), else the bright
    one. */
juce::Image forCurrentTheme (const QV_GraphicThemes& themes);
} // namespace VEXO_Logos
