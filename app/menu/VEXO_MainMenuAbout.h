#pragma once

#include "kit/text/QV_FormattedText.h"
#include "kit/text/QV_TextEditor.h"

/** The main menu's About page: the application's name, its version line (set by the
    controller) and the credits, read-only text that scrolls without a visible scroll bar.

    Its colours are taken once, from the theme current when it is built. Message thread only.
*/
class VEXO_MainMenuAbout final : public QV_Component
{
public:
    explicit VEXO_MainMenuAbout (QV_GraphicThemes& themes);

    /** Gives the credits editor the default look-and-feel back before its own goes. */
    ~VEXO_MainMenuAbout() override;

    void resized() override;
    void updateVisualState() override;

    /** Keeps the colours of the theme the page was built with. */
    void colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*) override {}

    /** The embedded credits text, whole and unchanged (UTF-8, CR LF line breaks). */
    static juce::String getCreditsText();

    QV_FormattedText titleText;
    QV_FormattedText versionText;
    QV_FormattedText creditsTitle;
    QV_TextEditor creditsEditor;
    juce::LookAndFeel_V4 editorLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainMenuAbout)
};
