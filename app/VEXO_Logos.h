#pragma once

#include "kit/themes/QV_GraphicThemes.h"

#include <juce_graphics/juce_graphics.h>

/** The application's two logos, embedded as PNG images of 562 by 224 pixels (drawn in
    resources/logos): dark ink for the bright theme and light ink for the dark one. A logo is
    decoded once and its pixels shared by every caller while any of them holds it: callers
    show it and never draw into it.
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

/** Where the logo draws its square tile, the emblem that stands for it where the whole logo
    would be too small to read. */
const juce::Rectangle<int> tileArea { 20, 32, 160, 160 };

/** The program's icon: the logo's tile alone, a square image of its own. */
juce::Image icon();
} // namespace VEXO_Logos
