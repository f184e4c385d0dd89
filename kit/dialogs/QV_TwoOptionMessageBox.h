#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/text/QV_FormattedText.h"
#include "kit/text/QV_Label.h"

/** A message box with a title, a message and two option buttons, 500 by 300 when built. The
    first option sits on the right, the second on the left. Its component name is that of the
    simple box, "Simple Message Box".

    It does not act on its buttons itself: QV_CalloutPresenter::showTwoOptionMessageBox gives
    them their actions and shows the box, which the presenter owns from then on. A caller may
    recolour the buttons before showing the box.
*/
class QV_TwoOptionMessageBox final : public QV_Component
{
public:
    QV_TwoOptionMessageBox (juce::String title,
                            juce::String message,
                            juce::String option1Text,
                            juce::String option2Text,
                            QV_GraphicThemes& themes);
    ~QV_TwoOptionMessageBox() override;

    //==============================================================================
    /** Fills the box with the theme's calloutBoxBackgroundColour. */
    void paint (juce::Graphics& g) override;

    /** Title on top, message in the middle; the bottom row is split into a right half for
        option 1 and a left half for option 2, each button centred in its half. */
    void resized() override;

    /** Adds the parts as visible children, lays out and repaints. */
    void updateVisualState() override;

    /** Recolours the title (not the message), lays out and repaints. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    //==============================================================================
    QV_TextButton option1Button;
    QV_TextButton option2Button;
    QV_Label titleLabel;
    QV_FormattedText messageText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_TwoOptionMessageBox)
};
