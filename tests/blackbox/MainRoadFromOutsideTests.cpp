#include "tests/blackbox/FromOutsideFixture.h"

#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"

#include <gtest/gtest.h>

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

    /** Closes the window; the program must end by itself, leaving no process, window or
        mounted disk image behind. */
    void closeAndExpectNothingLeft (unsigned long window)
    {
        ASSERT_NO_FATAL_FAILURE (closeAndExpectTheProgramEnded (window));

        // Disk images are "mounted" inside the temporary downloads folder, which goes at exit
        // when no newer application version was found.
        EXPECT_FALSE (LocalStoreFilePaths::tempDownloadsDirectoryPath.exists());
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

    EXPECT_TRUE (waitFor (
        [&]
        {
            for (const auto& product : expected)
                if (! isInstalled (product))
                    return false;

            return true;
        },
        90000))
        << requests() << appOutput();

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
