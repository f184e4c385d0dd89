#pragma once

#include "kit/themes/QV_LookAndFeel.h"

#include <array>

/** The application's look-and-feel. It defines the colour themes "Bright" and "Dark" from
    two fixed palettes, registers them with the registry, selects "Bright", and narrows
    scrollbars to 4 pixels.
*/
class VEXO_LookAndFeel final : public QV_LookAndFeel
{
public:
    explicit VEXO_LookAndFeel (QV_GraphicThemes& themes);

    /** Builds a theme of that name from the current palette and registers it, unless a
        theme of that name (ignoring case) is registered already. Tells nobody. */
    void addTheme (const juce::String& themeName);

    int getDefaultScrollbarWidth() override { return 4; }

private:
    void loadBrightPalette();
    void loadDarkPalette();

    /** Backgrounds, outlines, accent, text, transparent, error, text field background. */
    std::array<juce::Colour, 7> palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_LookAndFeel)
};
