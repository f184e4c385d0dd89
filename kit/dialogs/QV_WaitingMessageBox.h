#pragma once

#include "kit/dialogs/QV_MessageBoxBase.h"
#include "kit/images/QV_IconComponent.h"

/** A message box with a title, a message and a spinning refresh icon instead of a button,
    500 by 300 when built. Nothing in it closes it: its owner shows it through
    QV_CalloutPresenter::showCallout and hides it when the work it stands for ends. It spins
    from its construction until it is destroyed.
*/
class QV_WaitingMessageBox final : public QV_MessageBoxBase
{
public:
    QV_WaitingMessageBox (juce::String title, juce::String message, QV_GraphicThemes& themes);
    ~QV_WaitingMessageBox() override;

    //==============================================================================
    /** Recolours the title and the spinner (not the message), lays out and repaints. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    //==============================================================================
    /** In the middle of the bottom row. */
    QV_IconComponent spinner;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_WaitingMessageBox)
};
