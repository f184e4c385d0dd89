/*
 * Opens the shell's "main menu" page with different arguments and checks which menu page the side
 * panel settles on. showMenu pumps messages until the menu has titles and its carousel has stopped
 * sliding, so shownPage, the carousel's current item, is always read from a settled page.
 */
#include "tests/app/ShellTestFixture.h"

#include "app/menu/VEXO_MainMenuGeneral.h"
#include "app/menu/VEXO_MainMenuRoot.h"
#include "app/menu/VEXO_MainMenuWelcome.h"

// The page "Main Menu": the shell opens the asked section in the side panel.

namespace
{
class MainComponentMenuTest : public ShellTest
{
protected:
    /** Shows the page and waits until the menu shows its first page and every slide ended. */
    void showMenu (MainComponent& main, const juce::StringArray& arguments)
    {
        main.showPage ("main menu", arguments);
        ASSERT_TRUE (TestSupport::pumpUntil (
            [&main] {
                // Reading the current item during a slide could return the page that is leaving.
                return main.mainMenuController.getTitles().size() > 0 &&
                       ! main.mainMenu.stackPanel.carousel.isAnimating();
            }));
    }

    static juce::Component* shownPage (MainComponent& main)
    {
        return main.mainMenu.stackPanel.carousel.getCurrentItem();
    }
};

TEST_F (MainComponentMenuTest, TheMenuSlidesInOverTheLoginPageOnTheSectionOfItsFirstArgument)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));

    showMenu (main, {});
    EXPECT_EQ (main.pageFrame.getSidePanel(), &main.mainMenu);
    EXPECT_EQ (shownPage (main), main.mainMenu.rootPage.get()) << "no argument: the root page";
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.loginView) << "the page under it stays";
    EXPECT_TRUE (main.pageFrame.isFullPage());
    // The side panel's own slide is polled separately, since showMenu does not wait for it; it
    // ends at position 1.0.
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return main.pageFrame.getSidePanelPosition() == 1.0f; }));

    showMenu (main, { "General", "About" });
    EXPECT_EQ (shownPage (main), main.mainMenu.generalPage.get()) << "only the first argument counts";

    // An unknown section name falls back to the root page.
    showMenu (main, { "Nothing Like A Section" });
    EXPECT_EQ (shownPage (main), main.mainMenu.rootPage.get());
}

TEST_F (MainComponentMenuTest, TheFirstRequestForThePathsSectionLandsOnTheWelcomePage)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));

    // The first request for this section lands on the welcome page, yet the header title already
    // names the asked section.
    showMenu (main, { "Plugins, Formats & Path" });
    ASSERT_NE (main.mainMenu.welcomePage, nullptr);
    EXPECT_EQ (shownPage (main), main.mainMenu.welcomePage.get());
    EXPECT_EQ (main.mainMenu.header.titleLabel.getText(), "Plugins, Formats & Path");
}
} // namespace
