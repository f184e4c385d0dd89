#include "kit/dialogs/QV_SimpleMessageBox.h"

#include "kit/dialogs/QV_MessageBoxLayout.h"
#include "kit/themes/QV_ColourIds.h"

QV_SimpleMessageBox::QV_SimpleMessageBox (juce::String title,
                                          juce::String message,
                                          juce::String buttonText,
                                          QV_GraphicThemes& themes)
    : QV_Component ("Simple Message Box", themes),
      confirmButton (buttonText, "Confirm Button"),
      titleLabel (title, QV_MessageBoxLayout::titleStyle(), "Title Label"),
      messageText ({}, juce::Justification::centred, "Message Text", themes)
{
    // The component name is also what accessibility clients call the box.
    setTitle (getName());
    QV_MessageBoxLayout::setUpTexts (titleLabel, messageText, title, message, themes);
    updateVisualState();
    setSize (QV_MessageBoxLayout::defaultWidth, QV_MessageBoxLayout::defaultHeight);
}

QV_SimpleMessageBox::~QV_SimpleMessageBox() = default;

//==============================================================================
void QV_SimpleMessageBox::paint (juce::Graphics& g)
{
    g.fillAll (graphicThemes.getColourById (QV_ColourIds::calloutBoxBackgroundColour));
}

void QV_SimpleMessageBox::resized()
{
    const auto areas = QV_MessageBoxLayout::compute (getWidth(), getHeight());
    titleLabel.setBounds (areas.title);
    messageText.setBounds (areas.message);
    confirmButton.setBounds (QV_MessageBoxLayout::centredControl (areas.bottomRow));
}

void QV_SimpleMessageBox::updateVisualState()
{
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageText);
    addAndMakeVisible (confirmButton);
    resized();
    repaint();
}

void QV_SimpleMessageBox::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*)
{
    titleLabel.setColour (juce::Label::textColourId, graphicThemes.getColourById (QV_ColourIds::labelMainColour));
    resized();
    repaint();
}
