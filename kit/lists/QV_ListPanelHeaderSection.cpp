/*
 * Builds the section header rows that addSection() appends to the list. Each header has a label
 * showing the title over the left fifth of the row. A one-pixel line runs across the row's middle
 * in the text colour at half alpha. The constructor styles the label and colours it through
 * setColours(). The header itself, not the label, is the focusable and accessible element.
 */
#include "kit/lists/QV_ListPanel.h"

#include "kit/themes/QV_Fonts.h"

namespace
{
constexpr float titleFontHeight = 23.0f;
constexpr juce::uint8 lineAlpha = 0x80;
} // namespace

//==============================================================================
QV_ListPanel::HeaderSection::HeaderSection (const juce::String& title, juce::Colour textColour,
                                            juce::Colour labelBackground, int heightValue)
    : height (heightValue)
{
    label.setText (title, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (QV_Fonts::getCustomFont (titleFontHeight, QV_Fonts::regular));
    label.setBorderSize (juce::BorderSize<int> (1));
    label.setAccessible (false);
    addAndMakeVisible (label);

    setColours (textColour, labelBackground);

    setAccessible (true);
    setWantsKeyboardFocus (true);
    setHasFocusOutline (true);
    setTitle (title);
    setDescription (title);
}

void QV_ListPanel::HeaderSection::setColours (juce::Colour textColour, juce::Colour labelBackground)
{
    label.setColour (juce::Label::textColourId, textColour);
    label.setColour (juce::Label::backgroundColourId, labelBackground);
    lineColour = textColour;
    repaint();
}

void QV_ListPanel::HeaderSection::paint (juce::Graphics& g)
{
    g.setColour (lineColour.withAlpha (lineAlpha));
    // The line is one pixel high at row (height - 1) / 2 in integer division, so a 30-pixel header
    // draws it at y = 14.
    g.fillRect (0, (getHeight() - 1) / 2, getWidth(), 1);
}

void QV_ListPanel::HeaderSection::resized()
{
    // The label gets a fifth of the width, truncated: a 403-pixel header gives it 80 pixels.
    label.setBounds (0, 0, juce::jmin (getWidth(), (int) (0.2 * getWidth())), getHeight());
}

//==============================================================================
void QV_ListPanel::addSection (const juce::String& title, juce::Colour textColour, juce::Colour labelBackground,
                               int heightValue)
{
    // The list's item owns the header and the header is not selectable.
    insertItem (new HeaderSection (title, textColour, labelBackground, heightValue), true, -1, false, true);
    // AsyncUpdater folds repeated requests into one callback, so many sections added in a row
    // still cost a single layout.
    triggerAsyncUpdate();
    repaint();
}
