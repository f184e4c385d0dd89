/*
 * Draws the SVG at scale 1 into a cleared ARGB image of the fixed logo size, so anything outside
 * it is clipped; a file that does not parse gives a null image.
 */
#include "tools/logos/LogoRendering.h"

juce::Image LogoRendering::render (const juce::File& svgFile, juce::String& error)
{
    const auto drawing = juce::Drawable::createFromSVGFile (svgFile);

    if (drawing == nullptr)
    {
        error = "not an SVG drawing";
        return {};
    }

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    drawing->draw (g, 1.0f); // in the drawing's own units, which are pixels
    return image;
}
