/*
 * Drives the built application and a backend program from outside, the way a user would, for gtest
 * tests. SetUp empties a folder of the test's own that both programs and the screenshots write
 * into. startTheBackend must run before startTheApplication, whose argument is that backend, and
 * before signInFromTheLoginPage and requests(), which dereference backend. A window id of 0 means
 * failure and is passed on by waitForTheLoginPage to the test.
 */
#include "tests/blackbox/FromOutsideFixture.h"

#include "tests/blackbox/LoginPageLayout.h"

#include "services/LocalStoreFilePaths.h"
#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"

#include <csignal>

using namespace ProgramHarness;

FromOutsideFixture::FromOutsideFixture (const juce::String& name)
    : folderName (name)
{
}

void FromOutsideFixture::SetUp()
{
    folder = emptyTemporaryFolder (folderName);
    // A fatal assertion here stops the test before any program starts.
    ASSERT_TRUE (folder.isDirectory());
}

void FromOutsideFixture::TearDown()
{
    // Resetting an empty pointer does nothing, so tests that never started a program tear down
    // without trouble.
    app.reset();
    backend.reset();
}

void FromOutsideFixture::saveSettingsWithTheWelcomePageDone (const std::function<void (Settings&)>& adjust)
{
    juce::UndoManager undoManager;
    Settings settings { &undoManager };
    // A null undo manager keeps this change out of the undo history.
    settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);

    // The adjustments run before save(), so they reach the written file.
    if (adjust != nullptr)
        adjust (settings);

    settings.save();
}

bool FromOutsideFixture::startTheBackend (int port, const juce::StringArray& options)
{
    backend = std::make_unique<BackendProgram> (folder, port, options);
    return backend->isServing();
}

bool FromOutsideFixture::startTheApplication (const BackendProgram& against)
{
    app = startApplication (against, folder.getChildFile ("app-output.txt"));
    return app->started();
}

unsigned long FromOutsideFixture::waitForTheWindow()
{
    std::vector<unsigned long> windows;
    // The lambda stores each poll's list, so the last one seen is kept; none or several windows
    // keep it waiting for up to 30 seconds.
    EXPECT_TRUE (waitFor ([&] { return (windows = Windows::findVisible (applicationWindowTitle)).size() == 1; }, 30000))
        << appOutput();
    // Zero or several windows at the deadline both give 0.
    return windows.size() == 1 ? windows.front() : 0;
}

unsigned long FromOutsideFixture::waitForTheLoginPage()
{
    const auto window = waitForTheWindow();

    if (window == 0)
        return 0;

    const auto loginPage = PageSnapshot::loginPage (Windows::geometry (window));
    // A snapshot of 20 or fewer samples fails the test but the wait still runs.
    EXPECT_GT (loginPage.getNumSamples(), 20u);
    const auto shown = loginPage.waitUntilShownIn (window, 20000);
    EXPECT_TRUE (shown) << "the login page did not show";
    return shown ? window : 0;
}

::testing::AssertionResult FromOutsideFixture::typeSignIn (unsigned long window, const DemoAccount& account)
{
    const auto fields = LoginPageLayout::forWindow (Windows::geometry (window));

    if (! Windows::clickAt (window, fields.username))
        return ::testing::AssertionFailure() << "no click into the e-mail field";

    if (! Windows::type (account.email))
        return ::testing::AssertionFailure() << "the e-mail was not typed";

    if (! Windows::clickAt (window, fields.password))
        return ::testing::AssertionFailure() << "no click into the password field";

    if (! Windows::type (account.password))
        return ::testing::AssertionFailure() << "the password was not typed";

    if (! Windows::key ("Return"))
        return ::testing::AssertionFailure() << "Return was not pressed";

    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FromOutsideFixture::signInFromTheLoginPage (unsigned long window,
                                                                       const DemoAccount& account) const
{
    // Taken before typing, so the later check can see this page leave.
    const auto loginPage = PageSnapshot::loginPage (Windows::geometry (window));

    // A failed typing step is returned with its own message.
    if (auto typed = typeSignIn (window, account); ! typed)
        return typed;

    if (! backend->waitForRequest ("GET installer/freeproducts", 20000))
        return ::testing::AssertionFailure() << "the catalogue was not asked for\n" << requests();

    if (! waitFor ([&] { return ! loginPage.isShownIn (window); }, 10000))
        return ::testing::AssertionFailure() << "the login page stayed";

    return ::testing::AssertionSuccess();
}

void FromOutsideFixture::closeAndExpectTheProgramEnded (unsigned long window)
{
    ASSERT_TRUE (Windows::requestClose (window));
    EXPECT_TRUE (app->waitForExit (30000)) << appOutput();
    EXPECT_EQ (app->getExitCode(), 0) << appOutput();
    // Signal 0 to the negative pid probes the whole process group without signalling it; a
    // non-zero result means no process of the group is left.
    EXPECT_TRUE (waitFor ([&] { return ::kill (-app->getPid(), 0) != 0; }, 5000)) << "a process of the program";
    EXPECT_TRUE (Windows::findVisible (applicationWindowTitle).empty());
}

juce::int64 FromOutsideFixture::partialImageSize()
{
    // Only the folder's top level is searched; the first dot-named file found wins.
    for (const auto& file :
         LocalStoreFilePaths::tempDownloadsDirectoryPath.findChildFiles (juce::File::findFiles, false))
        if (file.getFileName().startsWith ("."))
            return file.getSize();

    return 0;
}

void FromOutsideFixture::saveScreenshot (const juce::Image& shot, const juce::String& fileName) const
{
    const auto file = folder.getChildFile (fileName);
    // Deleted first because FileOutputStream appends to an existing file, which would leave the
    // old picture's bytes in front.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (shot, out);
}

juce::String FromOutsideFixture::appOutput() const
{
    return folder.getChildFile ("app-output.txt").loadFileAsString();
}

juce::String FromOutsideFixture::requests() const
{
    // One recorded request per line.
    return backend->requests().joinIntoString ("\n");
}
