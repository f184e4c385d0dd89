// The products page inside the application's window: shown after sign-in under the page name
// "Main View", emptied by an offline report, and quitting while "Install All" runs.

#include "tests/app/ShellTestFixture.h"

#include "app/pages/VEXO_ProductComponent.h"
#include "services/VEXO_SettingsProperties.h"

namespace
{
class MainComponentProductsPageTest : public ShellTest
{
protected:
    void signInAndWaitForTheList()
    {
        auto& main = createMainComponent();
        ASSERT_TRUE (waitForPage (main.loginView));

        const auto& account = DemoAccounts::all().front();
        main.manager.accountManager.logIn (account.email, account.password);
        ASSERT_TRUE (waitForPage (main.mainView, 20000));
        ASSERT_TRUE (
            TestSupport::pumpUntil ([&main] { return main.mainViewController.getCards().size() == 10; }, 20000));
        waitForAccountWorker();
    }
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
