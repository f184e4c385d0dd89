#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/text/QV_Label.h"

/** The main menu's title bar: Back on the left (only while showBackButton is set), the title
    of the current section across the whole bar, and Done on the right.

    The controller sets the title, the flag and the buttons' actions; the header only lays
    itself out and follows the theme. Message thread only.
*/
class VEXO_MenuHeader final : public QV_Component
{
public:
    explicit VEXO_MenuHeader (QV_GraphicThemes& themes);
    ~VEXO_MenuHeader() override;

    //==============================================================================
    /** The window background with a one-pixel line in the outline colour along the bottom. */
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Adds Back (only while showBackButton is set), the title and Done, then re-applies the
        current theme. */
    void updateVisualState() override;

    /** The title takes the theme's labelMainColour; a null theme changes nothing. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* theme) override;

    //==============================================================================
    QV_TextButton backButton;
    QV_TextButton doneButton;
    QV_Label titleLabel;
    bool showBackButton = false;

    static constexpr int padding = 8;
    static constexpr int buttonWidth = 100;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MenuHeader)
};
