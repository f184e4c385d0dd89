#pragma once

#include <juce_graphics/juce_graphics.h>

/** Reading a screenshot of the built program by its colours. */
namespace ScreenPixels
{
/** The cards' fill in the bright theme. */
inline const juce::Colour cardColour { 0xffececec };

/** How many pixels of the picture have exactly that colour. */
inline int countPixels (const juce::Image& shot, juce::Colour colour)
{
    int count = 0;

    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            count += shot.getPixelAt (x, y) == colour ? 1 : 0;

    return count;
}

/** The bounds of every pixel of that colour; empty when there is none. */
inline juce::Rectangle<int> boundsOf (const juce::Image& shot, juce::Colour colour)
{
    juce::Rectangle<int> bounds;

    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (shot.getPixelAt (x, y) == colour)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}
} // namespace ScreenPixels
