/*
 * Drives the main menu's section navigation through its controller and checks what the carousel,
 * header title, back button and page slots show afterwards. A section request by title builds its
 * page only after a short delay on the message thread, and several requests close together stack
 * pages. The tests rely on fixture helpers such as openSection, waitUntilSettled, waitForSlide and
 * holdSlides with endSlide to control that timing. Cards on the root page push their page, and
 * Back pops it once any slide has ended. The welcome page stands in front of the paths page until
 * its Next is pressed, which is then remembered in the settings file.
 */
#include "MainMenuTestFixture.h"

#include "app/menu/VEXO_MainMenuAbout.h"
#include "app/menu/VEXO_MainMenuAccessibility.h"
#include "app/menu/VEXO_MainMenuGeneral.h"
#include "app/menu/VEXO_MainMenuInstallationPaths.h"
#include "app/menu/VEXO_MainMenuRoot.h"
#include "app/menu/VEXO_MainMenuSections.h"
#include "app/menu/VEXO_MainMenuWelcome.h"

#include <atomic>

namespace
{
// Adds helpers that reach into the root page's card list and the welcome-page setting; every test
// works on the fixture's manager, menu and controller.
class MainMenuNavigationTest : public MainMenuTest
{
protected:
    // The dynamic_cast result is dereferenced directly, so the root page must be built and its
    // list item at index must hold a VEXO_MenuList::Item.
    VEXO_MenuList::Item& rootCard (int index)
    {
        return *dynamic_cast<VEXO_MenuList::Item*> (menu->rootPage->menuList.listPanel.items[index]->content);
    }

    /** Presses a card of the root page: its action is posted, as a mouse release does. */
    void pressRootCard (int index)
    {
        // Posting instead of calling keeps the action out of the current call stack, so it is
        // flushMessageThread that actually runs it.
        juce::MessageManager::callAsync (rootCard (index).actionArea.action);
        TestSupport::flushMessageThread();
    }

