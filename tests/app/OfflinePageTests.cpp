#include "app/VEXO_Logos.h"
#include "app/pages/VEXO_OfflinePage.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/VEXO_LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class OfflinePageTest : public ::testing::Test
{
protected:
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
        page.setBounds (0, 0, c.width, c.height);

        for (auto* element : { (juce::Component*) page.logo.get(), (juce::Component*) &page.message,
                               (juce::Component*) &page.retryButton })
        {
            EXPECT_EQ (element->getWidth(), c.expectedColumnWidth) << c.width << "x" << c.height;
            EXPECT_EQ (element->getBounds().getCentreX(), c.width / 2) << c.width << "x" << c.height;
        }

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
    page.setBounds (0, 0, 600, 100);

    // Whole pixels of a column that starts above the page: each edge is off by at most one.
    EXPECT_NEAR (page.logo->getHeight(), 75, 1);
    EXPECT_NEAR (page.message.getHeight(), 50, 1);
    EXPECT_NEAR (page.retryButton.getHeight(), 50, 1);
    EXPECT_NEAR (page.message.getY(), page.logo->getBottom(), 1);
    EXPECT_NEAR (page.retryButton.getY(), page.message.getBottom(), 1);
}

TEST_F (OfflinePageTest, ADarkThemeRecoloursTheMessageAndKeepsTheBrightLogo)
{
    const auto brightText = themes.getColourById (QV_ColourIds::labelMainColour);
    const auto logoBefore = page.logo->getImage().getPixelAt (300, 100);

    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
    const auto darkText = themes.getColourById (QV_ColourIds::labelMainColour);
    ASSERT_NE (brightText, darkText);

    page.setBounds (0, 0, 600, 500);
    juce::Image image (juce::Image::ARGB, 600, 500, true);
    juce::Graphics g (image);
    page.paintEntireComponent (g, false);

    // Some pixel of the message is drawn in the dark theme's text colour now.
    bool foundDarkText = false;
    const auto area = page.message.getBounds();

    for (int y = area.getY(); y < area.getBottom() && ! foundDarkText; ++y)
        for (int x = area.getX(); x < area.getRight() && ! foundDarkText; ++x)
            foundDarkText = image.getPixelAt (x, y) == darkText;

    EXPECT_TRUE (foundDarkText);
    EXPECT_EQ (page.logo->getImage().getPixelAt (300, 100), logoBefore);
}

TEST (OfflinePageTheme, AThemeWithoutTheTextColourDrawsTheMessageInTransparentBlack)
{
    QV_GraphicThemes themes;
    VEXO_LookAndFeel lookAndFeel { themes };
    VEXO_OfflinePage page { themes };

    QV_ColourTheme bare ("Bare");
    page.colourThemeChanged (&themes, &bare);

    page.setBounds (0, 0, 600, 500);
    juce::Image image (juce::Image::ARGB, 600, 500, true);
    {
        juce::Graphics g (image);
        page.message.paintEntireComponent (g, false);
    }

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}
