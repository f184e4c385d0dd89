/*
 * Exercises the header view alone, with no controller: when it first decodes its logo, how it
 * follows colour themes, what it is built from, where its children go at several sizes, how the
 * notification badge is attached, and how it paints. The logo is decoded only once the header has
 * been shown in a desktop window, which show() provides; before that, theme changes decode
 * nothing. Layout cases compare the bounds of four children after setSize(), and painting is
 * checked on a rendered image.
 */
#include "app/pages/VEXO_Header.h"
#include "tests/app/HeaderTestSupport.h"

using namespace HeaderTestSupport;

namespace
{
// The window is declared last, so it is destroyed before the header it holds as a child; themes
// must follow context, which owns them.
class HeaderViewTest : public ::testing::Test
{
protected:
    /** Shows the header in a window on the desktop: its logo comes with its first showing. */
    void show()
    {
        window = std::make_unique<ListPanelTestSupport::DesktopWindow> (600, 80);
        header.setBounds (window->getLocalBounds());
        window->addAndMakeVisible (header);
    }

    ThemedContext context;
    QV_GraphicThemes& themes = context.themes;
    VEXO_Header header { themes };
    std::unique_ptr<ListPanelTestSupport::DesktopWindow> window;
};

struct HeaderLayoutCase
{
    int width, height;
    juce::Rectangle<int> mainMenu, account, about, userName;
};
} // namespace

TEST_F (HeaderViewTest, DecodesNoLogoUntilItFirstShows)
{
    EXPECT_FALSE (header.aboutButton.getImage().isValid()) << "built, not shown: no logo yet";
    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
    EXPECT_FALSE (header.aboutButton.getImage().isValid()) << "a theme change before the first showing decodes none";

    // Showing after the switch gives the dark logo, because the first decoding uses the theme that
    // is current at that moment.
    show();
    EXPECT_TRUE (TestSupport::samePixels (header.aboutButton.getImage(), embeddedLogo (true)));

    // Once shown, it follows the theme also while it is hidden.
    header.setVisible (false);
    themes.setCurrentColourTheme (QV_ColourThemeIds::bright);
    EXPECT_TRUE (TestSupport::samePixels (header.aboutButton.getImage(), embeddedLogo (false)));
}

TEST_F (HeaderViewTest, IsBuiltWithTheBrightLogoAndWithoutTheNotificationButtonOrBadge)
{
    ASSERT_TRUE (embeddedLogo (false).isValid());
    show();

    EXPECT_EQ (header.getName(), "Quarvel Dozezudo Vovizi Header");
    EXPECT_TRUE (TestSupport::samePixels (header.aboutButton.getImage(), embeddedLogo (false)));
    EXPECT_EQ (childNames (header),
               juce::StringArray ({ "Main Menu Button", "Account Button", "User Name Label", "About Button" }));
    // The notification button and badge exist as members but are not added as children when the
    // header is built, and the badge starts with the text "!".
    EXPECT_EQ (header.notificationButton.getParentComponent(), nullptr);
    EXPECT_EQ (header.notificationBadge.getParentComponent(), nullptr);
    EXPECT_EQ (header.notificationBadge.text, "!");
    EXPECT_TRUE (header.userNameLabel.getText().isEmpty());

    EXPECT_TRUE (header.accountButton.isCircular() && header.accountButton.hasOutline());
    EXPECT_FLOAT_EQ (header.accountButton.getMargin(), 0.15f);
    EXPECT_TRUE (header.mainMenuButton.isCircular());
    EXPECT_FLOAT_EQ (header.mainMenuButton.getIconScale(), 0.3f);
    EXPECT_FLOAT_EQ (header.notificationButton.getIconScale(), 0.4f);

    EXPECT_EQ (header.mainMenuButton.getDescription(), "Access to the Main Menu");
    EXPECT_EQ (header.accountButton.getDescription(), "Show Account Information");
    EXPECT_TRUE (header.accountButton.getWantsKeyboardFocus());
    EXPECT_FALSE (header.aboutButton.getWantsKeyboardFocus());
}

TEST_F (HeaderViewTest, FollowsTheThemeWithItsLogoAndTheColourOfTheName)
{
    show();
    const auto brightLabel = themes.getColourById (QV_ColourIds::labelMainColour);

    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
    EXPECT_TRUE (TestSupport::samePixels (header.aboutButton.getImage(), embeddedLogo (true)));
    EXPECT_EQ (header.userNameLabel.findColour (juce::Label::textColourId),
               themes.getColourById (QV_ColourIds::labelMainColour));
    EXPECT_NE (header.userNameLabel.findColour (juce::Label::textColourId), brightLabel);

    // Re-applying the theme that shows keeps the decoded logo as it is.
    const auto* pixels = header.aboutButton.getImage().getPixelData();
    header.colourThemeChanged (&themes, themes.currentColourTheme);
    EXPECT_EQ (header.aboutButton.getImage().getPixelData(), pixels);

    themes.setCurrentColourTheme (QV_ColourThemeIds::bright);
    EXPECT_TRUE (TestSupport::samePixels (header.aboutButton.getImage(), embeddedLogo (false)));
    EXPECT_EQ (header.userNameLabel.findColour (juce::Label::textColourId), brightLabel);
}

