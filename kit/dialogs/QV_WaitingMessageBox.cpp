#include "kit/dialogs/QV_WaitingMessageBox.h"

#include "kit/dialogs/QV_MessageBoxLayout.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
constexpr float spinnerScale = 0.5f;
}

QV_WaitingMessageBox::QV_WaitingMessageBox (juce::String title, juce::String message, QV_GraphicThemes& themes)
    : QV_Component ("Waiting Message Box", themes),
      titleLabel (title, QV_MessageBoxLayout::titleStyle(), "Title Label"),
      messageText ({}, juce::Justification::centred, "Message Text", themes),
      spinner (QV_Icons::getRefreshIcon(), spinnerScale, juce::Colours::black, themes)
{
    // The component name is also what accessibility clients call the box.
    setTitle (getName());
    QV_MessageBoxLayout::setUpTexts (titleLabel, messageText, title, message, themes);
    spinner.setIconColour (themes.getColourById (QV_ColourIds::labelMainColour));
    spinner.startSpinning();

    updateVisualState();
    setSize (QV_MessageBoxLayout::defaultWidth, QV_MessageBoxLayout::defaultHeight);
}

QV_WaitingMessageBox::~QV_WaitingMessageBox() = default;

//==============================================================================
void QV_WaitingMessageBox::paint (juce::Graphics& g)
{
    g.fillAll (graphicThemes.getColourById (QV_ColourIds::calloutBoxBackgroundColour));
}

void QV_WaitingMessageBox::resized()
{
    const auto areas = QV_MessageBoxLayout::compute (getWidth(), getHeight());
    titleLabel.setBounds (areas.title);
    messageText.setBounds (areas.message);
    spinner.setBounds (QV_MessageBoxLayout::centredControl (areas.bottomRow));
}

void QV_WaitingMessageBox::updateVisualState()
{
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageText);
    addAndMakeVisible (spinner);
    resized();
    repaint();
}

void QV_WaitingMessageBox::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*)
{
    const auto textColour = graphicThemes.getColourById (QV_ColourIds::labelMainColour);
    titleLabel.setColour (juce::Label::textColourId, textColour);
    spinner.setIconColour (textColour);
    resized();
    repaint();
}
