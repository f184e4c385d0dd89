#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Turns a logo drawing (an SVG file of 562 by 224 units) into the embedded logo image. */
namespace LogoRendering
{
constexpr int width = 562;
constexpr int height = 224;

/** The drawing rendered at the logo size on a transparent ground, or a null image with the
    reason in `error`. Message thread (fonts and drawables). */
juce::Image render (const juce::File& svgFile, juce::String& error);
} // namespace LogoRendering
