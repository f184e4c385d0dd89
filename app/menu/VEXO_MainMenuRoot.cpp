/*
 * Shows the section card list over the whole page; construction adds the list, sizes it to the
 * bounds and applies the current theme.
 */
#include "app/menu/VEXO_MainMenuRoot.h"

VEXO_MainMenuRoot::VEXO_MainMenuRoot (QV_GraphicThemes& themes)
    : QV_Component ("Main Menu Root", themes),
      menuList (themes)
{
    updateVisualState();
}

VEXO_MainMenuRoot::~VEXO_MainMenuRoot() = default;

void VEXO_MainMenuRoot::resized()
{
    menuList.setBounds (getLocalBounds());
}

void VEXO_MainMenuRoot::updateVisualState()
{
    addAndMakeVisible (menuList);
    resized();
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}
