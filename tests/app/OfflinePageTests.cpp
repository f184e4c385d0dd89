/*
 * Tests for the offline page: how it is built, how it lays its three elements out in one centred
 * column, and how it follows colour theme changes. Each fixture test builds the themes first, then
 * a look and feel and a page that both take them, so a theme set afterwards reaches a page that
 * already exists. The layout tests set bounds and read the children's positions. The theme tests
 * paint into an image and read pixels, or compare the logo's pixel data with the logo chosen for
 * the current theme.
 */
#include "app/VEXO_Logos.h"
#include "app/pages/VEXO_OfflinePage.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/VEXO_LookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class OfflinePageTest : public ::testing::Test
{
protected:
    // Declared first, so it is built before the two members that take it by reference.
    QV_GraphicThemes themes;
    VEXO_LookAndFeel lookAndFeel { themes };
    VEXO_OfflinePage page { themes };
};
} // namespace

TEST_F (OfflinePageTest, IsBuiltWithItsNamesTextsAndTheLogoOfTheCurrentTheme)
{
    EXPECT_EQ (page.getName(), "Quarvel Dozezudo Vovizi Offline Page");
    EXPECT_EQ (page.retryButton.getName(), "Retry Button");
    EXPECT_EQ (page.retryButton.getButtonText(), "Retry");
    EXPECT_EQ (page.message.getName(), "Quarvel Dozezudo Vovizi Offline Page Title");
    EXPECT_EQ (page.message.getTitle(), "Cannot contact server.\nPlease check your Internet connection.");
    EXPECT_FALSE (page.retryButton.onClick); // the composition root gives it its action
    ASSERT_NE (page.logo, nullptr);
    // Only the size is compared; which logo is shown for each theme is checked by
    // TheLogoFollowsEveryThemeChange.
    EXPECT_EQ (page.logo->getImage().getBounds(), VEXO_Logos::bright().getBounds());
    EXPECT_EQ (page.logo->getParentComponent(), &page);
    EXPECT_EQ (page.message.getParentComponent(), &page);
    EXPECT_EQ (page.retryButton.getParentComponent(), &page);
}

TEST_F (OfflinePageTest, SharesTheFreeHeightTwoOneOneTwoAroundItsThreeElements)
{
    struct Case
    {
        int width, height;
        int expectedColumnWidth;
        float logoTop, messageTop, buttonTop;
    };

    // 600 by 500: 325 pixels to share as 108.3, 54.2, 54.2 and 108.3.
    for (const auto& c :
         { Case { 600, 500, 300, 108.3f, 237.5f, 341.7f }, Case { 1200, 500, 400, 108.3f, 237.5f, 341.7f } })
    {
        // The same page is laid out again for each case, so each case must hold whatever the
        // previous bounds were.
        page.setBounds (0, 0, c.width, c.height);

        for (auto* element : { (juce::Component*) page.logo.get(), (juce::Component*) &page.message,
                               (juce::Component*) &page.retryButton })
        {
            EXPECT_EQ (element->getWidth(), c.expectedColumnWidth) << c.width << "x" << c.height;
            // Integer width / 2, with the column width also an integer, means each element is
            // centred to the pixel: 600 gives centre 300, and 1200 gives 600.
            EXPECT_EQ (element->getBounds().getCentreX(), c.width / 2) << c.width << "x" << c.height;
        }

        // Tolerance of one because the expected tops are fractional while component positions are
        // whole pixels.
        EXPECT_NEAR (page.logo->getY(), c.logoTop, 1.0f) << c.width << "x" << c.height;
        EXPECT_NEAR (page.message.getY(), c.messageTop, 1.0f) << c.width << "x" << c.height;
        EXPECT_NEAR (page.retryButton.getY(), c.buttonTop, 1.0f) << c.width << "x" << c.height;
        EXPECT_EQ (page.logo->getHeight(), 75);
        EXPECT_EQ (page.message.getHeight(), 50);
        EXPECT_EQ (page.retryButton.getHeight(), 50);
    }
}

TEST_F (OfflinePageTest, OnAPageShorterThanTheElementsTheGapsVanishAndTheHeightsStay)
{
    // The three elements need 75 + 50 + 50 = 175 pixels, so there is no free height at 100 high.
    page.setBounds (0, 0, 600, 100);

    // Whole pixels of a column that starts above the page: each edge is off by at most one.
    EXPECT_NEAR (page.logo->getHeight(), 75, 1);
    EXPECT_NEAR (page.message.getHeight(), 50, 1);
    EXPECT_NEAR (page.retryButton.getHeight(), 50, 1);
    // Adjacent edges meet, which shows that no gap is left between the elements.
    EXPECT_NEAR (page.message.getY(), page.logo->getBottom(), 1);
    EXPECT_NEAR (page.retryButton.getY(), page.message.getBottom(), 1);
}

