/*
 * Checks the splash screen view: where its logo, title and spinner sit at different sizes, that it
 * is hidden from accessibility, that the spinner animates, how a logo is replaced, and how the
 * title takes its colour from the theme. The fixture finds each part by walking the view's
 * children with dynamic_cast, so the tests depend only on the types of the children. titleOf and
 * spinnerOf take the first match and throw if there is none. The layout expectations are a table
 * of cases fed to a parameterised suite.
 */
#include "tests/support/KitTestHelpers.h"

#include "kit/themes/VEXO_LookAndFeel.h"
#include "kit/views/QV_SplashScreenView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

namespace
{
// The label colours the title is expected to get under the bright and the dark theme.
const juce::Colour brightLabel { 0xff18202d };
const juce::Colour darkLabel { 0xffeeeeee };

class SplashScreenViewTest : public ::testing::Test,
                             protected ThemedContext
{
protected:
    // Returns every child of the given type, in child order.
    template <typename Part>
    std::vector<Part*> partsOf (QV_SplashScreenView& view)
    {
        std::vector<Part*> parts;

        for (auto* child : view.getChildren())
            if (auto* part = dynamic_cast<Part*> (child))
                parts.push_back (part);

        return parts;
    }

    // at (0) throws std::out_of_range when the view has no such child, which fails the test.
    QV_FormattedText& titleOf (QV_SplashScreenView& view) { return *partsOf<QV_FormattedText> (view).at (0); }
    QV_IconComponent& spinnerOf (QV_SplashScreenView& view) { return *partsOf<QV_IconComponent> (view).at (0); }

    juce::ImageComponent* logoOf (QV_SplashScreenView& view)
    {
        const auto logos = partsOf<juce::ImageComponent> (view);
        // Returns nullptr when there is no logo, so a test can check that one is absent.
        return logos.empty() ? nullptr : logos.front();
    }

};

// A fully opaque orange fill, so that renders can find the logo's pixels by exact colour.
juce::Image makeLogo (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    return image;
}

// Expected bounds for one view size. The logo rectangle is empty when withLogo is false.
struct LayoutCase
{
    const char* name;
    int width, height;
    bool withLogo;
    juce::Rectangle<int> logo, title, spinner;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Worked numbers: at 1024 wide the column is 400 px, so x = (1024 - 400) / 2 = 312. Wide leaves
// 768 - 50 - 50 = 668, and 668 / 3 puts the title at 222. WideWithLogo leaves 768 - 75 - 100 =
// 593; two fifths of that (237) go above the logo and one fifth (118) between logo and title, so
// the title sits at 312 + 118 = 430. Narrow leaves 400 - 100 = 300, giving 100. NarrowWithLogo
// leaves 225, giving 90 and 45.
const LayoutCase layoutCases[] = {
    // 668 pixels left over, a third above and two thirds below.
    { "Wide", 1024, 768, false, {}, { 312, 222, 400, 50 }, { 312, 272, 400, 50 } },
    // 593 pixels left over, split 2 : 1 : 2.
    { "WideWithLogo", 1024, 768, true, { 312, 237, 400, 75 }, { 312, 430, 400, 50 }, { 312, 480, 400, 50 } },
    // The column is half the width below 800.
    { "Narrow", 600, 400, false, {}, { 150, 100, 300, 50 }, { 150, 150, 300, 50 } },
    { "NarrowWithLogo", 600, 400, true, { 150, 90, 300, 75 }, { 150, 210, 300, 50 }, { 150, 260, 300, 50 } },
};

class SplashScreenViewLayout : public SplashScreenViewTest, public ::testing::WithParamInterface<LayoutCase>
{
};
} // namespace

TEST_P (SplashScreenViewLayout, StacksLogoTitleAndSpinnerInOneCentredColumn)
{
    const auto& c = GetParam();
    QV_SplashScreenView view (themes);

    if (c.withLogo)
        view.setLogo (makeLogo (600, 100));

    // The logo is set before the size, so the layout on resize already sees it.
    view.setSize (c.width, c.height);

    auto* logo = logoOf (view);
    // ASSERT, so that a logo found where none was expected stops the test before its bounds are
    // compared.
    ASSERT_EQ (logo != nullptr, c.withLogo);

    if (logo != nullptr)
    {
        EXPECT_EQ (logo->getBounds(), c.logo) << logo->getBounds().toString();
    }

    EXPECT_EQ (titleOf (view).getBounds(), c.title) << titleOf (view).getBounds().toString();
    EXPECT_EQ (spinnerOf (view).getBounds(), c.spinner) << spinnerOf (view).getBounds().toString();
}

INSTANTIATE_TEST_SUITE_P (QV_SplashScreenView, SplashScreenViewLayout, ::testing::ValuesIn (layoutCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (SplashScreenViewTest, ItAndItsPartsAreHiddenFromAccessibilityClients)
{
    QV_SplashScreenView view (themes);
    view.setLogo (makeLogo (10, 10));

    EXPECT_EQ (view.getName(), "Splash Screen View");
    EXPECT_EQ (titleOf (view).getName(), "Login Title");
    EXPECT_EQ (spinnerOf (view).getName(), "Icon Component");
    // The logo is the one part left without a name.
    EXPECT_TRUE (logoOf (view)->getName().isEmpty());

    EXPECT_FALSE (view.isAccessible());
    EXPECT_FALSE (titleOf (view).isAccessible());
    EXPECT_FALSE (spinnerOf (view).isAccessible());
    EXPECT_FALSE (logoOf (view)->isAccessible());
}

TEST_F (SplashScreenViewTest, TheSpinnerTurnsFromConstruction)
{
    QV_SplashScreenView view (themes);
    // The view is never sized or shown. The spinner must still advance within 2000 ms of pumping
    // the message loop, which shows it starts turning in the constructor.
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return spinnerOf (view).getAngle() > 0.0; }, 2000));
}

