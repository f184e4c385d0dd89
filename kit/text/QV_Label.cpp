/*
 * Builds label styles at fixed heights of the embedded faces and applies one to a framework label
 * when it is built; the three factories differ only in the height they pass.
 */
#include "kit/text/QV_Label.h"

namespace
{
QV_Label::Style makeStyle (juce::Colour colour, juce::Justification justification, float height,
                           QV_Fonts::Style style)
{
    // Fields in declaration order (colour, justification, font); a face outside QV_Fonts::Style
    // gives the framework's default font.
    return { colour, justification, QV_Fonts::getCustomFont (height, style) };
}
} // namespace

QV_Label::Style QV_Label::largeText (juce::Colour colour, juce::Justification justification, QV_Fonts::Style style)
{
    return makeStyle (colour, justification, 23.0f, style);
}

QV_Label::Style QV_Label::standardText (juce::Colour colour, juce::Justification justification, QV_Fonts::Style style)
{
    return makeStyle (colour, justification, 20.0f, style);
}

QV_Label::Style QV_Label::smallText (juce::Colour colour, juce::Justification justification, QV_Fonts::Style style)
{
    return makeStyle (colour, justification, 14.0f, style);
}

//==============================================================================
QV_Label::QV_Label (juce::String text, Style style, juce::String componentName)
    : juce::Label (componentName, text)
{
    setJustificationType (style.justification);
    setFont (style.font);
    setColour (juce::Label::textColourId, style.colour);
    // Insets the text by one pixel from each edge of the label's bounds.
    setBorderSize (juce::BorderSize<int> (1));
}

QV_Label::~QV_Label() = default;
