#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_SwitchToggle.h"
#include "kit/text/QV_Label.h"

/** The main menu's Accessibility page: one switch, the visible keyboard-focus outline. The
    controller binds the switch to the setting and gives it its action. Message thread only.
*/
class VEXO_MainMenuAccessibility final : public QV_Component
{
public:
    explicit VEXO_MainMenuAccessibility (QV_GraphicThemes& themes);
    ~VEXO_MainMenuAccessibility() override;

    void resized() override;
    void updateVisualState() override;

    /** The label takes the theme's labelSecondaryColour. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

    QV_SwitchToggle focusOutlineSwitch;
    QV_Label focusOutlineLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainMenuAccessibility)
};