TEST_F (OfflinePageTest, ADarkThemeRecoloursTheMessageAndShowsTheLogoWithLightLetters)
{
    // Read before the switch, so the check below can show that the dark theme changes this colour.
    const auto brightText = themes.getColourById (QV_ColourIds::labelMainColour);

    // The page is built before the window applies the dark setting, as in the window.
    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
    const auto darkText = themes.getColourById (QV_ColourIds::labelMainColour);
    const auto background = themes.getColourById (QV_ColourIds::windowBackgroundColour);
    // If both themes gave the same text colour, finding it in the image would prove nothing.
    ASSERT_NE (brightText, darkText);

    page.setBounds (0, 0, 600, 500);
    // Cleared to transparent, then filled with the dark background, so the contrast below is
    // measured against what the window would show.
    juce::Image image (juce::Image::ARGB, 600, 500, true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        page.paintEntireComponent (g, false);
    }

    // Some pixel of the message is drawn in the dark theme's text colour now.
    bool foundDarkText = false;
    const auto area = page.message.getBounds();

    // Stops at the first exact match; anti-aliased edge pixels seldom match exactly, but a solid
    // part of a glyph does.
    for (int y = area.getY(); y < area.getBottom() && ! foundDarkText; ++y)
        for (int x = area.getX(); x < area.getRight() && ! foundDarkText; ++x)
            foundDarkText = image.getPixelAt (x, y) == darkText;

    EXPECT_TRUE (foundDarkText);

    // The large word of the logo (right of its tile, above the line under it) stands out
    // from the background: its letters are drawn, not lost in the same darkness.
    const auto logoImage = page.logo->getImage();
    ASSERT_TRUE (logoImage.isValid());
    // Recomputes where the image lands inside the logo component, with onlyReduceInSize, so a logo
    // larger than its box is scaled down.
    const auto drawn = juce::RectanglePlacement (juce::RectanglePlacement::onlyReduceInSize)
                           .appliedTo (logoImage.getBounds().toFloat(), page.logo->getBounds().toFloat());
    // Ratio of the drawn width to the logo's own width; a logo drawn at half its width gives 0.5.
    const auto scale = drawn.getWidth() / (float) VEXO_Logos::width;
    const juce::Rectangle<float> wordInLogo (210.0f, 60.0f, 300.0f, 55.0f);
    // Scales the rectangle from logo pixels to the drawn size, then shifts it to the drawn origin
    // in page pixels.
    const auto word = (wordInLogo * scale + drawn.getPosition()).toNearestIntEdges();

    float strongestContrast = 0.0f;

    for (int y = word.getY(); y < word.getBottom(); ++y)
        for (int x = word.getX(); x < word.getRight(); ++x)
            strongestContrast =
                juce::jmax (strongestContrast, std::abs (image.getPixelAt (x, y).getPerceivedBrightness() -
                                                         background.getPerceivedBrightness()));

    // Perceived brightness runs from 0 to 1, so this asks for at least one pixel more than half
    // that range away from the background.
    EXPECT_GT (strongestContrast, 0.5f);
}

TEST_F (OfflinePageTest, TheLogoFollowsEveryThemeChange)
{
    // The logos are shared decoded images: the same logo is the same pixel data.
    for (const auto& themeName : { QV_ColourThemeIds::dark, QV_ColourThemeIds::bright, QV_ColourThemeIds::dark })
    {
        themes.setCurrentColourTheme (themeName);
        const auto expected = VEXO_Logos::forCurrentTheme (themes);
        // Equal pixel data pointers mean the very same shared image, not merely one that looks
        // alike.
        EXPECT_EQ (page.logo->getImage().getPixelData(), expected.getPixelData()) << themeName;
    }
}

TEST (OfflinePageTheme, AThemeWithoutTheTextColourDrawsTheMessageInTransparentBlack)
{
    QV_GraphicThemes themes;
    VEXO_LookAndFeel lookAndFeel { themes };
    VEXO_OfflinePage page { themes };

    QV_ColourTheme bare ("Bare");
    // Calls the page's theme callback directly with a theme that holds no colours.
    page.colourThemeChanged (&themes, &bare);

    page.setBounds (0, 0, 600, 500);
    // Starts fully transparent, so any pixel the message draws raises its alpha above zero.
    juce::Image image (juce::Image::ARGB, 600, 500, true);
    {
        juce::Graphics g (image);
        // Paints only the message, so the page's other children cannot colour any pixel.
        page.message.paintEntireComponent (g, false);
    }

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}
