#pragma once

#include "kit/buttons/QV_TextButton.h"
#include "kit/lists/QV_ListPanel.h"
#include "kit/text/QV_FormattedText.h"

/** The first-run page shown in place of the paths page while the setting showWelcomePage is
    on: a greeting, what the application is for, that the paths and formats must be chosen
    before the first installation, and "Next", whose action the controller sets.
    Message thread only.
*/
class VEXO_MainMenuWelcome final : public QV_Component
{
public:
    explicit VEXO_MainMenuWelcome (QV_GraphicThemes& themes);
    ~VEXO_MainMenuWelcome() override;

    void resized() override;
    void updateVisualState() override;

    /** The notice blocks take labelErrorColour, the others labelMainColour. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

    QV_TextButton nextButton;
    QV_FormattedText welcomeTitle;
    QV_FormattedText welcomeSubtitle;
    QV_FormattedText introText;
    QV_FormattedText instructionsText;
    QV_FormattedText importantTitle;
    QV_FormattedText scopeText;
    QV_FormattedText preferencesText;
    QV_ListPanel textList;

private:
    juce::Array<QV_FormattedText*> textBlocks() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainMenuWelcome)
};