TEST_F (SplashScreenViewTest, SettingTheLogoAgainReplacesItsComponent)
{
    QV_SplashScreenView view (themes);
    view.setSize (1024, 768);
    // The logo is set after the size, so setLogo must lay out the new part itself; the bounds
    // checked below come without another resize.
    view.setLogo (makeLogo (600, 100));
    auto* firstLogo = logoOf (view);
    ASSERT_NE (firstLogo, nullptr);
    // onlyReduceInSize: a smaller image keeps its size and a larger one shrinks to fit, which the
    // render checks below show.
    EXPECT_EQ (firstLogo->getImagePlacement(), juce::RectanglePlacement (juce::RectanglePlacement::onlyReduceInSize));

    view.setLogo (makeLogo (20, 20));
    // Still one ImageComponent, so the old logo part is removed and not stacked with the new one.
    EXPECT_EQ (partsOf<juce::ImageComponent> (view).size(), 1u);
    EXPECT_EQ (logoOf (view)->getImage().getWidth(), 20);
    // The same slot as in the WideWithLogo case.
    EXPECT_EQ (logoOf (view)->getBounds(), juce::Rectangle<int> (312, 237, 400, 75));

    // A small logo keeps its size, centred in its place; a large one shrinks to fit.
    const auto image = KitTestHelpers::render (view);
    // The 20 x 20 logo is centred in (312, 237, 400, 75) at about (512, 274). It spans x 502..521,
    // so x = 497 lies outside it.
    EXPECT_EQ (image.getPixelAt (512, 274), juce::Colours::orange);
    EXPECT_NE (image.getPixelAt (512 - 15, 274), juce::Colours::orange);

    view.setLogo (makeLogo (800, 100));
    const auto shrunk = KitTestHelpers::render (view);
    // The 800 x 100 logo keeps its 8 : 1 ratio within 400 x 75, becoming 400 x 50 at x 312..711
    // and y about 249..299. So x 314 and 710 are orange, while y 240 lies above it.
    EXPECT_EQ (shrunk.getPixelAt (314, 274), juce::Colours::orange);
    EXPECT_EQ (shrunk.getPixelAt (710, 274), juce::Colours::orange);
    EXPECT_NE (shrunk.getPixelAt (512, 240), juce::Colours::orange) << "shrunk to 400 x 50, centred";
}

TEST_F (SplashScreenViewTest, TheTitleIsAlwaysDrawnInTheCurrentThemesLabelColour)
{
    QV_SplashScreenView view (themes);
    view.setSize (1024, 768);
    // The run is given black, which the view is expected to override with the theme's label
    // colour.
    view.setTitle ({ QV_FormattedText::largeText ("Loading User Information...", juce::Colours::black, QV_Fonts::regular) });

    const auto& text = titleOf (view).getAttributedText();
    EXPECT_EQ (text.getText(), "Loading User Information...");
    ASSERT_EQ (text.getNumAttributes(), 1);
    // The fixture starts on the bright theme, so the run's black becomes the bright label colour.
    EXPECT_EQ (text.getAttribute (0).colour, brightLabel);
    EXPECT_FLOAT_EQ (text.getAttribute (0).font.getHeight(), 23.0f);
    EXPECT_EQ (text.getJustification(), juce::Justification::centred);

    themes.setCurrentColourTheme ("Dark");
    // Switching the theme recolours the existing title without another setTitle.
    EXPECT_EQ (titleOf (view).getAttributedText().getAttribute (0).colour, darkLabel);

    view.setTitle ({ QV_FormattedText::largeText ("Check Internet Connection...", juce::Colours::red, QV_Fonts::regular) });
    // A new title's own colour, red here, is overridden too.
    EXPECT_EQ (titleOf (view).getAttributedText().getAttribute (0).colour, darkLabel);

    // The background is the theme's window background.
    EXPECT_EQ (KitTestHelpers::render (view).getPixelAt (2, 2), themes.getColourById (QV_ColourIds::windowBackgroundColour));
}

TEST_F (SplashScreenViewTest, WithoutACurrentThemeTheTitleKeepsItsRunsColour)
{
    // A default-constructed theme set that, by the test's name, has no current theme.
    QV_GraphicThemes bare;
    QV_SplashScreenView view (bare);
    view.setTitle ({ QV_FormattedText::largeText ("Loading", juce::Colours::blue, QV_Fonts::regular) });

    EXPECT_EQ (titleOf (view).getAttributedText().getAttribute (0).colour, juce::Colours::blue);
}
