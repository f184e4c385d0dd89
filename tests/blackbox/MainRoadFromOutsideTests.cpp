#include "tests/blackbox/FromOutsideFixture.h"

#include "app/MainComponent.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

// The main road of the built application, driven from outside as its user drives it: sign in
// by typing, install everything with the keyboard, refresh, sign out, close. Everything is
// checked from outside: the backend's request record, the files the installers leave, the
// window's pixels and the processes.

using namespace ProgramHarness;

namespace
{
/** A product that "Install All" installs, and where its installer leaves its files. */
struct ExpectedInstallation
{
    juce::File versionFile, uninstaller;
    juce::String folderName, versionLine;
};

class MainRoadFromOutside : public FromOutsideFixture
{
protected:
    MainRoadFromOutside()
        : FromOutsideFixture ("main-road")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());

        // "Install All" takes the free products too. The settings also say where the
        // application installs.
        saveSettingsWithTheWelcomePageDone (
            [this] (Settings& settings)
            {
                settings.settingsTree.setProperty (VEXO_SettingsProperties::excludeFreeProductsFromInstallAll, false,
                                                   nullptr);
                applicationsFolder = juce::File (settings.getApplicationPath());
            });
        ASSERT_TRUE (applicationsFolder.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    }

    /** What "Install All" installs for the account: every product it owns or that is free,
        neither discontinued nor one the application leaves out, each once. */
    std::vector<ExpectedInstallation> installAllFor (const DemoAccount& account) const
    {
        auto ids = account.ownedProducts;
        ids.insert (ids.end(), DemoCatalogue::freeProducts().begin(), DemoCatalogue::freeProducts().end());

        std::vector<ExpectedInstallation> expected;
        juce::Array<int> seen;

        for (auto id : ids)
        {
            const auto* product = DemoCatalogue::findProduct (id);

            if (product == nullptr || product->discontinued || seen.contains (id) ||
                BuildSettings::defaults().excludedProductCodes.contains (product->code))
                continue;

            seen.add (id);
            const auto details = DemoDownloads::imageDetails (*product);
            expected.push_back (
                { LocalStoreFilePaths::versionDirectoryPath.getChildFile (details.productCode + "_version.txt"),
                  applicationsFolder.getChildFile ("Quarvel")
                      .getChildFile (details.folderName)
                      .getChildFile ("uninstall.app/Contents/MacOS/installbuilder.sh"),
                  details.folderName, details.version + "-" + juce::String (details.build) });
        }

        return expected;
    }

    static bool isInstalled (const ExpectedInstallation& product)
    {
        juce::StringArray lines;
        lines.addLines (product.versionFile.loadFileAsString());
        return product.uninstaller.existsAsFile() && lines.size() >= 2 && lines[0] == product.folderName &&
               lines[1] == product.versionLine;
    }

    static bool allInstalled (const std::vector<ExpectedInstallation>& products)
    {
        return std::all_of (products.begin(), products.end(), isInstalled);
    }

    /** Closes the window; the program must end by itself, leaving no process, window or
        mounted disk image behind. */
    void closeAndExpectNothingLeft (unsigned long window)
    {
        ASSERT_NO_FATAL_FAILURE (closeAndExpectTheProgramEnded (window));

        // Disk images are "mounted" inside the temporary downloads folder, which goes at exit
        // when no newer application version was found.
        EXPECT_FALSE (LocalStoreFilePaths::tempDownloadsDirectoryPath.exists());
    }

    /** Where "Install All" is in the window, from the window's own content built in this
        process, signed in to the same backend at the size it gives itself; empty when the page
        did not come. Built before the program starts: it shares the program's local store, and
        signs out again. */
    static juce::Rectangle<int> installAllButtonArea (int backendPort, const DemoAccount& account)
    {
        BuildSettings::setCurrent (BuildSettings::withLoopbackPort (BuildSettings::current(), backendPort));
        juce::Rectangle<int> area;
        MainComponent main;

        TestSupport::pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 4000);
        main.manager.accountManager.logIn (account.email, account.password);

        const auto listed = [&main]
        {
            const auto cards = main.mainViewController.getCards();
            return main.pageFrame.getMainContent() == &main.mainView && ! cards.isEmpty() &&
                   cards.size() == main.manager.products.size() && main.mainView.installAllButton.isEnabled();
        };

        if (TestSupport::pumpUntil (listed, 30000))
        {
            TestSupport::flushMessageThread();
            area = main.getLocalArea (&main.mainView.installAllButton, main.mainView.installAllButton.getLocalBounds());
        }

        main.manager.tryToLogOut (nullptr, nullptr);
        TestSupport::pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 10000);
        return area;
    }

    /** The share of a band across the left of the window, which the side panel never covers,
        whose pixels are darker in the second picture than in the first: the page dimmed
        under the panel. */
    static double dimmedShare (const juce::Image& before, const juce::Image& after)
    {
        if (! before.isValid() || ! after.isValid() || before.getBounds() != after.getBounds())
            return 0.0;

        const auto band = juce::Rectangle<int> (0, before.getHeight() / 3, before.getWidth() / 4, 40);
        int darker = 0, all = 0;

        for (int y = band.getY(); y < band.getBottom(); y += 2)
            for (int x = band.getX(); x < band.getRight(); x += 2, ++all)
                darker += after.getPixelAt (x, y).getBrightness() < before.getPixelAt (x, y).getBrightness() ? 1 : 0;

        return all > 0 ? darker / (double) all : 0.0;
    }

    juce::File applicationsFolder;
};
} // namespace