    // Clearing showWelcomePage makes the paths section open its paths page directly, so the case
    // table can expect pathsPage rather than welcomePage.
    void leaveWelcomePageOut()
    {
        manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
    }
};

// Each request is matched without regard to case and must leave exactly one page in the carousel
// with its title. A request that matches no section, the empty one included, opens the root page
// titled Main Menu.
TEST_F (MainMenuNavigationTest, EverySectionTitleOpensItsPageIgnoringCaseAndAnyOtherTextTheRootPage)
{
    leaveWelcomePageOut();

    struct Case
    {
        juce::String request;
        juce::String title;
        // Pages are looked up through lambdas so that each case reads the slot after its own
        // openSection has run, not before the page exists.
        std::function<juce::Component*()> page;
    };

    const auto general = [this] { return (juce::Component*) menu->generalPage.get(); };
    const auto paths = [this] { return (juce::Component*) menu->pathsPage.get(); };
    const auto accessibility = [this] { return (juce::Component*) menu->accessibilityPage.get(); };
    const auto about = [this] { return (juce::Component*) menu->aboutPage.get(); };
    const auto root = [this] { return (juce::Component*) menu->rootPage.get(); };

    const Case cases[] = {
        { "General", "General", general },
        { "general", "General", general },
        { "GENERAL", "General", general },
        { "Plugins, Formats & Path", "Plugins, Formats & Path", paths },
        { "plugins, formats & path", "Plugins, Formats & Path", paths },
        { "Accessibility", "Accessibility", accessibility },
        { "ACCESSIBILITY", "Accessibility", accessibility },
        { "About", "About", about },
        { "about", "About", about },
        { "Main Menu", "Main Menu", root },
        { "Root", "Main Menu", root },
        { "", "Main Menu", root },
        { "Settings", "Main Menu", root },
    };

    for (const auto& c : cases)
    {
        openSection (c.request);

        // ASSERT stops the test if the slot is still empty, before the equality checks compare
        // against a null page.
        ASSERT_NE (c.page(), nullptr) << c.request;
        EXPECT_EQ (currentPage(), c.page()) << c.request;
        EXPECT_EQ (carousel().getNumItems(), 1) << c.request;
        EXPECT_EQ (shownTitle(), c.title) << c.request;
        EXPECT_EQ (controller->getTitles(), juce::StringArray (c.title)) << c.request;
        EXPECT_FALSE (backShown()) << c.request;
    }
}

// jumpToSection returns at once and clears the carousel. The requested page only appears after the
// delay; until then the header still shows the old title and the old page object stays in its
// slot.
TEST_F (MainMenuNavigationTest, RightAfterARequestTheMenuIsEmptyUntilThePageComesTenMillisecondsLater)
{
    openSection ("General");
    auto* generalPage = menu->generalPage.get();

    controller->jumpToSection ("About");

    EXPECT_EQ (carousel().getNumItems(), 0);
    EXPECT_EQ (currentPage(), nullptr);
    EXPECT_TRUE (controller->getTitles().isEmpty());
    EXPECT_FALSE (backShown());
    EXPECT_EQ (shownTitle(), "General") << "the title changes with the new page";
    EXPECT_EQ (menu->generalPage.get(), generalPage) << "the pages stay in their slots";

    waitUntilSettled();
    EXPECT_EQ (currentPage(), menu->aboutPage.get());
    EXPECT_EQ (shownTitle(), "About");
}

// Two requests issued back to back both run. The first becomes the base page and the second slides
// over it, so Back is shown and leads to General.
TEST_F (MainMenuNavigationTest, TwoRequestsWithinTenMillisecondsOpenBothAndBackLeadsToTheFirst)
{
    controller->jumpToSection ("General");
    controller->jumpToSection ("About");

    // Waits until the second request has run; the carousel is still sliding at that point.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return controller->getTitles().size() == 2; }));
    EXPECT_TRUE (carousel().isAnimating()) << "the second page slides in over the first";
    EXPECT_EQ (carousel().getItems()[0].get(), menu->generalPage.get());
    EXPECT_EQ (currentPage(), menu->aboutPage.get());
    EXPECT_EQ (shownTitle(), "About");
    EXPECT_TRUE (backShown());

    // Back is ignored during a slide, as the card test below shows, so the slide must end before
    // the click.
    waitForSlide();
    click (menu->header.backButton);
    waitForSlide();

    EXPECT_EQ (currentPage(), menu->generalPage.get());
    EXPECT_EQ (carousel().getNumItems(), 1);
    EXPECT_EQ (controller->getTitles(), juce::StringArray ("General"));
    EXPECT_EQ (shownTitle(), "General");
    EXPECT_FALSE (backShown());
}

// In each round the third request arrives while the second page is still sliding in. It is dropped
// without building its page, whether it names a new section or one already on the stack.
TEST_F (MainMenuNavigationTest, ARequestThatComesDuringASlideBuildsNothingAndTheTitlesStayOnePerPage)
{
    for (const auto& requests :
         { juce::StringArray ("General", "About", "Accessibility"), juce::StringArray ("General", "About", "General") })
    {
        // Each round starts from a single root page. The accessibility slot is emptied so the test
        // can tell whether the third request built a page.
        controller->jumpToSection ("Root");
        waitUntilSettled();
        menu->accessibilityPage.reset();

        for (const auto& request : requests)
            controller->jumpToSection (request);

        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return controller->getTitles().size() == 2; }));
        TestSupport::flushMessageThread();
        TestSupport::pumpFor (40); // every request has had its turn

        EXPECT_EQ (controller->getTitles(), juce::StringArray ("General", "About")) << requests.joinIntoString (",");
        EXPECT_EQ (carousel().getNumItems(), 2);
        EXPECT_EQ (shownTitle(), "About");
        // The dropped Accessibility request never built its page, so its slot is still null.
        EXPECT_EQ (menu->accessibilityPage, nullptr);

        for (const auto& page : carousel().getItems())
            EXPECT_NE (page.get(), nullptr) << "no page the carousel shows was replaced";

        waitForSlide();
        click (menu->header.backButton);
        waitForSlide();
        EXPECT_EQ (currentPage(), menu->generalPage.get());
        EXPECT_EQ (shownTitle(), "General");
    }
}

