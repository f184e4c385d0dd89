#include "tests/blackbox/ProgramHarness.h"

#include "tests/blackbox/LoginPageLayout.h"
#include "tests/blackbox/PageSnapshot.h"

#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"

#include <gtest/gtest.h>

#include <csignal>

// The main road of the built application, driven from outside as its user drives it: sign in
// by typing, install everything with the keyboard, refresh, sign out, close. Everything is
// checked from outside: the backend's request record, the files the installers leave, the
// window's pixels and the processes.

using namespace ProgramHarness;

namespace
{
constexpr const char* windowTitle = applicationWindowTitle;

/** A product that "Install All" installs, and where its installer leaves its files. */
struct ExpectedInstallation
{
    juce::File versionFile, uninstaller;
    juce::String folderName, versionLine;
};

class MainRoadFromOutside : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = emptyTemporaryFolder ("main-road");
        ASSERT_TRUE (folder.isDirectory());

        // The Welcome page is done, so "Install All" installs instead of showing it, and it
        // takes the free products too. The settings are written the application's own way,
        // which also says where it installs.
        juce::UndoManager undoManager;
        Settings settings { &undoManager };
        settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
        settings.settingsTree.setProperty (VEXO_SettingsProperties::excludeFreeProductsFromInstallAll, false, nullptr);
        settings.save();
        applicationsFolder = juce::File (settings.getApplicationPath());
        ASSERT_TRUE (applicationsFolder.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    }

    void TearDown() override
    {
        app.reset();
        backend.reset();
    }

    void startApp (const BackendProgram& backendToUse)
    {
        app = startApplication (backendToUse, folder.getChildFile ("app-output.txt"));
        ASSERT_TRUE (app->started());
    }

    unsigned long waitForTheWindow()
    {
        std::vector<unsigned long> windows;
        EXPECT_TRUE (waitFor ([&] { return (windows = Windows::findVisible (windowTitle)).size() == 1; }, 30000))
            << appOutput();
        return windows.empty() ? 0 : windows.front();
    }

    int countRequests (const juce::String& lineStart) const { return backend->countRequests (lineStart); }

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
        ASSERT_TRUE (Windows::requestClose (window));
        EXPECT_TRUE (app->waitForExit (30000)) << appOutput();
        EXPECT_EQ (app->getExitCode(), 0) << appOutput();
        EXPECT_TRUE (waitFor ([&] { return ::kill (-app->getPid(), 0) != 0; }, 5000)) << "a process of the program";
        EXPECT_TRUE (Windows::findVisible (windowTitle).empty());

        // Disk images are "mounted" inside the temporary downloads folder, which goes at exit
        // when no newer application version was found.
        EXPECT_FALSE (LocalStoreFilePaths::tempDownloadsDirectoryPath.exists());
    }

    juce::String appOutput() const { return folder.getChildFile ("app-output.txt").loadFileAsString(); }

    juce::File folder, applicationsFolder;
    std::unique_ptr<BackendProgram> backend;
    std::unique_ptr<ChildProgram> app;
};
} // namespace

TEST_F (MainRoadFromOutside, SignInInstallEverythingRefreshAndSignOutWithTheKeyboard)
{
    const auto& account = DemoAccounts::all().at (1);
    const auto expected = installAllFor (account);
    ASSERT_GE (expected.size(), 3u);

    backend = std::make_unique<BackendProgram> (folder);
    ASSERT_TRUE (backend->isServing());
    startApp (*backend);
    const auto window = waitForTheWindow();
    ASSERT_NE (window, 0u);

    const auto geometry = Windows::geometry (window);
    const auto loginPage = PageSnapshot::loginPage (geometry);
    ASSERT_GT (loginPage.getNumSamples(), 20u);
    ASSERT_TRUE (waitFor ([&] { return loginPage.isShownIn (window); }, 20000)) << "the login page did not show";

    const auto fields = LoginPageLayout::forWindow (geometry);
    ASSERT_TRUE (Windows::clickAt (window, fields.username));
    ASSERT_TRUE (Windows::type (account.email));
    ASSERT_TRUE (Windows::clickAt (window, fields.password));
    ASSERT_TRUE (Windows::type (account.password));
    ASSERT_TRUE (Windows::key ("Return"));

    ASSERT_TRUE (backend->waitForRequest ("GET installer/freeproducts", 20000))
        << backend->requests().joinIntoString ("\n");
    ASSERT_TRUE (waitFor ([&] { return ! loginPage.isShownIn (window); }, 10000)) << "the login page stayed";

    // Control+Shift+A: "Install All" queues every product that needs it.
    ASSERT_TRUE (pressUntil (
        "ctrl+shift+a", [&] { return countRequests ("POST installer/download") > 0; }, 30000))
        << backend->requests().joinIntoString ("\n");

    EXPECT_TRUE (waitFor (
        [&]
        {
            for (const auto& product : expected)
                if (! isInstalled (product))
                    return false;

            return true;
        },
        90000))
        << backend->requests().joinIntoString ("\n") << appOutput();

    EXPECT_EQ (countRequests ("POST installer/download"), (int) expected.size());

    // Control+R: the catalogue is asked for again.
    const auto cataloguesBefore = countRequests ("GET installer/families");
    EXPECT_TRUE (pressUntil (
        "ctrl+r", [&] { return countRequests ("GET installer/families") > cataloguesBefore; }, 30000));

    // Control+Shift+E: signed out, the login page again.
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

    startApp (first);
    const auto window = waitForTheWindow();
    ASSERT_NE (window, 0u);

    const auto geometry = Windows::geometry (window);
    const auto offlinePage = PageSnapshot::offlinePage (geometry);
    ASSERT_GT (offlinePage.getNumSamples(), 20u);
    ASSERT_TRUE (waitFor ([&] { return offlinePage.isShownIn (window); }, 20000)) << "the offline page did not show";

    backend = std::make_unique<BackendProgram> (folder, port);
    ASSERT_TRUE (backend->isServing());
    ASSERT_EQ (backend->getPort(), port);
    EXPECT_TRUE (backend->requests().isEmpty());

    ASSERT_TRUE (Windows::clickAt (window, retryButtonCentre (geometry)));

    // "Retry" probes at once; the backend answers, nobody is remembered: the login page.
    EXPECT_TRUE (backend->waitForRequest ("POST activation/company/1", 10000));
    const auto loginPage = PageSnapshot::loginPage (geometry);
    EXPECT_TRUE (waitFor ([&] { return loginPage.isShownIn (window); }, 20000)) << "the login page did not show";
    EXPECT_FALSE (offlinePage.isShownIn (window));

    closeAndExpectNothingLeft (window);
}
