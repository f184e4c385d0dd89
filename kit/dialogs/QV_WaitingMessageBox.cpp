/*
 * A message box whose bottom row holds a refresh icon that spins from construction, drawn in the
 * theme's label colour and recoloured on theme changes.
 */
#include "kit/dialogs/QV_WaitingMessageBox.h"

#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
constexpr float spinnerScale = 0.5f;
}

QV_WaitingMessageBox::QV_WaitingMessageBox (juce::String title, juce::String message, QV_GraphicThemes& themes)
    : QV_MessageBoxBase ("Waiting Message Box", title, message, themes),
      spinner (QV_Icons::getRefreshIcon(), spinnerScale, juce::Colours::black, themes)
{
    // The icon is built black and then set to the current theme's label colour.
    spinner.setIconColour (themes.getColourById (QV_ColourIds::labelMainColour));
    spinner.startSpinning();

    finishBuilding ({ &spinner });
}

QV_WaitingMessageBox::~QV_WaitingMessageBox() = default;

//==============================================================================
void QV_WaitingMessageBox::colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme)
{
    // Recoloured before the base class handles the change, so the base's layout and repaint show
    // the new colour.
    spinner.setIconColour (graphicThemes.getColourById (QV_ColourIds::labelMainColour));
    QV_MessageBoxBase::colourThemeChanged (themes, newTheme);
}
