#include "tests/blackbox/CardButtonLayout.h"
#include "tests/blackbox/FromOutsideFixture.h"

#include "ground/platform/SpecialFolders.h"
#include "services/LocalStoreFilePaths.h"
#include "services/platform/DiskImage.h"
#include "tools/devbackend/DemoCatalogue.h"

#include <gtest/gtest.h>

// Closing the window while a product's installer script runs, as a user does, and starting the
// program again at once: the window goes, the installer runs to its end, and the new start
// opens its window only once the first copy has ended.

using namespace ProgramHarness;

namespace
{
class QuitDuringInstallationFromOutside : public FromOutsideFixture
{
protected:
    QuitDuringInstallationFromOutside()
        : FromOutsideFixture ("quit-during-installation")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
    }

    void TearDown() override
    {
        if (secondStart != nullptr)
            secondStart->terminate (1000);

        FromOutsideFixture::TearDown();
    }

    const DemoProduct& product() const { return *DemoCatalogue::findProduct (layout.productId); }

    juce::File versionFile() const
    {
        return LocalStoreFilePaths::versionDirectoryPath.getChildFile (juce::String (product().code) + "_version.txt");
    }

    juce::File productFolder() const
    {
        return SpecialFolders::globalApplications().getChildFile ("Quarvel").getChildFile (product().name);
    }

    CardButtonLayout layout;
    std::unique_ptr<ChildProgram> secondStart;
};

TEST_F (QuitDuringInstallationFromOutside, TheInstallerEndsItsWorkAndASecondStartOpensOnceTheFirstHasEnded)
{
    // Long enough for the close and the second start to come while it waits.
    ASSERT_TRUE (startTheBackend (0, { "--installer-delay-ms", "3000" }));
    layout = CardButtonLayout::measure (backend->getPort());
    ASSERT_TRUE (layout.isValid()) << "no card shows INSTALL in this process";

    ASSERT_TRUE (startTheApplication (*backend));
    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (signInFromTheLoginPage (window, DemoAccounts::all().front()));
    ASSERT_TRUE (
        waitFor ([&] { return layout.shareIn (Windows::screenshot (window), layout.installColour) > 0.3; }, 30000))
        << "no INSTALL where this process showed it";

    ASSERT_TRUE (Windows::clickAt (window, layout.button.getCentre()));
    ASSERT_TRUE (waitFor ([this] { return productFolder().isDirectory() || versionFile().exists(); }, 60000, 5));

    if (versionFile().exists())
        GTEST_SKIP() << "the installer ended before the close could come";

    ASSERT_TRUE (Windows::requestClose (window));
    ASSERT_TRUE (waitFor ([] { return Windows::findVisible (applicationWindowTitle).empty(); }, 10000))
        << "the window stayed while the installer ran";

    secondStart = startApplication (*backend, folder.getChildFile ("second-output.txt"));
    ASSERT_TRUE (secondStart->started());

    // Whenever the second window shows, the first copy must have ended, with its product whole.
    auto firstRanWhenSecondShowed = true;
    const auto secondShowed = waitFor (
        [&]
        {
            if (Windows::findVisible (applicationWindowTitle).empty())
                return false;

            firstRanWhenSecondShowed = app->isRunning();
            return true;
        },
        60000, 5);

    EXPECT_TRUE (secondShowed) << "the second start did not open its window";
    EXPECT_FALSE (firstRanWhenSecondShowed) << "two copies had a window at once";
    EXPECT_TRUE (secondStart->isRunning()) << "the second start quit";

    ASSERT_TRUE (app->waitForExit (30000)) << appOutput();
    EXPECT_EQ (app->getExitCode(), 0) << appOutput();
    EXPECT_TRUE (versionFile().existsAsFile()) << "the installer was cut half-way";
    EXPECT_TRUE (productFolder().getChildFile ("uninstall.app").isDirectory());
    EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findDirectories), 0)
        << "the first copy left its volume";

    if (secondShowed)
    {
        const auto secondWindows = Windows::findVisible (applicationWindowTitle);
        ASSERT_EQ (secondWindows.size(), 1u);
        ASSERT_TRUE (Windows::requestClose (secondWindows.front()));
        EXPECT_TRUE (secondStart->waitForExit (30000));
        EXPECT_EQ (secondStart->getExitCode(), 0);
    }
}
} // namespace
