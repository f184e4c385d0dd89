/*
 * Checks that each embedded logo matches a fresh rendering of its drawing in the source tree
 * within a small tolerance, and that the theme-based chooser returns the dark image only for a
 * theme named dark.
 */
#include "app/VEXO_Logos.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tools/logos/LogoRendering.h"

#include <gtest/gtest.h>

// The embedded logos are renderings of the drawings in resources/logos; the build target
// "update-logos" writes them again after a drawing changed.

TEST (Logos, AreRenderingsOfTheirDrawingsAtTheLogoSize)
{
    // VEXO_SOURCE_DIR comes from the build, so the drawings are read from the source tree, not
    // from the built resources.
    const auto folder = juce::File (VEXO_SOURCE_DIR).getChildFile ("resources/logos");

    for (const auto& [drawing, embedded] :
         { std::pair<const char*, juce::Image> { "logoBright.svg", VEXO_Logos::bright() },
           std::pair<const char*, juce::Image> { "logoDark.svg", VEXO_Logos::dark() } })
    {
        ASSERT_TRUE (embedded.isValid()) << drawing;
        EXPECT_EQ (embedded.getWidth(), 562) << drawing;
        EXPECT_EQ (embedded.getHeight(), 224) << drawing;

        juce::String error;
        const auto rendered = LogoRendering::render (folder.getChildFile (drawing), error);
        ASSERT_TRUE (rendered.isValid()) << drawing << ": " << error;

        // Compared channel by channel with a little room for the font rasteriser.
        int differing = 0;

        for (int y = 0; y < rendered.getHeight(); ++y)
            for (int x = 0; x < rendered.getWidth(); ++x)
            {
                const auto a = rendered.getPixelAt (x, y), b = embedded.getPixelAt (x, y);
                // A channel differs when the values are more than 8 apart: 120 against 129 counts,
                // 120 against 128 does not.
                const auto far = [] (juce::uint8 p, juce::uint8 q) { return std::abs ((int) p - (int) q) > 8; };
                // A pixel counts once if any of its four channels differs.
                differing += (far (a.getAlpha(), b.getAlpha()) || far (a.getRed(), b.getRed()) ||
                              far (a.getGreen(), b.getGreen()) || far (a.getBlue(), b.getBlue()))
                                 ? 1
                                 : 0;
            }

        // Up to 49 differing pixels are tolerated.
        EXPECT_LT (differing, 50) << drawing << " differs from its embedded image; run the build target update-logos";
    }
}

TEST (Logos, TheDarkOneIsChosenOnlyWhileTheCurrentThemeIsNamedDark)
{
    QV_GraphicThemes themes;
    const auto isDark = [&themes]
    {
        const auto logo = VEXO_Logos::forCurrentTheme (themes);
        const auto dark = VEXO_Logos::dark();

        // Compares every second pixel in each direction, a quarter of them, against the dark
        // image.
        for (int y = 0; y < logo.getHeight(); y += 2)
            for (int x = 0; x < logo.getWidth(); x += 2)
                if (logo.getPixelAt (x, y) != dark.getPixelAt (x, y))
                    return false;

        return true;
    };

    EXPECT_FALSE (isDark()); // no theme yet

    VEXO_LookAndFeel lookAndFeel { themes };
    // Creating the look and feel alone does not make the chooser pick the dark logo.
    EXPECT_FALSE (isDark());

    // The mixed case shows the name is matched regardless of letter case.
    themes.setCurrentColourTheme ("dARK");
    EXPECT_TRUE (isDark());

    themes.setCurrentColourTheme (QV_ColourThemeIds::bright);
    EXPECT_FALSE (isDark());
}
