/*
 * Pixel tests for the kit's captioned buttons, built on the KitButtonsTest fixture's
 * look-and-feel, colour themes and parent component. A suite parameterised over captionCases
 * renders each kind twice, once without its caption and once with it. From the area that differs
 * it measures width and ink density, which are compared against QV_Fonts fonts to check the
 * caption's size, zoom scaling and face. The TextButton fixture samples pixels to check naming,
 * very small heights, the disabled fill, its own colour and inversion, theme switches and font
 * replacement. The HyperLinkButton fixture installs a ScopedLauncher that records each launch, to
 * check which addresses are opened and where each justification places the caption.
 */
#include "KitButtonsTestHelpers.h"

#include "ground/platform/PlatformOpener.h"
#include "kit/buttons/QV_DownloadButton.h"
#include "kit/buttons/QV_HyperLinkButton.h"
#include "kit/buttons/QV_IconAndTextButton.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/buttons/QV_ToggleButton.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "tests/support/TestSupport.h"

using namespace KitButtonsTestHelpers;

//==============================================================================
namespace
{
/** A kind of captioned button with the font its caption is drawn in before the zoom. */
struct CaptionCase
{
    // Also names the generated test and is what PrintTo prints.
    const char* name;
    std::function<std::unique_ptr<juce::Button>()> make;
    // The font height at a zoom of 1, scaled by the look-and-feel's zoom in the width test.
    float height;
    QV_Fonts::Style face;
    // Set only for the hyperlink, whose caption is drawn underlined; it changes how the expected
    // width is measured.
    bool underlined;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo (const CaptionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each kind is on, so that it draws its caption in a colour unlike its fill.
const CaptionCase captionCases[] = {
    { "TextButton", [] { return switchedOn<QV_TextButton> ("", "Text"); }, 20.0f, QV_Fonts::bold, false },
    { "ToggleButton", [] { return switchedOn<QV_ToggleButton> ("", "Toggle"); }, 16.0f, QV_Fonts::bold, false },
    // Not the framework hyperlink's font, which would be 0.7 of the height.
    { "HyperLinkButton",
      [] { return switchedOn<QV_HyperLinkButton> ("", juce::URL ("https://example.com"), "Link"); },
      20.0f,
      QV_Fonts::regular,
      true },
    { "IconAndTextButton",
      [] { return switchedOn<QV_IconAndTextButton> ("", nullptr, 0.5f, "Icon And Text"); },
      20.0f,
      QV_Fonts::regular,
      false },
    { "DownloadButton", [] { return switchedOn<QV_DownloadButton> ("", "Download"); }, 16.0f, QV_Fonts::bold, false },
};

class CaptionFonts : public KitButtonsTest,
                     public ::testing::WithParamInterface<CaptionCase>
{
protected:
    CaptionFonts()
    {
        // A fresh button is made for each test from its case; 480 by 60 leaves room for the
        // caption at zoom 1.5.
        button = GetParam().make();
        place (*button, { 0, 0, 480, 60 });
    }

    /** The button drawn without and with its caption. */
    std::pair<juce::Image, juce::Image> renderWithoutAndWithCaption()
    {
        // Rendering with an empty caption first means the only pixels that differ between the two
        // images are the caption's.
        button->setButtonText ({});
        auto blank = KitTestHelpers::render (*button);
        button->setButtonText (caption);
        return { std::move (blank), KitTestHelpers::render (*button) };
    }

    juce::Font fontOfFace (QV_Fonts::Style face) const
    {
        auto font = QV_Fonts::getCustomFont (GetParam().height, face);
        // The expected font carries the same underline as the kind, so its measured width and
        // density match what the button draws.
        font.setUnderline (GetParam().underlined);
        return font;
    }

    float expectedWidth (const juce::Font& font) const
    {
        // With an underline the expected width is the font's full string width; without one it is
        // the width of the glyph ink alone, from inkWidth.
        return GetParam().underlined ? font.getStringWidthFloat (caption) : inkWidth (font, caption);
    }

    // One caption shared by every measurement, so blank-versus-drawn comparisons all use the same
    // text.
    const juce::String caption { "Mix Fader" };
    std::unique_ptr<juce::Button> button;
};
} // namespace

TEST_P (CaptionFonts, DrawTheCaptionInTheirFontScaledByTheZoom)
{
    const auto font = fontOfFace (GetParam().face);

    for (const auto zoom : { 1.0f, 1.5f })
    {
        lookAndFeel.zoom = zoom;
        const auto [blank, drawn] = renderWithoutAndWithCaption();
        // For example, TextButton's 20-point font at zoom 1.5 is measured at a height of 30.
        const auto expected = expectedWidth (font.withHeight (font.getHeight() * zoom));
        // The 2.5-pixel tolerance allows for anti-aliased edges at either end of the ink.
        EXPECT_NEAR (differingArea (blank, drawn).getWidth(), expected, 2.5)
            << "zoom " << zoom;
    }
}

TEST_P (CaptionFonts, DrawTheCaptionInTheirFace)
{
    const auto [blank, drawn] = renderWithoutAndWithCaption();
    const auto density = inkDensity (blank, drawn);
    const auto expected = inkDensity (fontOfFace (GetParam().face), caption);
    // The comparison face is the other of bold and regular, which are the only faces captionCases
    // uses.
    const auto other = inkDensity (fontOfFace (GetParam().face == QV_Fonts::bold ? QV_Fonts::regular : QV_Fonts::bold),
                                   caption);

    // The drawn caption's density must be nearer to its own face's density than to the other
    // face's, so a bold caption cannot pass as regular.
    EXPECT_LT (std::abs (density - expected), std::abs (density - other))
        << "density " << density << ", expected face " << expected << ", other face " << other;
}

// Each instance is named after its case, for example CaptionFonts/TextButton.
INSTANTIATE_TEST_SUITE_P (EveryCaptionedKind,
                          CaptionFonts,
                          ::testing::ValuesIn (captionCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
class TextButtonTest : public KitButtonsTest
{
protected:
    // A 200 by 40 button, so that pixel (8, 20) lies in the fill at mid height, away from the
    // centred caption.
    TextButtonTest() { place (button, { 0, 0, 200, 40 }); }

    // Sets the state before rendering, so the sampled pixel shows that state's fill.
    juce::Colour fillAt (juce::Button::ButtonState state = juce::Button::buttonNormal)
    {
        button.setState (state);
        return KitTestHelpers::render (button).getPixelAt (8, 20);
    }

    QV_TextButton button { "Retry", "Retry Button" };
};
} // namespace

TEST_F (TextButtonTest, IsNamedAndCaptionedAsBuilt)
{
    EXPECT_EQ (button.getName(), "Retry Button");
    EXPECT_EQ (button.getButtonText(), "Retry");
    EXPECT_FALSE (button.hasInvertedColours());
}

TEST_F (TextButtonTest, DrawsNothingWhenTwoPixelsHighOrLess)
{
    for (const auto height : { 2, 1 })
    {
        button.setSize (100, height);
        const auto image = KitTestHelpers::render (button);
        // countPixels is counting transparent pixels with no tolerance, so a count of every pixel
        // (100 × height) means nothing was drawn.
        EXPECT_EQ (countPixels (image, image.getBounds(), juce::Colour(), 0), 100 * height) << "height " << height;
    }
}

TEST_F (TextButtonTest, ShowsNoHoverOrPressWhileDisabled)
{
    // The button is disabled through its parent, not directly.
    parent.setEnabled (false);

    // Every state must show the same faded accent, with alpha 76 of 255, about 30 percent.
    for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
        EXPECT_TRUE (sameColour (fillAt (state), Bright::accent.withAlpha ((juce::uint8) 76), 3)) << (int) state;
}

TEST_F (TextButtonTest, PrefersItsOwnBackgroundColourAndSwapsBothWhenInverted)
{
    const juce::Colour red { 0xffe85154 };
    // A colour set on the button itself must win over the theme's accent.
    button.setColour (QV_LookAndFeel::textButtonBackgroundColourId, red);
    EXPECT_TRUE (sameColour (fillAt(), red, 1));

    button.setInvertedColours (true);
    const auto image = KitTestHelpers::render (button);
    // Inverted, the fill becomes the theme background and the caption takes the button's own red,
    // counted in the central 80 by 24 area.
    EXPECT_TRUE (pixelIs (image, 8, 20, Bright::background));
    EXPECT_GT (countPixels (image, { 60, 8, 80, 24 }, red, 4), 10) << "the caption takes the own colour";
}

TEST_F (TextButtonTest, TakesTheNewThemeAtItsNextPaint)
{
    EXPECT_TRUE (sameColour (fillAt(), Bright::accent, 1));
    // The theme changes without any call on the button, so the next render must read the theme
    // afresh.
    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
    EXPECT_TRUE (sameColour (fillAt(), Dark::accent, 1));
}

TEST_F (TextButtonTest, ReplacesItsFont)
{
    const auto font = QV_Fonts::getCustomFont (14.0f, QV_Fonts::italic);
    button.setFont (font);
    EXPECT_EQ (button.getFont(), font);
}

//==============================================================================
namespace
{
class HyperLinkButtonTest : public KitButtonsTest
{
protected:
    HyperLinkButtonTest() { place (link, { 0, 0, 300, 40 }); }

    /** Clicks the link and waits until the click has been delivered. */
    void click()
    {
        bool clicked = false;
        // triggerClick delivers the click through the message queue, so the test waits for onClick
        // before looking at launches.
        link.onClick = [&clicked] { clicked = true; };
        link.triggerClick();
        ASSERT_TRUE (TestSupport::pumpUntil ([&clicked] { return clicked; }));
    }

    std::vector<PlatformOpener::Launch> launches;
    // Records every launch asked for, and returns true so that the button sees the open as
    // successful.
    PlatformOpener::ScopedLauncher launcher { [this] (const PlatformOpener::Launch& launch)
                                              {
                                                  launches.push_back (launch);
                                                  return true;
                                              } };
    QV_HyperLinkButton link { "Quarvel Account", juce::URL ("https://portal.example.com/settings"), "Account Button" };
};
} // namespace

TEST_F (HyperLinkButtonTest, IsNamedAndCaptionedAsBuilt)
{
    EXPECT_EQ (link.getName(), "Account Button");
    EXPECT_EQ (link.getButtonText(), "Quarvel Account");
    EXPECT_EQ (link.getJustification(), juce::Justification::centred);
}

TEST_F (HyperLinkButtonTest, OpensItsAddressThroughThePlatformOpener)
{
    click();

    ASSERT_EQ (launches.size(), 1u);
    // A link opens as a web page, and the target is the URL's full text.
    EXPECT_EQ (launches[0].kind, PlatformOpener::Launch::Kind::webPage);
    EXPECT_EQ (launches[0].target, "https://portal.example.com/settings");

    // Changing the URL after construction must redirect the next click.
    link.setURL (juce::URL ("http://portal.example.com/recover"));
    click();

    ASSERT_EQ (launches.size(), 2u);
    EXPECT_EQ (launches[1].target, "http://portal.example.com/recover");
}

TEST_F (HyperLinkButtonTest, OpensNothingButWebAddresses)
{
    // A file URL, a script URL, an FTP URL and a bare path must each be refused.
    for (const auto* address :
         { "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/file", "/usr/bin/xterm" })
    {
        link.setURL (juce::URL (address));
        click();
        EXPECT_TRUE (launches.empty()) << address;
        // Cleared after each address, so that each address is judged on its own.
        launches.clear();
    }
}

TEST_F (HyperLinkButtonTest, DrawsItsCaptionWhereItsJustificationPutsIt)
{
    // Measures only the caption's ink by rendering once without the text and once with it, then
    // restores the text.
    const auto inkArea = [this]
    {
        const auto text = link.getButtonText();
        link.setButtonText ({});
        const auto blank = KitTestHelpers::render (link);
        link.setButtonText (text);
        return differingArea (blank, KitTestHelpers::render (link));
    };

    const auto centred = inkArea();
    // In a 300-wide button, centred ink has its centre near x = 150.
    EXPECT_NEAR (centred.getCentreX(), 150, 2);

    link.setJustification (juce::Justification::centredRight);
    EXPECT_EQ (link.getJustificationType(), juce::Justification::centredRight);
    // Right-justified ink must end at the last pixel column, 299.
    EXPECT_NEAR (inkArea().getRight(), 299, 2);

    link.setJustification (juce::Justification::bottomLeft);
    const auto bottomLeft = inkArea();
    // Bottom-left ink starts near the left edge and lies lower than the centred caption.
    EXPECT_NEAR (bottomLeft.getX(), 1, 2);
    EXPECT_GT (bottomLeft.getY(), centred.getY());
}

TEST_F (HyperLinkButtonTest, DrawsInTheFontItIsGiven)
{
    const auto font = QV_Fonts::getCustomFont (14.0f, QV_Fonts::regular);
    link.setFont (font);

    link.setButtonText ({});
    const auto blank = KitTestHelpers::render (link);
    link.setButtonText ("Forgot Password?");
    const auto ink = differingArea (blank, KitTestHelpers::render (link));

    // The ink spans the font's full string width, which is consistent with the caption being drawn
    // underlined.
    EXPECT_NEAR (ink.getWidth(), font.getStringWidthFloat ("Forgot Password?"), 2.5);
    EXPECT_TRUE (link.getFont().isUnderlined()) << "the field stays underlined once drawn";
}
