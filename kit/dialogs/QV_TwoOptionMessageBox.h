#pragma once

#include "kit/buttons/QV_TextButton.h"
#include "kit/dialogs/QV_MessageBoxBase.h"

/** A message box with a title, a message and two option buttons, 500 by 300 when built. The
    first option sits on the right, the second on the left. Its component name is that of the
    simple box, "Simple Message Box".

    It does not act on its buttons itself: QV_CalloutPresenter::showTwoOptionMessageBox gives
    them their actions and shows the box, which the presenter owns from then on. A caller may
    recolour the buttons before showing the box.
*/
class QV_TwoOptionMessageBox final : public QV_MessageBoxBase
{
public:
    QV_TwoOptionMessageBox (juce::String title, juce::String message, juce::String option1Text,
                            juce::String option2Text, QV_GraphicThemes& themes);
    ~QV_TwoOptionMessageBox() override;

    //==============================================================================
    /** Each centred in its half of the bottom row: option 1 in the right half, option 2 in
        the left half. */
    QV_TextButton option1Button;
    QV_TextButton option2Button;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_TwoOptionMessageBox)
};
