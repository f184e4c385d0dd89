#pragma once

#include "tests/blackbox/CardButtonLayout.h"
#include "tests/blackbox/FromOutsideFixture.h"
#include "tests/blackbox/ScriptProcesses.h"

#include "ground/platform/SpecialFolders.h"
#include "services/LocalStoreFilePaths.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/InstallerImage.h"

#include <gtest/gtest.h>

/** The built program against a backend whose installer scripts wait until the test ends their
    sleep, so that a test can act while a product's script runs without depending on its length.
    Knows the card whose INSTALL the program shows, that product's version file and folder. */
class InstallerScriptFromOutsideFixture : public FromOutsideFixture
{
protected:
    using FromOutsideFixture::FromOutsideFixture;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        QV_GraphicThemes::setStoreFolders ({ folder.getChildFile ("ImagesCache"), folder.getChildFile ("Languages") });
        saveSettingsWithTheWelcomePageDone();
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

    /** Starts the backend whose scripts wait for the test, and measures where a card shows INSTALL. */
    ::testing::AssertionResult startTheBackendWithWaitingScripts()
    {
        if (! startTheBackend (0, { "--installer-delay-ms", juce::String (InstallerImage::maxInstallDelayMs) }))
            return ::testing::AssertionFailure() << "the backend did not start";

        layout = CardButtonLayout::measure (backend->getPort());

        if (! layout.isValid())
            return ::testing::AssertionFailure() << "no card shows INSTALL in this process";

        return ::testing::AssertionSuccess();
    }

    /** Starts the program, waits for its login page and signs in; the window's id, or 0. */
    unsigned long startAndSignIn()
    {
        if (! startTheApplication (*backend))
            return 0;

        const auto window = waitForTheLoginPage();
        EXPECT_NE (window, 0u);

        if (window == 0 || ! signInFromTheLoginPage (window, DemoAccounts::all().front()))
            return 0;

        return window;
    }

    ::testing::AssertionResult waitForInstallOnTheCard (unsigned long window)
    {
        if (ProgramHarness::waitFor (
                [&]
                { return layout.shareIn (ProgramHarness::Windows::screenshot (window), layout.installColour) > 0.3; },
                30000))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "no INSTALL where this process showed it";
    }

    /** Clicks the card's INSTALL and waits until its one installer script runs and waits on its
        sleep. */
    ::testing::AssertionResult clickInstallUntilTheScriptWaits (unsigned long window)
    {
        if (! ProgramHarness::Windows::clickAt (window, layout.button.getCentre()))
            return ::testing::AssertionFailure() << "the click was not sent";

        const auto scriptWaits = [this]
        {
            const auto scripts = ScriptProcesses::scriptProcesses();
            return productFolder().isDirectory() && scripts.size() == 1 &&
                   ! ScriptProcesses::childrenOf (scripts.front()).empty();
        };

        if (ProgramHarness::waitFor (scriptWaits, 60000, 5))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "the installer script did not begin\n" << appOutput();
    }

    CardButtonLayout layout;
};