TEST_F (MainRoadFromOutside, SignInInstallEverythingRefreshAndSignOutWithTheKeyboard)
{
    const auto& account = DemoAccounts::all().at (1);
    const auto expected = installAllFor (account);
    ASSERT_GE (expected.size(), 3u);

    ASSERT_TRUE (startTheBackend());
    ASSERT_TRUE (startTheApplication (*backend));
    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (signInFromTheLoginPage (window, account));

    // Control+Shift+A: "Install All" queues every product that needs it.
    ASSERT_TRUE (pressUntil (
        "ctrl+shift+a", [&] { return countRequests ("POST installer/download") > 0; }, 30000))
        << requests();

    EXPECT_TRUE (waitFor ([&] { return allInstalled (expected); }, 90000)) << requests() << appOutput();

    EXPECT_EQ (countRequests ("POST installer/download"), (int) expected.size());

    // Control+R: the catalogue is asked for again.
    const auto cataloguesBefore = countRequests ("GET installer/families");
    EXPECT_TRUE (pressUntil (
        "ctrl+r", [&] { return countRequests ("GET installer/families") > cataloguesBefore; }, 30000));

    // Control+Shift+E: signed out, the login page again.
    const auto loginPage = PageSnapshot::loginPage (Windows::geometry (window));
    EXPECT_TRUE (pressUntil (
        "ctrl+shift+e", [&] { return loginPage.isShownIn (window); }, 30000));

    closeAndExpectNothingLeft (window);

    for (const auto& product : expected)
        EXPECT_TRUE (isInstalled (product)) << product.folderName;
}

// "Install All" clicked with the mouse takes the keyboard focus, and is greyed out while its
// jobs run and after them, with nothing left to install: the keys must still work at once,
// without a click first.
TEST_F (MainRoadFromOutside, AfterInstallAllClickedToItsEndTheShortcutsWorkWithoutAClick)
{
    const auto& account = DemoAccounts::all().at (1);
    const auto expected = installAllFor (account);
    ASSERT_GE (expected.size(), 3u);

    ASSERT_TRUE (startTheBackend());
    const auto installAll = installAllButtonArea (backend->getPort(), account);
    ASSERT_FALSE (installAll.isEmpty()) << "no products page in this process";

    ASSERT_TRUE (startTheApplication (*backend));
    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (signInFromTheLoginPage (window, account));

    // The catalogue's replies have come, but Install All may still be greyed out a moment.
    ASSERT_TRUE (waitFor (
        [&]
        {
            Windows::clickAt (window, installAll.getCentre());
            return waitFor ([&] { return countRequests ("POST installer/download") > 0; }, 1500);
        },
        30000, 0))
        << requests();

    ASSERT_TRUE (waitFor ([&] { return allInstalled (expected); }, 90000)) << requests() << appOutput();

    // Off the button, then the page once it is still: every card shows its end.
    ASSERT_TRUE (Windows::movePointerTo (window, { 12, Windows::geometry (window).getHeight() - 12 }));
    const auto before = Windows::stillScreenshot (window, 30000, 500);
    ASSERT_TRUE (before.isValid());

    // One press, no click: the side panel slides in and dims the page.
    ASSERT_TRUE (Windows::key ("ctrl+shift+m"));
    EXPECT_TRUE (waitFor ([&] { return dimmedShare (before, Windows::screenshot (window)) > 0.7; }, 10000))
        << "Control+Shift+M did nothing after Install All\n"
        << appOutput();

    closeAndExpectNothingLeft (window);
}

TEST_F (MainRoadFromOutside, WithTheBackendDownAtStartTheOfflinePageRetriesOnceItIsBack)
{
    // A port on which the backend served once and serves no more.
    ASSERT_TRUE (folder.getChildFile ("first").createDirectory());
    BackendProgram first (folder.getChildFile ("first"));
    ASSERT_TRUE (first.isServing());
    const auto port = first.getPort();
    first.getProgram().terminate();

    ASSERT_TRUE (startTheApplication (first));
    const auto window = waitForTheWindow();
    ASSERT_NE (window, 0u);

    const auto geometry = Windows::geometry (window);
    const auto offlinePage = PageSnapshot::offlinePage (geometry);
    ASSERT_GT (offlinePage.getNumSamples(), 20u);
    ASSERT_TRUE (offlinePage.waitUntilShownIn (window, 20000)) << "the offline page did not show";

    ASSERT_TRUE (startTheBackend (port));
    ASSERT_EQ (backend->getPort(), port);
    EXPECT_TRUE (backend->requests().isEmpty());

    ASSERT_TRUE (Windows::clickAt (window, retryButtonCentre (geometry)));

    // "Retry" probes at once; the backend answers, nobody is remembered: the login page.
    EXPECT_TRUE (backend->waitForRequest ("POST activation/company/1", 10000));
    EXPECT_TRUE (PageSnapshot::loginPage (geometry).waitUntilShownIn (window, 20000)) << "the login page did not show";
    EXPECT_FALSE (offlinePage.isShownIn (window));

    closeAndExpectNothingLeft (window);
}
