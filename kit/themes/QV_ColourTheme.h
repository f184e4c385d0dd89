#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

/** One named colour theme: colours stored under the keys of QV_ColourIds, in the order they
    were added. Theme names and colour ids are compared ignoring case.
*/
class QV_ColourTheme final
{
public:
    explicit QV_ColourTheme (const juce::String& themeName);

    /** Appends the colour under the id, unless the theme already holds that id (ignoring
        case): the first colour stored under an id is kept. */
    void addColour (const juce::String& colourId, juce::Colour colour);

    /** The colour of the first entry whose id equals the given one ignoring case, or
        transparent black when there is none. */
    juce::Colour getColourById (const juce::String& colourId) const;

    /** Whether the theme holds the id, ignoring case. */
    bool containsColourId (const juce::String& colourId) const;

    juce::String name;
    std::vector<std::pair<juce::String, juce::Colour>> colours;

private:
    JUCE_LEAK_DETECTOR (QV_ColourTheme)
};
