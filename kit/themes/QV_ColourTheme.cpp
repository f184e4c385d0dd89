/*
 * Keeps a theme's colours as id-colour pairs searched one by one, ignoring case; adding keeps the
 * first colour for an id.
 */
#include "kit/themes/QV_ColourTheme.h"

#include <algorithm>

QV_ColourTheme::QV_ColourTheme (const juce::String& themeName)
    : name (themeName)
{
}

void QV_ColourTheme::addColour (const juce::String& colourId, juce::Colour colour)
{
    // Adding "TEXTEDITORTEXTCOLOUR" after "textEditorTextColour" changes nothing.
    if (! containsColourId (colourId))
        colours.emplace_back (colourId, colour);
}

juce::Colour QV_ColourTheme::getColourById (const juce::String& colourId) const
{
    for (const auto& [id, colour] : colours)
        if (id.equalsIgnoreCase (colourId))
            return colour;

    // A default colour is transparent black.
    return {};
}

bool QV_ColourTheme::containsColourId (const juce::String& colourId) const
{
    return std::any_of (colours.begin(), colours.end(),
                        [&] (const auto& entry) { return entry.first.equalsIgnoreCase (colourId); });
}
