#include "tests/blackbox/InstallerScriptFromOutsideFixture.h"
#include "tests/blackbox/ScriptProcesses.h"
#include "tests/blackbox/WaitingBoxMatch.h"

#include "app/EarlierCopyWait.h"
#include "app/QuitAfterScripts.h"
#include "services/platform/DiskImage.h"
#include "services/platform/SingleInstanceLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

// Closing the window while a product's installer script runs, as a user does: the window stays
// and names the product until the script has ended, a second close ends the program and leaves
// the script running, and a start meanwhile brings the window to the front instead of opening
// another. A start that cannot reach the copy in its way says so in a window of its own.

using namespace ProgramHarness;
using namespace ScriptProcesses;

namespace
{
//==============================================================================
/** Another copy of the application that is in the way of a start, in a process of its own:
    it holds the instance lock as a copy with its window does, or only its finishing part as a
    copy that ends, and ends when told to. It does not listen for starts. */
class CopyInTheWay
{
public:
    CopyInTheWay (const juce::File& folder, bool withItsWindow)
        : ready (folder.getChildFile ("in-the-way-ready")),
          end (folder.getChildFile ("in-the-way-end"))
    {
        pid = fork();

        if (pid == 0)
        {
            SingleInstanceLock lock (applicationWindowTitle);
            lock.tryAcquire();

            if (! withItsWindow)
                lock.releaseWindowLock();

            ready.create();

            while (! end.exists())
                usleep (5 * 1000);

            _exit (0);
        }
    }

    ~CopyInTheWay() { endIt(); }

    bool waitUntilReady() const
    {
        return pid > 0 && waitFor ([this] { return ready.exists(); }, 20000, 5);
    }

    void endIt()
    {
        if (pid <= 0)
            return;

        end.create();
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    juce::File ready, end;
    pid_t pid = -1;
};

//==============================================================================
class QuitDuringInstallationFromOutside : public InstallerScriptFromOutsideFixture
{
protected:
    QuitDuringInstallationFromOutside()
        : InstallerScriptFromOutsideFixture ("quit-during-installation")
    {
    }

    void TearDown() override
    {
        if (secondStart != nullptr)
            secondStart->terminate (1000);

        FromOutsideFixture::TearDown();

        // A script left running on purpose is the test's to end.
        endAll();
    }

    /** Signs in, clicks a product's INSTALL and waits until its installer script has begun,
        and waits (on its sleep) for the test to let it go on; the window's id. */
    unsigned long installUntilTheScriptWaits()
    {
        const auto started = startTheBackendWithWaitingScripts();
        EXPECT_TRUE (started);

        if (! started)
            return 0;

        const auto window = startAndSignIn();

        if (window == 0)
            return 0;

        EXPECT_TRUE (waitForInstallOnTheCard (window));
        EXPECT_TRUE (clickInstallUntilTheScriptWaits (window));
        return window;
    }

    WaitingBoxMatch quittingBoxFor (const juce::String& productName) const
    {
        return { QuitAfterScripts::waitingTitle, QuitAfterScripts::waitingMessage ({ { productName, false } }) + "\n" +
                                                     QuitAfterScripts::closeAgainHint };
    }

