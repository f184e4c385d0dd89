#pragma once

#include "kit/themes/QV_Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's filled, rounded button with a caption.

    Clicking, keyboard handling, tooltips and accessibility are the framework's; only the
    drawing is the kit's. Under the kit's look-and-feel it is filled with
    textButtonBackgroundColourId and captioned in textButtonTextColourId (each looked up on the
    button first, then in the look-and-feel's table, then under the framework's text-button
    id), darkened while hovered or pressed and faded to 0.3 of its alpha while disabled.
    The colours are read at every paint, so a theme switch shows at the next repaint.
*/
class QV_TextButton : public juce::TextButton
{
public:
    /** Bold 20, not inverted. */
    QV_TextButton (juce::String text, juce::String componentName);
    ~QV_TextButton() override;

    /** Swaps fill and caption colours: filled with the caption colour, captioned in the
        background colour. Repaints, also when the value is unchanged. */
    void setInvertedColours (bool shouldBeInverted);
    bool hasInvertedColours() const noexcept { return invertedColours; }

    /** The caption font, before the look-and-feel's zoom. Repaints. */
    void setFont (juce::Font newFont);
    const juce::Font& getFont() const noexcept { return font; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Font font;
    bool invertedColours = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_TextButton)
};