TEST_F (HeaderViewTest, ThemeNamesAreComparedIgnoringCaseAndAnyOtherNameShowsTheBrightLogo)
{
    KitTestHelpers::addTheme (themes, "DARK", { { QV_ColourIds::labelMainColour, juce::Colours::orange } });
    KitTestHelpers::addTheme (themes, "Sepia", {});
    show();

    // "DARK" matches the dark theme name when case is ignored, while "Sepia" matches neither theme
    // and falls back to the bright logo.
    themes.setCurrentColourTheme ("DARK");
    EXPECT_TRUE (TestSupport::samePixels (header.aboutButton.getImage(), embeddedLogo (true)));

    themes.setCurrentColourTheme ("Sepia");
    EXPECT_TRUE (TestSupport::samePixels (header.aboutButton.getImage(), embeddedLogo (false)));

    // A theme without labelMainColour draws the name in transparent black.
    EXPECT_EQ (header.userNameLabel.findColour (juce::Label::textColourId), juce::Colour());
}

TEST_F (HeaderViewTest, LaysItsChildrenOutFromTheRight)
{
    // At 80 high the margin is 16, a fifth of the height. The menu button is an 80 square at 1024
    // - 80 = 944, and the account button sits at 944 - 80 = 864. The logo is 48 high and at most
    // 128 wide (32 at 20 high), but at 300 wide only 140 - 16 - 16 = 108 remains before the
    // account button. The name is 200 wide and centred at (1024 - 200) / 2 = 412, which turns
    // negative below 200 wide.
    const std::vector<HeaderLayoutCase> cases {
        { 1024, 80, { 944, 0, 80, 80 }, { 864, 0, 80, 80 }, { 16, 16, 128, 48 }, { 412, 10, 200, 36 } },
        { 300, 80, { 220, 0, 80, 80 }, { 140, 0, 80, 80 }, { 16, 16, 108, 48 }, { 50, 10, 200, 36 } },
        // Narrower than high: the menu button takes the whole width, the rest none.
        { 60, 80, { 0, 0, 60, 80 }, { 0, 0, 0, 80 }, { 16, 16, 0, 48 }, { -70, 10, 200, 36 } },
        // 20 high or lower: the name has no height.
        { 400, 20, { 380, 0, 20, 20 }, { 360, 0, 20, 20 }, { 4, 4, 32, 12 }, { 100, 10, 200, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " by " + juce::String (c.height));
        header.setSize (c.width, c.height);

        EXPECT_EQ (header.mainMenuButton.getBounds(), c.mainMenu);
        EXPECT_EQ (header.accountButton.getBounds(), c.account);
        EXPECT_EQ (header.aboutButton.getBounds(), c.about);
        EXPECT_EQ (header.userNameLabel.getBounds(), c.userName);
        // The notification button gets no area at any size.
        EXPECT_TRUE (header.notificationButton.getBounds().isEmpty());
    }
}

TEST_F (HeaderViewTest, TheBadgeBecomesAChildButIsNeverGivenAnArea)
{
    header.setSize (1024, 80);
    header.showNotificationBadge = true;
    // updateVisualState() attaches or detaches the badge according to showNotificationBadge, yet
    // the badge's bounds stay empty.
    header.updateVisualState();

    EXPECT_EQ (header.notificationBadge.getParentComponent(), &header);
    EXPECT_EQ (header.notificationBadge.getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (header.notificationButton.getParentComponent(), nullptr);

    header.showNotificationBadge = false;
    header.updateVisualState();
    EXPECT_EQ (header.notificationBadge.getParentComponent(), nullptr);
}

TEST_F (HeaderViewTest, PaintsTheBackgroundWithAnOutlineAlongTheBottom)
{
    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
    header.setSize (1024, 80);
    const auto image = KitTestHelpers::render (header);

    // Row 79 is the last row of an 80-high header, where the outline is drawn; row 70 lies above
    // it, in the background.
    EXPECT_EQ (image.getPixelAt (400, 70), themes.getColourById (QV_ColourIds::windowBackgroundColour));
    EXPECT_EQ (image.getPixelAt (400, 79), themes.getColourById (QV_ColourIds::windowOutlineColour));
}
