#pragma once

#include <juce_graphics/juce_graphics.h>

/** The faces of the Roboto family that the application carries, and the fonts made from them.
    Every text of the kit and of the application is set in one of these faces.
*/
namespace QV_Fonts
{
    /** The face of a font. */
    enum Style
    {
        regular = 0,
        italic = 1,
        bold = 2,
        boldItalic = 3,
        light = 4,
        lightItalic = 5,
        medium = 6,
        mediumItalic = 7,
        thin = 8,
        thinItalic = 9
    };

    /** A font of the given height in one of the embedded faces.

        A value outside Style gives the framework's default font, whose height is left at its
        default. Each face is read from the embedded data once and shared by all its fonts.
        Safe to call from any thread.
    */
    juce::Font getCustomFont (float height, Style style);
} // namespace QV_Fonts
