/*
 * Lays out the menu's title bar inside an 8 padding: the title across the whole inner area, with
 * Back cut from its left and Done from its right, lying over the title's ends. updateVisualState
 * decides whether Back is a child, and resized places only the children that are present.
 */
#include "app/menu/VEXO_MenuHeader.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

VEXO_MenuHeader::VEXO_MenuHeader (QV_GraphicThemes& themes)
    : QV_Component ("Main Menu Header", themes),
      backButton ("Back", "Back Button"),
      doneButton ("Done", "Done Button"),
      titleLabel ("Title", QV_Label::largeText (juce::Colours::black, juce::Justification::centred, QV_Fonts::bold),
                  "Title Label")
{
    for (auto* button : { &backButton, &doneButton })
        button->setFont (QV_Fonts::getCustomFont (20.0f, QV_Fonts::bold));

    QV_AccessibilityHelpers::makeComponentAccessible (backButton, true, {});
    QV_AccessibilityHelpers::makeComponentAccessible (doneButton, true, {});
    QV_AccessibilityHelpers::makeComponentAccessible (titleLabel, false, {});

    // The buttons lie over the ends of the title, which must not take their clicks.
    titleLabel.setInterceptsMouseClicks (false, false);

    backButton.setInvertedColours (true);
    doneButton.setInvertedColours (true);

    updateVisualState();
}

VEXO_MenuHeader::~VEXO_MenuHeader() = default;

//==============================================================================
void VEXO_MenuHeader::paint (juce::Graphics& g)
{
    g.fillAll (graphicThemes.getColourById (QV_ColourIds::windowBackgroundColour));

    // The bottom line is drawn only when there is a row to draw it in.
    if (getHeight() > 0)
    {
        g.setColour (graphicThemes.getColourById (QV_ColourIds::windowOutlineColour));
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }
}

void VEXO_MenuHeader::resized()
{
    // Worked case for 500 by 60: inner is (8, 8, 484, 44), Back spans x 8 to 108 and Done x 392 to
    // 492; at 150 wide, Done gets only the 34 that are left.
    const juce::Rectangle<int> inner (padding, padding, juce::jmax (0, getWidth() - 2 * padding),
                                      juce::jmax (0, getHeight() - 2 * padding));

    if (titleLabel.getParentComponent() == this)
        titleLabel.setBounds (inner);

    auto remainder = inner;

    if (backButton.getParentComponent() == this)
        backButton.setBounds (remainder.removeFromLeft (juce::jmin (remainder.getWidth(), buttonWidth)));

    if (doneButton.getParentComponent() == this)
        doneButton.setBounds (remainder.removeFromRight (juce::jmin (remainder.getWidth(), buttonWidth)));
}

void VEXO_MenuHeader::updateVisualState()
{
    // Back is added or removed according to the flag; the title and Done are always children.
    if (showBackButton)
        addAndMakeVisible (backButton);
    else
        removeChildComponent (&backButton);

    resized();

    addAndMakeVisible (titleLabel);
    resized();

    addAndMakeVisible (doneButton);
    resized();

    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_MenuHeader::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* theme)
{
    if (theme == nullptr)
        return;

    titleLabel.setColour (juce::Label::textColourId, theme->getColourById (QV_ColourIds::labelMainColour));
    resized();
    repaint();
}
