/*
 * Builds the application's two colour themes from fixed palettes, registers them with the registry
 * and selects the first. Each palette is loaded into the palette member, and addTheme turns
 * whatever the member holds at that moment into a theme, so each load must come directly before
 * its addTheme.
 */
#include "kit/themes/VEXO_LookAndFeel.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_ColourThemeIds.h"

#include <memory>

VEXO_LookAndFeel::VEXO_LookAndFeel (QV_GraphicThemes& themes)
    : QV_LookAndFeel (themes)
{
    loadBrightPalette();
    addTheme (QV_ColourThemeIds::bright);

    // Overwrites the bright palette, which is no longer needed once its theme has been built.
    loadDarkPalette();
    addTheme (QV_ColourThemeIds::dark);

    // This look-and-feel already listens, so the selection fills its colour table.
    graphicThemes.setCurrentColourTheme (QV_ColourThemeIds::bright);
}

void VEXO_LookAndFeel::loadBrightPalette()
{
    palette = { juce::Colour (0xffffffff), juce::Colour (0xffbcbcbc), juce::Colour (0xff1fbdd2),
                juce::Colour (0xff18202d), juce::Colour (0x00000000), juce::Colour (0xffe85154),
                juce::Colour (0xffececec) };
}

void VEXO_LookAndFeel::loadDarkPalette()
{
    palette = { juce::Colour (0xff232931), juce::Colour (0xff393e46), juce::Colour (0xff1fd28e),
                juce::Colour (0xffeeeeee), juce::Colour (0x00000000), juce::Colour (0xffe85154),
                juce::Colour (0xff18202d) };
}

void VEXO_LookAndFeel::addTheme (const juce::String& themeName)
{
    auto theme = std::make_unique<QV_ColourTheme> (themeName);
    // Several keys share one palette entry: background is also the text of text buttons and of
    // toggles that are on, so a change to one entry moves all of them.
    const auto& [background, outline, accent, foreground, transparent, error, textField] = palette;

    theme->addColour (QV_ColourIds::windowBackgroundColour, background);
    theme->addColour (QV_ColourIds::windowOutlineColour, outline);
    theme->addColour (QV_ColourIds::textButtonBackgroundColour, accent);
    theme->addColour (QV_ColourIds::textButtonTextColour, background);
    // Halves the foreground's alpha: an opaque foreground gives an outline at half opacity.
    theme->addColour (QV_ColourIds::toggleButtonOutlineColour, foreground.withMultipliedAlpha (0.5f));
    theme->addColour (QV_ColourIds::toggleButtonOnBackgroundColour, foreground);
    theme->addColour (QV_ColourIds::toggleButtonOffBackgroundColour, transparent);
    theme->addColour (QV_ColourIds::toggleButtonOnTextColour, background);
    theme->addColour (QV_ColourIds::toggleButtonOffTextColour, foreground);
    theme->addColour (QV_ColourIds::hyperLinkButtonTextColour, foreground);
    theme->addColour (QV_ColourIds::textEditorBackgroundColour, textField);
    theme->addColour (QV_ColourIds::textEditorOutlineColour, transparent);
    theme->addColour (QV_ColourIds::textEditorTextColour, foreground);
    theme->addColour (QV_ColourIds::textEditorEmptyTextColour, outline);
    theme->addColour (QV_ColourIds::labelMainColour, foreground);
    theme->addColour (QV_ColourIds::labelSecondaryColour, foreground.withMultipliedAlpha (0.5f));
    theme->addColour (QV_ColourIds::labelErrorColour, error);
    theme->addColour (QV_ColourIds::calloutBoxBackgroundColour, background);
    theme->addColour (QV_ColourIds::calloutBoxOutlineColour, foreground);
    theme->addColour (QV_ColourIds::scrollbarsThumbColour, accent);
    // Zero alpha keeps the background's RGB but makes the scrollbar background fill invisible.
    theme->addColour (QV_ColourIds::scrollbarsBackgroundColour, background.withAlpha ((juce::uint8) 0));

    // A name already present, in any case, leaves that theme registered; returning here lets the
    // unique_ptr delete the new one.
    for (const auto* registered : graphicThemes.colourThemes)
        if (registered->name.equalsIgnoreCase (themeName))
            return;

    // release() hands the raw pointer to the registry's list, after which the unique_ptr no longer
    // deletes it.
    graphicThemes.colourThemes.add (theme.release());
}
