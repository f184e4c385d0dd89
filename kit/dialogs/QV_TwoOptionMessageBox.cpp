#include "kit/dialogs/QV_TwoOptionMessageBox.h"

#include "kit/dialogs/QV_MessageBoxLayout.h"
#include "kit/themes/QV_ColourIds.h"

QV_TwoOptionMessageBox::QV_TwoOptionMessageBox (juce::String title,
                                                juce::String message,
                                                juce::String option1Text,
                                                juce::String option2Text,
                                                QV_GraphicThemes& themes)
    : QV_Component ("Simple Message Box", themes),
      option1Button (option1Text, "Option 1 Button"),
      option2Button (option2Text, "Option 2 Button"),
      titleLabel (title, QV_MessageBoxLayout::titleStyle(), "Title Label"),
      messageText ({}, juce::Justification::centred, "Message Text", themes)
{
    // The component name is also what accessibility clients call the box.
    setTitle (getName());
    QV_MessageBoxLayout::setUpTexts (titleLabel, messageText, title, message, themes);
    updateVisualState();
    setSize (QV_MessageBoxLayout::defaultWidth, QV_MessageBoxLayout::defaultHeight);
}

QV_TwoOptionMessageBox::~QV_TwoOptionMessageBox() = default;

//==============================================================================
void QV_TwoOptionMessageBox::paint (juce::Graphics& g)
{
    g.fillAll (graphicThemes.getColourById (QV_ColourIds::calloutBoxBackgroundColour));
}

void QV_TwoOptionMessageBox::resized()
{
    const auto areas = QV_MessageBoxLayout::compute (getWidth(), getHeight());
    titleLabel.setBounds (areas.title);
    messageText.setBounds (areas.message);

    auto leftCell = areas.bottomRow;
    const auto rightCell = leftCell.removeFromRight ((int) (areas.bottomRow.getWidth() * 0.5));
    option1Button.setBounds (QV_MessageBoxLayout::centredControl (rightCell));
    option2Button.setBounds (QV_MessageBoxLayout::centredControl (leftCell));
}

void QV_TwoOptionMessageBox::updateVisualState()
{
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageText);
    addAndMakeVisible (option1Button);
    addAndMakeVisible (option2Button);
    resized();
    repaint();
}

void QV_TwoOptionMessageBox::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*)
{
    titleLabel.setColour (juce::Label::textColourId, graphicThemes.getColourById (QV_ColourIds::labelMainColour));
    resized();
    repaint();
}
