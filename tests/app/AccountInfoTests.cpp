/*
 * Checks the account callout on its own, built over a themed context: the texts, descriptions and
 * colours it starts with, how a theme switch reaches it, and where its children land at several
 * sizes. The labels follow a new theme at once, while the logout button keeps its background until
 * updateVisualState() is called, so the second test checks both sides of that split. Each layout
 * case sets a size and compares the bounds of four children.
 */
#include "app/pages/VEXO_Header.h"
#include "kit/themes/QV_LookAndFeel.h"
#include "tests/app/HeaderTestSupport.h"

using namespace HeaderTestSupport;

namespace
{
// Members are built in declaration order, so the context must come first: themes binds to the
// context's themes, and the callout takes that reference in its constructor.
class AccountInfoTest : public ::testing::Test
{
protected:
    ThemedContext context;
    QV_GraphicThemes& themes = context.themes;
    VEXO_AccountInfo callout { themes };
};

struct AccountLayoutCase
{
    int width, height;
    juce::Rectangle<int> logout, picture, name, email;
};
} // namespace

TEST_F (AccountInfoTest, IsBuiltWithPlaceholdersAndAnInvertedLogoutButton)
{
    EXPECT_EQ (callout.getName(), "Account Info");
    EXPECT_EQ (callout.nameLabel.getText(), "Name");
    EXPECT_EQ (callout.emailLabel.getText(), "E-Mail");
    EXPECT_EQ (callout.logoutButton.getButtonText(), "Logout");
    EXPECT_EQ (childNames (callout).size(), 5);

    EXPECT_TRUE (callout.accountImage.isCircular() && callout.accountImage.hasOutline());
    EXPECT_FLOAT_EQ (callout.accountImage.getMargin(), 0.05f);
    EXPECT_EQ (callout.accountImage.getDescription(), "Open Customer Portal");
    EXPECT_EQ (callout.logoutButton.getDescription(), "Log Out");

    EXPECT_TRUE (callout.logoutButton.hasInvertedColours());
    EXPECT_EQ (callout.logoutButton.findColour (QV_LookAndFeel::textButtonBackgroundColourId),
               themes.getColourById (QV_ColourIds::labelErrorColour));
    EXPECT_EQ (callout.nameLabel.findColour (juce::Label::textColourId),
               themes.getColourById (QV_ColourIds::labelMainColour));
    EXPECT_EQ (callout.emailLabel.findColour (juce::Label::textColourId),
               themes.getColourById (QV_ColourIds::labelSecondaryColour));
}

TEST_F (AccountInfoTest, AThemeSwitchRecoloursTheTextsButNotTheLogoutButton)
{
    // Read before the switch, because afterwards the same id yields the test theme's cyan.
    const auto brightError = themes.getColourById (QV_ColourIds::labelErrorColour);
    KitTestHelpers::addTheme (themes, "Test",
                              { { QV_ColourIds::labelMainColour, juce::Colours::orange },
                                { QV_ColourIds::labelSecondaryColour, juce::Colours::purple },
                                { QV_ColourIds::labelErrorColour, juce::Colours::cyan } });

    themes.setCurrentColourTheme ("Test");

    EXPECT_EQ (callout.nameLabel.findColour (juce::Label::textColourId), juce::Colours::orange);
    EXPECT_EQ (callout.emailLabel.findColour (juce::Label::textColourId), juce::Colours::purple);
    EXPECT_EQ (callout.logoutButton.findColour (QV_LookAndFeel::textButtonBackgroundColourId), brightError);

    callout.updateVisualState();
    EXPECT_EQ (callout.logoutButton.findColour (QV_LookAndFeel::textButtonBackgroundColourId), juce::Colours::cyan);
}

TEST_F (AccountInfoTest, LaysOutThePictureTheTextsAndTheLogoutButton)
{
    // For 370 by 166, the button is inset by 8 on each side, so it is 354 wide at y 166 - 8 - 50 =
    // 108. The picture gets 166 - 8 - 8 - 50 - 8 = 92 and is centred in a 116-wide column from x
    // 8, giving x 20. The texts share 108 - 16 - 16 = 76, so each is 38 high.
    const std::vector<AccountLayoutCase> cases {
        { 370, 166, { 8, 108, 354, 50 }, { 20, 8, 92, 92 }, { 124, 16, 238, 38 }, { 124, 54, 238, 38 } },
        { 370, 300, { 8, 242, 354, 50 }, { 8, 63, 116, 116 }, { 124, 16, 238, 105 }, { 124, 121, 238, 105 } },
        // Too low for anything but the button.
        { 100, 60, { 8, 8, 84, 44 }, { 21, 8, 0, 0 }, { 35, 16, 57, 0 }, { 35, 16, 57, 0 } },
        // An odd text height gives the extra pixel to the e-mail address.
        { 370, 167, { 8, 109, 354, 50 }, { 19, 8, 93, 93 }, { 124, 16, 238, 38 }, { 124, 54, 238, 39 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " by " + juce::String (c.height));
        callout.setSize (c.width, c.height);

        EXPECT_EQ (callout.logoutButton.getBounds(), c.logout);
        EXPECT_EQ (callout.accountImage.getBounds(), c.picture);
        EXPECT_EQ (callout.nameLabel.getBounds(), c.name);
        EXPECT_EQ (callout.emailLabel.getBounds(), c.email);
        // The divider gets no area at any of these sizes.
        EXPECT_TRUE (callout.divider.getBounds().isEmpty());
    }
}
