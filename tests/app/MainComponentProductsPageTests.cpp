// The products page inside the application's window: shown after sign-in under the page name
// "Main View", emptied by an offline report, its failed pictures asked for again once the server
// is back after a time offline (those whose failure may pass), and quitting while "Install All"
// runs.

#include "tests/app/ShellTestFixture.h"

#include "app/pages/VEXO_ProductComponent.h"
#include "services/VEXO_SettingsProperties.h"
#include "tools/devbackend/DemoImages.h"

#include <atomic>
#include <functional>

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

namespace
{
/** Each picture of the catalogue, answered by `answer` with the picture's path; counts the
    requests of the product pictures and tells how many cards show theirs. */
struct PicturesServed
{
    PicturesServed (DevBackend& server, std::function<int()> answer)
    {
        server.setPage (
            "/images/",
            [answer] (const DevBackend::Request& request)
            {
                const auto status = answer();

                if (status != 200)
                    return DevBackend::Reply { status, "not a picture", "text/plain" };

                return DevBackend::Reply { 200, DemoImages::makeProductPng (request.endpoint), "image/png" };
            });
    }

    static int count (const DevBackend& server)
    {
        int requests = 0;

        for (const auto& request : server.getRequests())
            requests += juce::String (request.endpoint).startsWith ("/images/") ? 1 : 0;

        return requests;
    }

    static int shown (const juce::Array<VEXO_ProductComponent*>& cards)
    {
        int pictures = 0;

        for (auto* card : cards)
            pictures += card->detailsPanel.productIcon.getImage().isValid() ? 1 : 0;

        return pictures;
    }
};

const std::string probeEndpoint = "activation/company/1";

/** The server goes away (the probe gets an empty answer) and comes back: the list is emptied,
    then built anew by the sign-in that follows. Returns the new cards once all are built. */
juce::Array<VEXO_ProductComponent*> goOfflineAndBack (MainComponent& main, DevBackend& server, int numCards)
{
    server.overrideReply (probeEndpoint, DevBackend::Reply { 200, "", "text/plain" });
    main.manager.apiManager.checkURL();
    TestSupport::flushMessageThread();
    EXPECT_TRUE (main.offlinePage.isVisible());
    EXPECT_TRUE (main.mainViewController.getCards().isEmpty());

    server.clearOverrides();
    main.manager.apiManager.checkURL();
    TestSupport::flushMessageThread();
    EXPECT_FALSE (main.offlinePage.isVisible());
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return main.mainViewController.getCards().size() == numCards; }, 20000));
    TestSupport::flushMessageThread();
    return main.mainViewController.getCards();
}

/** The minute's probe and the backend's replies report "online" again and again: none of
    those reports asks for a picture. */
void expectNoPictureAskedForAtOnlineReports (MainComponent& main)
{
    for (int report = 0; report < 3; ++report)
    {
        main.manager.apiManager.checkURL();
        TestSupport::flushMessageThread();
        EXPECT_EQ (main.graphicThemes.imagesCacher.getNumDownloadsUnderWay(), 0);
    }
}
} // namespace

TEST_F (MainComponentProductsPageTest, PicturesAnsweredNotFoundAreAskedForOnceNotAtOnlineReportsNorWhenTheServerIsBack)
{
    PicturesServed pictures (backend, [] { return 404; });

    signInAndWaitForTheList();
    auto& main = *mainComponent;
    auto& cache = main.graphicThemes.imagesCacher;
    const auto cards = main.mainViewController.getCards();
    ASSERT_FALSE (cards.isEmpty());

    ASSERT_TRUE (TestSupport::pumpUntil (
        [&] { return cache.getNumPicturesNotAskedForAgain() >= cards.size() && cache.getNumDownloadsUnderWay() == 0; },
        20000));
    const auto asked = PicturesServed::count (backend);
    EXPECT_GE (asked, cards.size());

    expectNoPictureAskedForAtOnlineReports (main);

    // Nor does a list built anew after a time offline ask for them.
    const auto rebuilt = goOfflineAndBack (main, backend, cards.size());
    EXPECT_EQ (cache.getNumDownloadsUnderWay(), 0);
    EXPECT_EQ (PicturesServed::count (backend), asked);
    EXPECT_EQ (PicturesServed::shown (rebuilt), 0);
}

TEST_F (MainComponentProductsPageTest, PicturesThatFailedForAWhileAreAskedForOnceWhenTheServerIsBackNotAtOnlineReports)
{
    // The server answers everything but the pictures, as when its picture store is down.
    std::atomic<int> status { 503 };
    PicturesServed pictures (backend, [&status] { return status.load(); });

    signInAndWaitForTheList();
    auto& main = *mainComponent;
    auto& cache = main.graphicThemes.imagesCacher;
    const auto cards = main.mainViewController.getCards();
    ASSERT_FALSE (cards.isEmpty());

    ASSERT_TRUE (TestSupport::pumpUntil (
        [&] { return cache.getNumFailedDownloads() >= cards.size() && cache.getNumDownloadsUnderWay() == 0; }, 20000));
    const auto asked = PicturesServed::count (backend);
    EXPECT_GE (asked, cards.size());

    status = 200;

    expectNoPictureAskedForAtOnlineReports (main);

    EXPECT_EQ (PicturesServed::shown (cards), 0);

    // Back after a time offline: the new list's cards get every picture.
    const auto rebuilt = goOfflineAndBack (main, backend, cards.size());
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return PicturesServed::shown (rebuilt) == cards.size(); }, 20000))
        << PicturesServed::shown (rebuilt) << " of " << cards.size();
}