// The root page offers four cards in a fixed order. Pressing one pushes its page, and Back is
// ignored both on the first page and while a slide runs.
TEST_F (MainMenuNavigationTest, ACardPushesItsPageAndBackPopsItOnceTheSlideHasEnded)
{
    openSection (VEXO_MainMenuSections::root);
    ASSERT_EQ (menu->rootPage->menuList.listPanel.items.size(), 4);

    juce::StringArray cardTitles;

    for (int i = 0; i < 4; ++i)
        cardTitles.add (rootCard (i).actionArea.titleLabel.getText());

    EXPECT_EQ (cardTitles, juce::StringArray ("General", "Plugins, Formats & Path", "Accessibility", "About"));

    // Each slide lasts until the test ends it, so the clicks below come during it for sure.
    holdSlides();

    click (menu->header.backButton);
    EXPECT_FALSE (carousel().isAnimating()) << "Back on the first page does nothing";
    EXPECT_EQ (carousel().getNumItems(), 1);

    // Card 3 is About, going by the titles checked above; the title list now holds both pages.
    pressRootCard (3);
    EXPECT_TRUE (carousel().isAnimating());
    EXPECT_EQ (controller->getTitles(), juce::StringArray ("Main Menu", "About"));
    EXPECT_EQ (shownTitle(), "About");
    EXPECT_TRUE (backShown());

    click (menu->header.backButton);
    EXPECT_EQ (currentPage(), menu->aboutPage.get()) << "Back during a slide does nothing";
    endSlide();

    // This Back starts the pop slide. The popped page stays in the carousel until the slide ends,
    // and the second Back during that slide does nothing.
    click (menu->header.backButton);
    EXPECT_TRUE (carousel().isAnimating());
    EXPECT_EQ (carousel().getNumItems(), 2) << "the popped page leaves once the slide has ended";
    click (menu->header.backButton);
    endSlide();

    EXPECT_EQ (carousel().getNumItems(), 1);
    EXPECT_EQ (currentPage(), menu->rootPage.get());
    EXPECT_EQ (controller->getTitles(), juce::StringArray ("Main Menu"));
    EXPECT_EQ (shownTitle(), "Main Menu");
    EXPECT_FALSE (backShown());
}

// The paths card is built inert, with no action and alpha 0.3, when the root page is built while
// an install job is active. It keeps that state until the root page is rebuilt.
TEST_F (MainMenuNavigationTest, ThePathsCardBuiltWhileADownloadRunsStaysInertUntilTheRootPageIsBuiltAgain)
{
    // The download link is held until the test lets it go, so the job counts as active.
    auto released = std::make_shared<std::atomic<bool>> (false);
    // The handler sleeps in 5 ms steps until released and then answers 404, after which the job no
    // longer counts as active.
    backend.setEndpoint ("POST", "installer/download", DevBackend::Access::apiKey,
                         [released] (const DevBackend::Request&)
                         {
                             while (! released->load())
                                 juce::Thread::sleep (5);

                             return DevBackend::Reply { 404, "" };
                         });

    // Downloading this not-installed product starts the job whose request the handler holds.
    manager->downloadAndInstallProduct (addProduct ("Held", ProductStatus::notInstalled));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return manager->productsInstallerManager.getActiveJobs() == 1; }));

    openSection (VEXO_MainMenuSections::root);
    // Card 1 is the paths card; card 0, General, keeps its action while the job runs.
    EXPECT_FALSE ((bool) rootCard (1).actionArea.action);
    EXPECT_NEAR (rootCard (1).getAlpha(), 0.3f, 0.01f);
    EXPECT_TRUE ((bool) rootCard (0).actionArea.action);

    released->store (true);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return manager->productsInstallerManager.getActiveJobs() == 0; }));
    TestSupport::flushMessageThread();
    EXPECT_FALSE ((bool) rootCard (1).actionArea.action) << "the card keeps what it had when it was built";

    // Opening the root section again rebuilds the cards, now with no active job.
    openSection (VEXO_MainMenuSections::root);
    EXPECT_TRUE ((bool) rootCard (1).actionArea.action);
    EXPECT_EQ (rootCard (1).getAlpha(), 1.0f);
}

