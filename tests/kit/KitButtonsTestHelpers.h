#pragma once

#include "tests/support/KitTestHelpers.h"

#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace KitButtonsTestHelpers
{
/** The Bright palette's colours that the kit's controls draw with. */
namespace Bright
{
    const juce::Colour background { 0xffffffff };
    const juce::Colour outline { 0xffbcbcbc };
    const juce::Colour accent { 0xff1fbdd2 };
    const juce::Colour foreground { 0xff18202d };
    const juce::Colour textField { 0xffececec };
} // namespace Bright

namespace Dark
{
    const juce::Colour background { 0xff232931 };
    const juce::Colour outline { 0xff393e46 };
    const juce::Colour accent { 0xff1fd28e };
    const juce::Colour foreground { 0xffeeeeee };
    const juce::Colour textField { 0xff18202d };
} // namespace Dark

const juce::Colour hoverOverlay = juce::Colours::black.withAlpha ((juce::uint8) 0x08);
const juce::Colour pressOverlay = juce::Colours::black.withAlpha ((juce::uint8) 0x1a);

/** The application look-and-feel on its own registry, declared before any component so that
    it outlives them all, and a parent that carries it to the controls under test. */
class KitButtonsTest : public ::testing::Test,
                       protected ThemedContext
{
protected:
    KitButtonsTest() { parent.setLookAndFeel (&lookAndFeel); }

    /** Makes the control a visible child of the parent, at the bounds given. */
    template <typename ControlType>
    ControlType& place (ControlType& control, juce::Rectangle<int> bounds)
    {
        control.setBounds (bounds);
        parent.addAndMakeVisible (control);
        return control;
    }

    /** Gives the parent the size and makes the control fill it. */
    template <typename ControlType>
    ControlType& placeFillingTheParent (ControlType& control, int width, int height)
    {
        parent.setSize (width, height);
        return place (control, { 0, 0, width, height });
    }

    juce::Component parent;
};

/** An image of the size filled with the colour. */
inline juce::Image filledImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}

/** A new button of the type, switched on without a notification. */
template <typename ButtonType, typename... Args>
std::unique_ptr<juce::Button> switchedOn (Args&&... args)
{
    auto button = std::make_unique<ButtonType> (std::forward<Args> (args)...);
    button->setToggleState (true, juce::dontSendNotification);
    return button;
}

/** True when every channel of the two colours differs by at most the tolerance. */
inline bool sameColour (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Checks one pixel against a colour, naming both when they differ. */
inline ::testing::AssertionResult pixelIs (const juce::Image& image,
                                           int x,
                                           int y,
                                           juce::Colour expected,
                                           int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);

    if (sameColour (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

/** The number of pixels of the area whose colour is the given one, within the tolerance. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (sameColour (image.getPixelAt (x, y), colour, tolerance))
                ++count;

    return count;
}

/** The smallest rectangle holding every pixel that differs between two renderings of the
    same size; empty when they are the same. */
inline juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    bool found = false;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            if (sameColour (a.getPixelAt (x, y), b.getPixelAt (x, y), 8))
                continue;

            const juce::Rectangle<int> pixel (x, y, 1, 1);
            area = found ? area.getUnion (pixel) : pixel;
            found = true;
        }
    }

    return area;
}

/** How densely the ink covers its area between two renderings of the same size: the
    per-pixel difference, relative to the largest one, summed and divided by the area's size.
    A bold face gives a clearly higher value than a regular one. */
inline float inkDensity (const juce::Image& blank, const juce::Image& drawn)
{
    const auto area = differingArea (blank, drawn);
    const auto difference = [&] (int x, int y)
    {
        const auto a = blank.getPixelAt (x, y), b = drawn.getPixelAt (x, y);
        return juce::jmax (std::abs (a.getRed() - b.getRed()),
                           std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()),
                           std::abs (a.getAlpha() - b.getAlpha()));
    };

    int largest = 1;
    float sum = 0.0f;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            largest = juce::jmax (largest, difference (x, y));
            sum += (float) difference (x, y);
        }
    }

    return area.isEmpty() ? 0.0f : sum / (float) largest / (float) (area.getWidth() * area.getHeight());
}

/** The ink density of a line of text drawn alone in the font. */
inline float inkDensity (const juce::Font& font, const juce::String& text)
{
    const juce::Image blank (juce::Image::ARGB, 600, 120, true);
    juce::Image drawn (juce::Image::ARGB, 600, 120, true);
    juce::Graphics g (drawn);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawText (text, drawn.getBounds(), juce::Justification::centred, false);
    return inkDensity (blank, drawn);
}

/** The width of the ink that a line of text leaves in the font. */
inline float inkWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, false).getWidth();
}
} // namespace KitButtonsTestHelpers
