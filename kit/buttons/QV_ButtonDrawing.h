#pragma once

#include "kit/themes/QV_LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The drawing rules that every kit button shares: the look-and-feel test, the hover and press
    overlay, the fading of a disabled button and the zoomed caption font.
*/
namespace QV_ButtonDrawing
{
    /** The component's look-and-feel when it is the kit's; null under any other. */
    QV_LookAndFeel* getKitLookAndFeel (juce::Component& component);

    /** Black at alpha 1A while down, at alpha 08 while only highlighted, else transparent. */
    juce::Colour getOverlay (bool isHighlighted, bool isDown);

    /** The colour with its alpha multiplied by 0.3, rounded to the nearest integer (halves to
        even), as a disabled button draws it. */
    juce::Colour fadedForDisabled (juce::Colour colour);

    /** The toggle-button colours of a button in its toggle state, each resolved from the kit's id
        and then the framework's. */
    struct ToggleColours
    {
        juce::Colour background;
        juce::Colour caption;
        juce::Colour outline;
    };

    ToggleColours getToggleColours (QV_LookAndFeel& lookAndFeel, juce::Button& button);

    /** What a kit button draws under another look-and-feel: that look-and-feel's button
        background in the button's juce::TextButton::buttonColourId. */
    void drawFrameworkBackground (juce::Graphics& g, juce::Button& button, bool isHighlighted, bool isDown);

    /** The colour of a part of the button that a caller may set on the button itself under a
        framework id for each toggle state: the button's own colour for the id of its state
        when it has one for either id; otherwise, under the kit's look-and-feel, what kitColour
        makes of it (given the id of the state); otherwise the framework's lookup of that id. */
    juce::Colour getStateColour (juce::Button& button,
                                 int offColourId,
                                 int onColourId,
                                 const std::function<juce::Colour (QV_LookAndFeel&, int stateColourId)>& kitColour);

    /** The font with its height multiplied by the look-and-feel's zoom. */
    juce::Font zoomed (const juce::Font& font, const QV_LookAndFeel& lookAndFeel);

    /** Where a button with a margin draws: the area inset by the margin (a share of the width
        at the left and right, of the height at the top and bottom, each truncated to whole
        pixels) and the largest square centred in it, which holds a circular drawing. */
    struct DrawingArea
    {
        juce::Rectangle<int> area;
        juce::Rectangle<int> circle;
    };

    DrawingArea getDrawingArea (int width, int height, float margin);
} // namespace QV_ButtonDrawing
