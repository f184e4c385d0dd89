#pragma once

#include "kit/buttons/QV_TextButton.h"
#include "kit/dialogs/QV_MessageBoxBase.h"

/** A message box with a title, a message and one confirm button, 500 by 300 when built.

    It does not act on its button itself: QV_CalloutPresenter::showSimpleMessageBox gives the
    button its action and shows the box, which the presenter owns from then on. A caller may
    recolour the button before showing the box.

    Return pressed anywhere in the box presses its one button, as it would with the button
    focused: the box takes the focus on its title first (for screen readers), and a keyboard
    user should not have to move to the button to answer.
*/
class QV_SimpleMessageBox final : public QV_MessageBoxBase
{
public:
    QV_SimpleMessageBox (juce::String title, juce::String message, juce::String buttonText, QV_GraphicThemes& themes);
    ~QV_SimpleMessageBox() override;

    /** Return presses the confirm button (when enabled) and is used; other keys are not. */
    bool keyPressed (const juce::KeyPress& key) override;

    //==============================================================================
    /** In the middle of the bottom row. */
    QV_TextButton confirmButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_SimpleMessageBox)
};
