#include "tests/blackbox/InstallerScriptFromOutsideFixture.h"
#include "tests/blackbox/ScriptProcesses.h"

#include "app/pages/VEXO_ProductCardLook.h"
#include "services/ScriptRecord.h"

#include <gtest/gtest.h>

#include <csignal>

// The program killed while a product's installer script runs, as a crash or a forced end meets
// it: the script goes on, and the next start shows the product as being installed, offers no
// second installation of it, and shows it installed once the script has ended.

using namespace ProgramHarness;
using namespace ScriptProcesses;

namespace
{
class KilledDuringInstallationFromOutside : public InstallerScriptFromOutsideFixture
{
protected:
    KilledDuringInstallationFromOutside()
        : InstallerScriptFromOutsideFixture ("killed-during-installation")
    {
    }

    void TearDown() override
    {
        FromOutsideFixture::TearDown();

        // The script outlives the killed program by design: it is the test's to end, and so is a
        // second one that a faulty start may have begun beside it.
        if (script > 0 && isAlive (script))
        {
            for (const auto child : childrenOf (script))
                ::kill (child, SIGKILL);

            ::kill (script, SIGKILL);
        }

        endAll();
    }

    static int scriptRecords() { return ScriptRecord::folder().getNumberOfChildFiles (juce::File::findFiles); }

    /** The number of pixels of the card's row, left of its buttons (its picture and its status
        dot), near the colour. */
    int pixelsOfTheCardRowNear (const juce::Image& shot, juce::Colour colour) const
    {
        const auto row = juce::Rectangle<int> (0, layout.button.getY() - rowMargin, layout.button.getX(),
                                               layout.button.getHeight() + 2 * rowMargin)
                             .getIntersection (shot.getBounds());
        int near = 0;

        for (int y = row.getY(); y < row.getBottom(); ++y)
            for (int x = row.getX(); x < row.getRight(); ++x)
                near += CardButtonLayout::isNear (shot.getPixelAt (x, y), colour) ? 1 : 0;

        return near;
    }

    // Within the card, short of the cards above and below it.
    static constexpr int rowMargin = 16;

    // Fewer than the status dot has, more than the edges of a still picture can differ by.
    static constexpr int dotPixels = 20;
    const juce::Colour busyDot { VEXO_ProductCardLook::busyColour },
        upToDateDot { VEXO_ProductCardLook::upToDateColour };
    pid_t script = -1;
};

TEST_F (KilledDuringInstallationFromOutside, TheNextStartShowsTheInstallationUntilTheScriptEndsAndOffersNoSecondOne)
{
    ASSERT_TRUE (startTheBackendWithWaitingScripts());

    auto window = startAndSignIn();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (waitForInstallOnTheCard (window));

    // The card's own green (its picture may have some) before its status dot can show it.
    const auto greenBefore = pixelsOfTheCardRowNear (Windows::stillScreenshot (window, 20000, 300), upToDateDot);
    ASSERT_TRUE (clickInstallUntilTheScriptWaits (window));
    script = scriptProcesses().front();
    ASSERT_EQ (countRequests ("POST installer/download"), 1) << requests();
    ASSERT_EQ (scriptRecords(), 1) << "the running script left no record for a later start";

    // Killed: nothing of the program runs to tidy up.
    ASSERT_EQ (::kill (app->getPid(), SIGKILL), 0);
    ASSERT_TRUE (app->waitForExit (30000));
    ASSERT_TRUE (isAlive (script)) << "the installer ended with the program";
    ASSERT_FALSE (versionFile().exists());

    window = startAndSignIn();
    ASSERT_NE (window, 0u);

    // The card shows its status dot (the busy colour) and, in INSTALL's place, no INSTALL.
    juce::Image shot;
    EXPECT_TRUE (waitFor (
        [&]
        {
            shot = Windows::screenshot (window);
            return pixelsOfTheCardRowNear (shot, busyDot) > 0 && layout.shareIn (shot, layout.installColour) < 0.05;
        },
        30000))
        << "the card offers INSTALL while the earlier run's installer runs\n"
        << appOutput();
    saveScreenshot (shot, "installing-after-the-kill.png");
    EXPECT_LT (pixelsOfTheCardRowNear (shot, upToDateDot), greenBefore + dotPixels)
        << "the card shows the product installed already";

    // Clicking where INSTALL was starts nothing.
    ASSERT_TRUE (Windows::clickAt (window, layout.button.getCentre()));
    EXPECT_TRUE (isAlive (script));
    EXPECT_EQ (scriptRecords(), 1);

    // The script writes the version file and ends: the card shows what that file says.
    letTheScriptsGoOn();
    ASSERT_TRUE (waitFor ([this] { return ! isAlive (script); }, 30000)) << "the installer did not end";
    EXPECT_TRUE (versionFile().existsAsFile()) << "the installer was cut half-way";
    EXPECT_TRUE (waitFor (
        [&]
        {
            shot = Windows::screenshot (window);
            return pixelsOfTheCardRowNear (shot, upToDateDot) >= greenBefore + dotPixels;
        },
        30000))
        << "the card did not show the product installed\n"
        << appOutput();
    saveScreenshot (shot, "installed-after-the-script.png");
    EXPECT_LT (layout.shareIn (shot, layout.installColour), 0.05) << "INSTALL offered for an installed product";
    EXPECT_TRUE (waitFor ([] { return scriptRecords() == 0; }, 10000)) << "the ended script's record stayed";

    // Only the first run asked for the installer.
    EXPECT_EQ (countRequests ("POST installer/download"), 1) << requests();
    EXPECT_EQ (countRequests ("GET /downloads/"), 1) << requests();
    EXPECT_TRUE (scriptProcesses().empty());

    closeAndExpectTheProgramEnded (window);
}
} // namespace
