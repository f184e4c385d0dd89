#pragma once

#include "kit/themes/QV_Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's underlined link that opens a web page.

    A click hands the address to the platform opener, which opens only http and https
    addresses and never goes through a shell. The caption is drawn in the button's own font
    and justification (not the framework hyperlink's), underlined, in labelMainColourId, and
    darkened while hovered or pressed. The address may be replaced with setURL.
*/
class QV_HyperLinkButton : public juce::HyperlinkButton
{
public:
    /** Regular 20, centred. */
    QV_HyperLinkButton (juce::String text, juce::URL url, juce::String componentName);
    ~QV_HyperLinkButton() override;

    /** Stores the justification and gives the framework hyperlink the same. Repaints. */
    void setJustification (juce::Justification newJustification);
    juce::Justification getJustification() const noexcept { return justification; }

    /** Stores the font and hands it to the framework hyperlink too. Repaints. */
    void setFont (juce::Font newFont);
    const juce::Font& getFont() const noexcept { return font; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

protected:
    /** Opens the address through the platform opener; anything but http and https is refused. */
    void clicked() override;
    void clicked (const juce::ModifierKeys& modifiers) override;

private:
    void drawCaption (juce::Graphics& g, juce::Colour colour, const juce::Font& fontToUse);

    juce::Font font;
    juce::Justification justification { juce::Justification::centred };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_HyperLinkButton)
};
