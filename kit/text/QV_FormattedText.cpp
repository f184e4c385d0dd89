#include "kit/text/QV_FormattedText.h"

QV_FormattedText::TextInfo QV_FormattedText::makeStyledText (juce::String text, juce::Colour colour, juce::Font font)
{
    return { text, colour, font };
}

QV_FormattedText::TextInfo QV_FormattedText::titleText (juce::String text, juce::Colour colour, QV_Fonts::Style style)
{
    return makeStyledText (text, colour, QV_Fonts::getCustomFont (37.0f, style));
}

QV_FormattedText::TextInfo QV_FormattedText::largeText (juce::String text, juce::Colour colour, QV_Fonts::Style style)
{
    return makeStyledText (text, colour, QV_Fonts::getCustomFont (23.0f, style));
}

QV_FormattedText::TextInfo QV_FormattedText::standardText (juce::String text, juce::Colour colour,
                                                           QV_Fonts::Style style)
{
    return makeStyledText (text, colour, QV_Fonts::getCustomFont (20.0f, style));
}

QV_FormattedText::TextInfo QV_FormattedText::mediumText (juce::String text, juce::Colour colour, QV_Fonts::Style style)
{
    return makeStyledText (text, colour, QV_Fonts::getCustomFont (16.0f, style));
}

//==============================================================================
QV_FormattedText::QV_FormattedText (std::vector<TextInfo> runs, juce::Justification justification,
                                    juce::String componentName, QV_GraphicThemes& themes)
    : QV_Component (componentName, themes)
{
    attributedText.setLineSpacing (0.0f);
    attributedText.setJustification (juce::Justification::left);
    attributedText.setWordWrap (juce::AttributedString::byWord);
    attributedText.setReadingDirection (juce::AttributedString::natural);

    setText (std::move (runs));
    attributedText.setJustification (justification);
    updateVisualState();
}

QV_FormattedText::~QV_FormattedText() = default;

void QV_FormattedText::setText (std::vector<TextInfo> runs)
{
    attributedText.clear();

    for (const auto& run : runs)
    {
        attributedText.append (graphicThemes.translated (run.text), run.font, run.colour);
        setTitle (run.text);
        setDescription (run.text);
    }

    updateVisualState();
}

void QV_FormattedText::setJustification (juce::Justification justification)
{
    attributedText.setJustification (justification);
    updateVisualState();
}

void QV_FormattedText::setTextColour (juce::Colour colour)
{
    attributedText.setColour (colour);
    updateVisualState();
}

//==============================================================================
void QV_FormattedText::paint (juce::Graphics& g)
{
    attributedText.draw (g, getLocalBounds().toFloat());
}

void QV_FormattedText::resized() {}

void QV_FormattedText::updateVisualState()
{
    attributedText.setWordWrap (juce::AttributedString::byWord);
    resized();
    repaint();
}
