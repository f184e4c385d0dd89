#pragma once

#include <juce_core/juce_core.h>

/** The names of the application's colour themes. */
namespace QV_ColourThemeIds
{
    /** "Bright", the default theme. */
    extern const juce::String bright;
    /** "Dark". */
    extern const juce::String dark;
}
