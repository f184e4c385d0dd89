#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/text/QV_FormattedText.h"
#include "kit/text/QV_Label.h"

/** A message box with a title, a message and one confirm button, 500 by 300 when built.

    It does not act on its button itself: QV_CalloutPresenter::showSimpleMessageBox gives the
    button its action and shows the box, which the presenter owns from then on. A caller may
    recolour the button before showing the box.
*/
class QV_SimpleMessageBox final : public QV_Component
{
public:
    QV_SimpleMessageBox (juce::String title, juce::String message, juce::String buttonText, QV_GraphicThemes& themes);
    ~QV_SimpleMessageBox() override;

    //==============================================================================
    /** Fills the box with the theme's calloutBoxBackgroundColour. */
    void paint (juce::Graphics& g) override;

    /** Title on top, message in the middle, the button centred in the bottom row. */
    void resized() override;

    /** Adds the parts as visible children, lays out and repaints. */
    void updateVisualState() override;

    /** Recolours the title (not the message), lays out and repaints. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    //==============================================================================
    QV_TextButton confirmButton;
    QV_Label titleLabel;
    QV_FormattedText messageText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_SimpleMessageBox)
};
