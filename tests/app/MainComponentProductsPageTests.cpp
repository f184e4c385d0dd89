// The products page inside the application's window: shown after sign-in under the page name
// "Main View", emptied by an offline report, its failed pictures asked for again at the next
// online report, and quitting while "Install All" runs.

#include "tests/app/ShellTestFixture.h"

#include "app/pages/VEXO_ProductComponent.h"
#include "services/VEXO_SettingsProperties.h"
#include "tools/devbackend/DemoImages.h"

#include <atomic>

namespace
{
class MainComponentProductsPageTest : public ShellTest
{
};
} // namespace

TEST_F (MainComponentProductsPageTest, ASignInShowsTheProductsPageUnderTheHeaderSlotWithTheCatalogue)
{
    signInAndWaitForTheList();
    auto& main = *mainComponent;

    EXPECT_EQ (main.pageFrame.getMainContent(), &main.mainView);
    EXPECT_TRUE (main.pageFrame.isParentOf (&main.mainView) && main.mainView.isVisible());

    main.showPage ("login", {});
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.loginView);
    main.showPage ("MAIN VIEW", {});
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.mainView);
}

TEST_F (MainComponentProductsPageTest, AnOfflineReportEmptiesTheListAndKeepsTheCatalogue)
{
    signInAndWaitForTheList();
    auto& main = *mainComponent;

    backend.stop();
    main.manager.apiManager.checkURL();
    TestSupport::flushMessageThread();

    EXPECT_TRUE (main.mainView.productList.items.isEmpty());
    EXPECT_EQ (main.manager.products.size(), 10);
    EXPECT_TRUE (main.offlinePage.isVisible());
}

TEST_F (MainComponentProductsPageTest, QuittingWhileInstallAllRunsEndsWithinSeconds)
{
    signInAndWaitForTheList();
    auto& main = *mainComponent;
    main.manager.settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);

    main.mainView.installAllButton.triggerClick();
    ASSERT_TRUE (
        TestSupport::pumpUntil ([&main] { return main.manager.productsInstallerManager.getNumJobs() > 0; }, 20000));
    EXPECT_GT (main.manager.productsInstallerManager.getActiveJobs(), 0);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    mainComponent.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
}

TEST_F (MainComponentProductsPageTest, PicturesThatFailedAreAskedForAgainAtTheNextOnlineReport)
{
    // The server answers everything but the pictures, as when their downloads stall.
    std::atomic<bool> picturesAnswered { false };
    backend.setPage ("/images/",
                     [&picturesAnswered] (const DevBackend::Request& request)
                     {
                         if (! picturesAnswered)
                             return DevBackend::Reply { 503, "not now", "text/plain" };

                         return DevBackend::Reply { 200, DemoImages::makeProductPng (request.endpoint), "image/png" };
                     });

    signInAndWaitForTheList();
    auto& main = *mainComponent;
    auto& cache = main.graphicThemes.imagesCacher;
    const auto cards = main.mainViewController.getCards();

    const auto picturesShown = [&cards]
    {
        int shown = 0;

        for (auto* card : cards)
            shown += card->detailsPanel.productIcon.getImage().isValid() ? 1 : 0;

        return shown;
    };

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cache.getNumFailedDownloads() >= cards.size(); }, 20000));
    TestSupport::pumpFor (200);
    EXPECT_EQ (picturesShown(), 0);

    picturesAnswered = true;
    main.manager.apiManager.checkURL(); // the next online report
    ASSERT_FALSE (main.offlinePage.isVisible());

    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return picturesShown() == cards.size(); }, 20000))
        << picturesShown() << " of " << cards.size();
    EXPECT_EQ (main.mainViewController.getCards(), cards) << "the same cards, not a new list";
}