// Done hides the side panel by moving its position from 1 to 0, and the navigation's page list
// stays empty throughout.
TEST_F (MainMenuNavigationTest, DoneSlidesTheSidePanelOut)
{
    openSection ("About");
    // Waits for the panel to finish sliding in before pressing Done.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return frame->getSidePanelPosition() == 1.0f; }));

    click (menu->header.doneButton);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return frame->getSidePanelPosition() == 0.0f; }));
    EXPECT_TRUE (navigation.pages.isEmpty()) << "the menu never changes the page itself";
}

// Destroying the controller within the delay means none of the three queued pages is ever built
// and the carousel stays empty.
TEST_F (MainMenuNavigationTest, RequestsStillWaitingWhenTheControllerGoesNeverRun)
{
    controller->jumpToSection ("About");
    controller->jumpToSection ("General");
    controller->jumpToSection ("Accessibility");
    controller.reset();

    // 60 ms is well past the delay each request waits for.
    TestSupport::pumpFor (60);

    EXPECT_EQ (menu->aboutPage, nullptr);
    EXPECT_EQ (menu->generalPage, nullptr);
    EXPECT_EQ (menu->accessibilityPage, nullptr);
    EXPECT_EQ (carousel().getNumItems(), 0);
}

// With showWelcomePage left on, the paths card first shows the welcome page under the paths title.
// Its Next pushes the paths page and stores the flag, so later openings skip the welcome page.
TEST_F (MainMenuNavigationTest, TheWelcomePageComesFirstAndItsNextLeadsOnToThePathsPageForGood)
{
    openSection (VEXO_MainMenuSections::root);
    pressRootCard (1);
    waitForSlide();

    ASSERT_NE (menu->welcomePage, nullptr);
    EXPECT_EQ (menu->pathsPage, nullptr);
    EXPECT_EQ (currentPage(), menu->welcomePage.get());
    EXPECT_EQ (shownTitle(), "Plugins, Formats & Path");

    click (menu->welcomePage->nextButton);
    waitForSlide();

    ASSERT_NE (menu->pathsPage, nullptr);
    EXPECT_EQ (currentPage(), menu->pathsPage.get());
    // Welcome and paths pages carry the same title, so the title list repeats it.
    EXPECT_EQ (controller->getTitles(),
               juce::StringArray ("Main Menu", "Plugins, Formats & Path", "Plugins, Formats & Path"));
    // Next changes only the welcome flag, not a path, so nothing critical is pending and Apply
    // stays disabled.
    EXPECT_FALSE (manager->settings.criticalActionsPending) << "Next is no pending path change";
    EXPECT_FALSE (menu->pathsPage->applyButton.isEnabled());
    // The welcome flag reaches the settings file at once, which is what lets it survive the
    // restart below.
    EXPECT_EQ (settingsFileValue (LocalStoreFilePaths::settingsPath, VEXO_SettingsProperties::showWelcomePage), "0");

    // Back pops the paths page and returns to the welcome page, not to the root.
    click (menu->header.backButton);
    waitForSlide();
    EXPECT_EQ (currentPage(), menu->welcomePage.get());
    EXPECT_EQ (shownTitle(), "Plugins, Formats & Path");
    EXPECT_EQ (controller->getTitles(), juce::StringArray ("Main Menu", "Plugins, Formats & Path"));

    // Later openings, also after a restart, go straight to the paths page.
    destroyManagerAndMenu();
    // The new manager reads the stored flag, so no welcome page is built.
    createManagerAndMenu();
    openSection ("Plugins, Formats & Path");
    EXPECT_EQ (menu->welcomePage, nullptr);
    EXPECT_EQ (currentPage(), menu->pathsPage.get());
}
} // namespace
