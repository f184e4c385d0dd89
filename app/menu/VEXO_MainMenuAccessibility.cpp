/*
 * Builds the Accessibility page's single row, a label beside the focus-outline switch, and keeps
 * that row laid out and coloured. The constructor sets up both controls' accessibility and calls
 * updateVisualState, which parents the two controls, lays them out and colours the label from the
 * current theme.
 */
#include "app/menu/VEXO_MainMenuAccessibility.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

VEXO_MainMenuAccessibility::VEXO_MainMenuAccessibility (QV_GraphicThemes& themes)
    : QV_Component ("Main Menu Acessibility", themes),
      focusOutlineSwitch ("Focus Outline Toggle"),
      focusOutlineLabel (
          "Enable Outline Focus",
          QV_Label::standardText (juce::Colour (0xffb6b6b6), juce::Justification::centredLeft, QV_Fonts::regular),
          "Enable Outline Focus Label")
{
    // The switch takes the label's text as its accessible text, while the label is given no text
    // of its own.
    QV_AccessibilityHelpers::makeComponentAccessible (focusOutlineSwitch, true, focusOutlineLabel.getText());
    QV_AccessibilityHelpers::makeComponentAccessible (focusOutlineLabel, false, {});
    updateVisualState();
}

VEXO_MainMenuAccessibility::~VEXO_MainMenuAccessibility() = default;

void VEXO_MainMenuAccessibility::resized()
{
    auto content = getLocalBounds().reduced (8);
    // jmin stops the 16-pixel indent from exceeding a content area narrower than that.
    content = content.withTrimmedLeft (juce::jmin (16, content.getWidth()));
    content.removeFromTop (40);

    // For 400×200 bounds, content starts at x 24, y 48 and is 368 wide; the switch takes x 342–392
    // of the 30-high row and the label takes x 24–334.
    if (focusOutlineLabel.getParentComponent() == this && focusOutlineSwitch.getParentComponent() == this)
    {
        auto row = content.removeFromTop (30);
        focusOutlineSwitch.setBounds (row.removeFromRight (50));
        row.removeFromRight (8);
        focusOutlineLabel.setBounds (row);
    }
}

void VEXO_MainMenuAccessibility::updateVisualState()
{
    // This first call places nothing, because the guard in resized needs both controls parented;
    // the second call places them.
    resized();
    addAndMakeVisible (focusOutlineLabel);
    addAndMakeVisible (focusOutlineSwitch);
    resized();
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_MainMenuAccessibility::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    // Without a theme the label turns transparent.
    focusOutlineLabel.setColour (juce::Label::textColourId,
                                 theme != nullptr ? theme->getColourById (QV_ColourIds::labelSecondaryColour)
                                                  : juce::Colours::transparentBlack);
    resized();
    repaint();
}
