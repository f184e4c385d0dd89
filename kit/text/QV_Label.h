#pragma once

#include "kit/themes/QV_Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A framework label preset from a style: text colour, justification and an embedded face at
    a fixed height. Shows its text exactly as given (never translated) and keeps the colour of
    its style until its owner sets juce::Label::textColourId.
*/
class QV_Label final : public juce::Label
{
public:
    /** How a label looks. The factories below set all three fields. */
    struct Style
    {
        juce::Colour colour;
        juce::Justification justification { juce::Justification::centredLeft };
        juce::Font font;
    };

    /** Height 23. */
    static Style largeText (juce::Colour colour, juce::Justification justification, QV_Fonts::Style style);

    /** Height 20. */
    static Style standardText (juce::Colour colour, juce::Justification justification, QV_Fonts::Style style);

    /** Height 14. */
    static Style smallText (juce::Colour colour, juce::Justification justification, QV_Fonts::Style style);

    //==============================================================================
    /** Applies the style's justification, font and colour, and a border of 1 on every side. */
    QV_Label (juce::String text, Style style, juce::String componentName);
    ~QV_Label() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_Label)
};
