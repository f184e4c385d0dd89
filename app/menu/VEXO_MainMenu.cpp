/*
 * Builds the main menu view: a header over a carousel stack panel, and the page slots it owns. The
 * constructor disables dragging, makes the menu a keyboard focus container and adds both children.
 * The layout gives the header up to maxHeaderHeight and gives the rest to the stack.
 */
#include "app/menu/VEXO_MainMenu.h"

#include "app/menu/VEXO_MainMenuAbout.h"
#include "app/menu/VEXO_MainMenuAccessibility.h"
#include "app/menu/VEXO_MainMenuGeneral.h"
#include "app/menu/VEXO_MainMenuInstallationPaths.h"
#include "app/menu/VEXO_MainMenuRoot.h"
#include "app/menu/VEXO_MainMenuWelcome.h"

VEXO_MainMenu::VEXO_MainMenu (QV_GraphicThemes& themes)
    : QV_Component ("Main Menu", themes),
      header (themes),
      stackPanel (themes, transitionThreshold, transitionDurationMs)
{
    // Pages change only through the controller, never by dragging.
    stackPanel.carousel.setDragDisabled (true);

    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    updateVisualState();
}

VEXO_MainMenu::~VEXO_MainMenu()
{
    // The destructor body runs before any member is destroyed, so the pages go while the stack
    // panel and header still exist.
    aboutPage.reset();
    welcomePage.reset();
    accessibilityPage.reset();
    pathsPage.reset();
    generalPage.reset();
    rootPage.reset();
}

//==============================================================================
void VEXO_MainMenu::resized()
{
    auto area = getLocalBounds();
    auto headerHeight = 0;

    if (header.getParentComponent() == this)
    {
        // E.g. with a height of 500 the header gets 80 and the stack 420; with a height of 50 the
        // header gets 50 and the stack 0.
        header.setBounds (area.removeFromTop (juce::jmin (getHeight(), maxHeaderHeight)));
        headerHeight = header.getHeight();
    }

    if (stackPanel.getParentComponent() == this)
        stackPanel.setBounds (0, headerHeight, getWidth(), getHeight() - headerHeight);
}

void VEXO_MainMenu::updateVisualState()
{
    addAndMakeVisible (header);
    addAndMakeVisible (stackPanel);
    resized();
}
