/*
 * Builds the parts every message box shares and lays them out with QV_MessageBoxLayout. A
 * subclass's constructor ends with finishBuilding, which makes the parts children through
 * updateVisualState and then sets the default size; that size change runs resized again at the
 * real size.
 */
#include "kit/dialogs/QV_MessageBoxBase.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/dialogs/QV_MessageBoxLayout.h"
#include "kit/themes/QV_ColourIds.h"

QV_MessageBoxBase::QV_MessageBoxBase (const juce::String& componentName, const juce::String& title,
                                      const juce::String& message, QV_GraphicThemes& themes)
    : QV_Component (componentName, themes),
      titleLabel (title, QV_Label::largeText (juce::Colours::black, juce::Justification::centred, QV_Fonts::bold),
                  "Title Label"),
      messageText ({}, juce::Justification::centred, "Message Text", themes)
{
    // The component name is also what accessibility clients call the box.
    setTitle (getName());

    QV_AccessibilityHelpers::makeComponentAccessible (titleLabel, true, title);
    QV_AccessibilityHelpers::makeComponentAccessible (messageText, true, message);

    const auto textColour = themes.getColourById (QV_ColourIds::labelMainColour);
    titleLabel.setColour (juce::Label::textColourId, textColour);

    // The message is one formatted run in the regular font, coloured with labelMainColour as the
    // theme had it at construction; a later theme change does not recolour it.
    messageText.setText ({ QV_FormattedText::standardText (message, textColour, QV_Fonts::regular) });
    messageText.setJustification (juce::Justification::centred);
    messageText.updateVisualState();
}

QV_MessageBoxBase::~QV_MessageBoxBase() = default;

void QV_MessageBoxBase::finishBuilding (std::vector<juce::Component*> bottomRowControls)
{
    // Outside a debug build, any other count is stored, but layOutBottomRow then places none of
    // the controls.
    jassert (bottomRowControls.size() == 1 || bottomRowControls.size() == 2);

    bottomRow = std::move (bottomRowControls);
    updateVisualState();
    setSize (QV_MessageBoxLayout::defaultWidth, QV_MessageBoxLayout::defaultHeight);
}

//==============================================================================
void QV_MessageBoxBase::paint (juce::Graphics& g)
{
    g.fillAll (graphicThemes.getColourById (QV_ColourIds::calloutBoxBackgroundColour));
}

void QV_MessageBoxBase::resized()
{
    const auto areas = QV_MessageBoxLayout::compute (getWidth(), getHeight());
    titleLabel.setBounds (areas.title);
    messageText.setBounds (areas.message);
    layOutBottomRow (areas.bottomRow);
}

void QV_MessageBoxBase::layOutBottomRow (juce::Rectangle<int> row)
{
    if (bottomRow.size() == 1)
    {
        bottomRow[0]->setBounds (QV_MessageBoxLayout::centredControl (row));
        return;
    }

    if (bottomRow.size() == 2)
    {
        auto leftCell = row;
        // The right half is rounded down: the default 468-wide row gives two 234 cells, and a
        // 469-wide row gives 234 on the right and 235 on the left.
        const auto rightCell = leftCell.removeFromRight ((int) (row.getWidth() * 0.5));
        bottomRow[0]->setBounds (QV_MessageBoxLayout::centredControl (rightCell));
        bottomRow[1]->setBounds (QV_MessageBoxLayout::centredControl (leftCell));
    }
}

void QV_MessageBoxBase::updateVisualState()
{
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageText);

    for (auto* control : bottomRow)
        addAndMakeVisible (control);

    resized();
    repaint();
}

void QV_MessageBoxBase::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*)
{
    titleLabel.setColour (juce::Label::textColourId, graphicThemes.getColourById (QV_ColourIds::labelMainColour));
    resized();
    repaint();
}