    /** Asks the window to close and waits until it names the product it finishes. */
    ::testing::AssertionResult closeAndSeeTheWait (unsigned long window)
    {
        if (! Windows::requestClose (window))
            return ::testing::AssertionFailure() << "the close request was not sent";

        const auto box = quittingBoxFor (product().name);
        juce::Image shot;

        if (! waitFor ([&] { return box.shareIn (shot = Windows::screenshot (window)) > 0.9; }, 30000))
        {
            saveScreenshot (shot, "no-waiting-box.png");
            return ::testing::AssertionFailure() << "the window did not name the product it finishes\n" << appOutput();
        }

        saveScreenshot (shot, "waiting-box.png");

        // The same comparison does not take another product's name for this one.
        if (box.shareIn (shot) <= quittingBoxFor (product().name + " Pro").shareIn (shot))
            return ::testing::AssertionFailure() << "the comparison cannot tell the names apart";

        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<ChildProgram> secondStart;
};

TEST_F (QuitDuringInstallationFromOutside, TheWindowNamesTheProductUntilItsInstallerEndsAndANewStartBringsItForward)
{
    const auto window = installUntilTheScriptWaits();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (closeAndSeeTheWait (window));
    EXPECT_TRUE (app->isRunning());
    EXPECT_EQ (Windows::findVisible (applicationWindowTitle), std::vector<unsigned long> { window });

    // A start meanwhile asks this window to the front and ends, with no window of its own.
    Windows::ActivationRequests activations;
    secondStart = startApplication (*backend, folder.getChildFile ("second-output.txt"));
    ASSERT_TRUE (secondStart->started());
    auto mostWindows = 0;
    EXPECT_TRUE (waitFor (
        [&]
        {
            mostWindows = std::max (mostWindows, (int) Windows::findVisible (applicationWindowTitle).size());
            return ! secondStart->isRunning();
        },
        30000, 5))
        << "the second start did not end";
    EXPECT_EQ (secondStart->getExitCode(), 0);
    EXPECT_EQ (mostWindows, 1) << "two windows showed at once";
    EXPECT_TRUE (waitFor ([&] { return activations.cameFor (window); }, 10000))
        << "the running window was not brought to the front";

    // The script ends: the program ends with it, its product whole and its volume gone.
    EXPECT_TRUE (app->isRunning()) << "the program ended before the script";
    letTheScriptsGoOn();
    ASSERT_TRUE (app->waitForExit (30000)) << appOutput();
    EXPECT_EQ (app->getExitCode(), 0) << appOutput();
    EXPECT_TRUE (versionFile().existsAsFile()) << "the installer was cut half-way";
    EXPECT_TRUE (productFolder().getChildFile ("uninstall.app").isDirectory());
    EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findDirectories), 0)
        << "the program left its volume";
    EXPECT_TRUE (scriptProcesses().empty());
}

TEST_F (QuitDuringInstallationFromOutside, ASecondCloseEndsTheProgramAndTheInstallerGoesOnByItself)
{
    const auto window = installUntilTheScriptWaits();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (closeAndSeeTheWait (window));

    ASSERT_TRUE (Windows::requestClose (window));
    ASSERT_TRUE (app->waitForExit (30000)) << appOutput();
    EXPECT_EQ (app->getExitCode(), 0) << appOutput();
    EXPECT_TRUE (Windows::findVisible (applicationWindowTitle).empty());

    const auto scripts = scriptProcesses();
    ASSERT_EQ (scripts.size(), 1u) << "the installer did not outlive the program";
    EXPECT_TRUE (isAlive (scripts.front()));
    EXPECT_FALSE (versionFile().exists());

    // Left alone, it finishes its work.
    letTheScriptsGoOn();
    EXPECT_TRUE (waitFor ([this] { return versionFile().existsAsFile(); }, 30000)) << "the installer was stopped";
}

// A start that finds another copy in its way which does not answer (one that ends, or one that
// does not listen) shows a window that says so, and opens fully once that copy has gone.
TEST_F (QuitDuringInstallationFromOutside, AStartThatCannotReachTheCopyInItsWaySaysSoAndOpensAfterIt)
{
    ASSERT_TRUE (startTheBackend());
    const WaitingBoxMatch waitBox (EarlierCopyWait::title, EarlierCopyWait::message);

    for (const auto withItsWindow : { false, true })
    {
        SCOPED_TRACE (withItsWindow ? "a copy with its window that does not answer" : "a copy that ends");
        CopyInTheWay inTheWay (folder, withItsWindow);
        ASSERT_TRUE (inTheWay.waitUntilReady());

        ASSERT_TRUE (startTheApplication (*backend));
        const auto window = waitForTheWindow();
        ASSERT_NE (window, 0u);
        EXPECT_TRUE (waitFor ([&] { return waitBox.shareIn (Windows::screenshot (window)) > 0.9; }, 20000))
            << "the window did not say what it waits for";
        EXPECT_TRUE (app->isRunning());

        const auto waitingSize = Windows::geometry (window).getWidth();
        inTheWay.endIt();

        // The window takes the size of the whole system's content.
        EXPECT_TRUE (waitFor ([&] { return Windows::geometry (window).getWidth() > waitingSize; }, 30000))
            << "the window did not open fully";
        const auto loginPage = PageSnapshot::loginPage (Windows::geometry (window));
        EXPECT_TRUE (loginPage.waitUntilShownIn (window, 30000)) << "the login page did not show";
        saveScreenshot (Windows::screenshot (window),
                        withItsWindow ? "opened-after-a-window.png" : "opened-after-an-end.png");
        EXPECT_EQ (Windows::findVisible (applicationWindowTitle), std::vector<unsigned long> { window });

        closeAndExpectTheProgramEnded (window);
        folder.getChildFile ("in-the-way-ready").deleteFile();
        folder.getChildFile ("in-the-way-end").deleteFile();
    }
}
} // namespace
