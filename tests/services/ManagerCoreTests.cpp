// Manager's construction, its ordered destruction and its reaction to sign-out and time-out.

#include "tests/support/ManagerTestFixture.h"

#include "services/ImagesLeftBehindRemoval.h"
#include "services/VEXO_SettingsProperties.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace Props = VEXO_SettingsProperties;
namespace Store = LocalStoreFilePaths;

// Tests for Manager across simulated runs that share the same store folders, driven by the
// fixture's destroyManager and createManager. Construction must create the folders and send
// nothing. Destruction must undo each pending path edit, then save the settings, and remove the
// temporary downloads folder unless an update was found. Left-behind images and volumes must go,
// except a volume still in use. Sign-out and time-out must drop the user without events. The
// helpers read a saved file back as a tree, make undoable path edits, count restore callbacks and
// build version replies for the test backend.
juce::ValueTree treeInFile (const juce::File& file)
{
    // parseXML gives null for a missing or malformed file; the invalid tree returned then reads
    // every property as void, so an assertion fails instead of dereferencing null.
    const auto xml = juce::parseXML (file);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

void editPath (Settings& settings, const juce::Identifier& child, const juce::Identifier& property,
               const juce::var& value)
{
    // Passing the paths undo manager makes the edit an undoable change, and the destruction test
    // relies on exactly such changes being undone.
    settings.pathsTree.getChildWithName (child)
        .getPropertyAsValue (property, settings.pathsUndoManager.get())
        .setValue (value);
}

// Counts criticalActionsRestored calls; the destruction tests expect one per undoable path edit
// and none without them.
struct RestoreCounter final : Settings::Listener
{
    void criticalActionsRestored() override { ++restored; }
    int restored = 0;
};

/** A reply to "installer/version" offering this version, downloaded from this address. */
DevBackend::Reply versionReply (const std::string& version, const std::string& address)
{
    // The address is escaped because it becomes XML text; an "&" in a query string would otherwise
    // break parsing of the whole envelope.
    return { 200, DevBackend::envelope (1, {},
                                        "<version>" + version + "</version><build>300</build><filename>" +
                                            DevBackend::escapeXml (address) + "</filename>") };
}
} // namespace

//==============================================================================
TEST_F (ManagerTest, ConstructionCreatesTheFoldersAndSendsNothing)
{
    // The fixture has already built a manager, so these folders exist before the test body runs.
    EXPECT_TRUE (Store::userVEXODataDirectory.isDirectory());
    EXPECT_TRUE (Store::versionDirectoryPath.isDirectory());
    EXPECT_TRUE (Store::tempDownloadsDirectoryPath.isDirectory());

    EXPECT_EQ (manager->user, nullptr);
    EXPECT_TRUE (manager->families.isEmpty());
    EXPECT_TRUE (manager->products.isEmpty());
    // Starts true and is cleared only once an update is found, as the update test checks.
    EXPECT_TRUE (manager->cleanTempDownloadsOnExit);

    const auto& info = manager->applicationUpdateInfo;
    EXPECT_FALSE (info.available);
    // A default version number and build -1 mean that no update is known yet.
    EXPECT_EQ (info.version, Product::VersionNumber());
    EXPECT_EQ (info.build, -1);
    EXPECT_TRUE (info.downloadURL.isEmpty());
    EXPECT_EQ (info.localFile, juce::File());

    // Pumping 100 ms gives any posted request time to reach the backend, so an empty list means
    // nothing was sent, not merely nothing yet.
    TestSupport::pumpFor (100);
    EXPECT_TRUE (backend.getRequests().empty());
    EXPECT_TRUE (events.events.isEmpty());
    EXPECT_TRUE (manager->accountManager.connectionCheckEnabled);
}

TEST_F (ManagerTest, ConstructionKeepsFoldersThatExist)
{
    // The file is written between two runs, as an earlier run would leave it in the version
    // folder.
    destroyManager();
    ASSERT_TRUE (Store::versionDirectoryPath.getChildFile ("KEEP_version.txt").replaceWithText ("Keep\n1.0.0-1"));

    createManager();

    EXPECT_TRUE (Store::versionDirectoryPath.getChildFile ("KEEP_version.txt").existsAsFile());
}

TEST_F (ManagerTest, ConstructionLogsEverySettingsFileKeptAsUnreadable)
{
    destroyManager();
    // An unterminated attribute and plain text make both files malformed.
    ASSERT_TRUE (Store::settingsPath.replaceWithText ("<Settings darkMode=\"1"));
    ASSERT_TRUE (Store::qvConfigPath.replaceWithText ("not xml"));

    createManager();

    const auto lines = juce::StringArray::fromLines (TestSupport::readFile (manager->apiManager.getLogFile()));
    const auto kept = [] (const juce::File& file) { return file.getFullPathName() + ".unreadable"; };

    // One line each, in the order the files are read, in the log's "<time>\t\t<what>" form.
    ASSERT_GE (lines.size(), 2) << lines.joinIntoString ("\n");
    // The paths file is read before the settings file, so its line comes first.
    EXPECT_TRUE (lines[0].endsWith ("\t\tUnreadable Settings Kept As - " + kept (Store::qvConfigPath))) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("\t\tUnreadable Settings Kept As - " + kept (Store::settingsPath))) << lines[1];

    int unreadableLines = 0;

    for (const auto& line : lines)
        unreadableLines += line.contains ("Unreadable") ? 1 : 0;

    // The common settings file is never damaged here, so exactly two such lines are expected.
    EXPECT_EQ (unreadableLines, 2) << "the common settings file was readable";
}

//==============================================================================
TEST_F (ManagerTest, DestructionUndoesEachPendingPathEditThenSavesTheSettings)
{
    auto& settings = manager->settings;
    const auto applicationPathAtStart = settings.getApplicationPath();
    // The install flag is read so the edit below flips it, which guarantees a real change whatever
    // it started as.
    const auto vst3AtStart = settings.pathsTree.getChildWithName (Props::vst3Path)[Props::install];

    RestoreCounter counter;
    settings.listeners.add (&counter);

    editPath (settings, Props::applicationPath, Props::value, "/somewhere else");
    editPath (settings, Props::vst3Path, Props::install, ! (bool) vst3AtStart);
    // With no undo manager this change is not undoable and is not restored, so it must reach the
    // saved file as true.
    settings.settingsTree.setProperty (Props::darkMode, true, nullptr); // not saved by anyone yet
    ASSERT_TRUE (settings.criticalActionsPending);

    destroyManager();

    // One restore per undoable edit: the application path and the VST3 install flag.
    EXPECT_EQ (counter.restored, 2);

    const auto paths = treeInFile (Store::qvConfigPath);
    EXPECT_EQ (paths.getChildWithName (Props::applicationPath)[Props::value].toString(), applicationPathAtStart);
    EXPECT_EQ (paths.getChildWithName (Props::vst3Path)[Props::install], vst3AtStart);
    EXPECT_TRUE ((bool) treeInFile (Store::settingsPath)[Props::darkMode]);
}

TEST_F (ManagerTest, DestructionWithoutPendingEditsSavesWhatChanged)
{
    RestoreCounter counter;
    manager->settings.listeners.add (&counter);
    // Without an undo manager nothing becomes pending, so destruction only saves the change.
    manager->settings.commonSettingsTree.setProperty (Props::openGLRender, true, nullptr);

    destroyManager();

    EXPECT_EQ (counter.restored, 0);
    EXPECT_TRUE ((bool) treeInFile (Store::commonSettingsPath)[Props::openGLRender]);
}

TEST_F (ManagerTest, DestructionRemovesTheTemporaryDownloadsFolderWithWhatIsMountedInIt)
{
    const auto& temp = Store::tempDownloadsDirectoryPath;
    ASSERT_TRUE (temp.getChildFile ("Product.dmg").replaceWithText ("image"));

    // A volume left mounted inside the folder, with a read-only folder in it.
    const auto volume = temp.getChildFile ("Volumes").getChildFile ("Demo Volume");
    const auto readOnly = volume.getChildFile ("Demo.app");
    ASSERT_TRUE (readOnly.createDirectory());
    ASSERT_TRUE (readOnly.getChildFile ("installbuilder.sh").replaceWithText ("#!/bin/sh\n"));
    // Only the folder itself is made read-only, not its contents, so its file cannot be deleted
    // until the folder's permissions are lifted.
    ASSERT_TRUE (readOnly.setReadOnly (true, false));

    destroyManager();

    EXPECT_FALSE (temp.exists());
}

TEST_F (ManagerTest, DestructionKeepsTheTemporaryDownloadsFolderOnceAnUpdateWasFound)
{
    backend.setPage ("/test-updates/",
                     [] (const DevBackend::Request&) {
                         // Serves the update's body, which the test later expects to find saved as
                         // Update.dmg.
                         return DevBackend::Reply { 200, "new application", "application/octet-stream" };
                     });
    // The address points at the page above, so the download is served by the test backend.
    backend.overrideReply ("installer/version",
                           versionReply ("1.0.12", backend.getBaseUrl() + "test-updates/Update.dmg"));

    signIn (demoAccount (1));
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return events.events.joinIntoString (" ").contains ("applicationUpdateFinished"); }));
    // Finding the update clears the flag, so exit keeps the downloaded file.
    EXPECT_FALSE (manager->cleanTempDownloadsOnExit);

    destroyManager();

    EXPECT_TRUE (Store::tempDownloadsDirectoryPath.isDirectory());
    EXPECT_EQ (TestSupport::readFile (Store::tempDownloadsDirectoryPath.getChildFile ("Update.dmg")),
               "new application");
}

// A run that ended abruptly, or kept the folder for an update it found, leaves product images
// behind: each may be gigabytes, so the next run removes them, off the message thread; only the
// jobs' own files go (an image its job marked as its own, a partial image of a job's name, the
// volumes), and the update's file stays whatever its name.
// A volume some process still uses (what an installer left running reads a file from it, or works
// in it) is not removed under it, at the exit nor at the next start, as the system's detach
// refuses a busy volume; the rest of the folder goes, and the volume goes once it is free.
TEST_F (ManagerTest, AVolumeInUseStaysUntilItIsFree)
{
    // Two ways of keeping a volume busy; hold returns a descriptor or a child's process id,
    // negative on failure, and release frees whichever it got.
    struct Holder
    {
        const char* name;
        std::function<int (const juce::File&)> hold; // the descriptor or the process holding it
        std::function<void (int)> release;
    };

    const Holder holders[] {
        { "an open file",
          [] (const juce::File& volume)
          { return ::open (volume.getChildFile ("payload").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC); },
          [] (int descriptor) { ::close (descriptor); } },
        { "a process working in it",
          [] (const juce::File& volume)
          {
              const auto path = volume.getFullPathName().toStdString();
              // The child enters the volume and sleeps until killed; if chdir fails it leaves with
              // _exit, which skips the test process's exit handlers, so its working folder never
              // matches and the wait below fails.
              const auto child = fork();

              if (child == 0)
              {
                  if (::chdir (path.c_str()) == 0)
                      ::pause();

                  _exit (1);
              }

              return (int) child;
          },
          [] (int child)
          {
              ::kill (child, SIGKILL);
              // Reaping the killed child leaves no zombie behind for later iterations.
              int status = 0;
              ::waitpid (child, &status, 0);
          } },
    };

    const auto& temp = Store::tempDownloadsDirectoryPath;
    const auto volume = temp.getChildFile ("Volumes").getChildFile ("101-1-Grand");

    // The start's own removal of what earlier runs left is over before the volume is made.
    ASSERT_TRUE (ImagesLeftBehindRemoval::waitUntilNoneRuns ({}));

    for (const auto& holder : holders)
    {
        SCOPED_TRACE (holder.name);
        // Each pass recreates the volume, because the previous pass ends with the whole folder
        // removed.
        ASSERT_TRUE (volume.createDirectory().wasOk());
        ASSERT_TRUE (volume.getChildFile ("payload").replaceWithText ("payload"));
        ASSERT_TRUE (temp.getChildFile ("Product.dmg").replaceWithText ("image"));

        const auto held = holder.hold (volume);
        ASSERT_GE (held, 0);

        // The child's working folder is set by then when it still runs; the file is open at once.
        ASSERT_TRUE (TestSupport::waitUntil (
            [&]
            {
                // For the process, /proc/<id>/cwd links to its working folder; for the open file,
                // held is a descriptor, so the name check alone ends the wait.
                const auto cwd = juce::File ("/proc/" + juce::String (held) + "/cwd").getLinkedTarget();
                return juce::String (holder.name) == "an open file" || cwd == volume;
            }));

        // At exit the image goes but the busy volume and its payload stay.
        destroyManager();
        EXPECT_TRUE (volume.getChildFile ("payload").existsAsFile()) << "the exit removed a volume in use";
        EXPECT_FALSE (temp.getChildFile ("Product.dmg").exists());

        createManager();
        ASSERT_TRUE (ImagesLeftBehindRemoval::waitUntilNoneRuns ({}));
        EXPECT_TRUE (volume.getChildFile ("payload").existsAsFile()) << "a start removed a volume in use";

        // Once released, the next exit removes the folder and everything in it.
        holder.release (held);
        destroyManager();
        EXPECT_FALSE (temp.exists());
        createManager();
        // Waiting keeps this start's removal from overlapping the next pass or the teardown.
        ASSERT_TRUE (ImagesLeftBehindRemoval::waitUntilNoneRuns ({}));
    }
}

TEST_F (ManagerTest, ConstructionRemovesTheImagesAndVolumesAnEarlierRunLeft)
{
    destroyManager();

    const auto& temp = Store::tempDownloadsDirectoryPath;
    const auto volumes = temp.getChildFile ("Volumes");
    const auto volume = volumes.getChildFile ("101-4-Grand");
    const auto readOnly = volume.getChildFile ("Grand.app");
    ASSERT_TRUE (readOnly.getChildFile ("installbuilder.sh").create().wasOk());
    ASSERT_TRUE (readOnly.setReadOnly (true, false));
    // A hidden partial image inside Volumes, which must also go.
    ASSERT_TRUE (volumes.getChildFile (".101-12-VLM-GRAND-2.1.0.dmg").create().wasOk());

    const juce::StringArray leftByJobs { "101-12-VLM-GRAND-2.1.0.dmg", ".102-3-Upright_temp3f2a.dmg" };
    // Near misses that resemble the jobs' names but must survive the removal.
    const juce::StringArray notTheirs { "Update.dmg",
                                        "2020 Notes.txt",
                                        "-5-Minus.dmg",
                                        "2026-1-Update.dmg",
                                        "7-x",
                                        "101-VLM-GRAND-2.1.0.dmg",
                                        ".102-Upright_temp3f2a.dmg" };

    for (const auto* names : { &leftByJobs, &notTheirs })
        for (const auto& name : *names)
            ASSERT_TRUE (temp.getChildFile (name).replaceWithText ("image"));

    createManager();
    ASSERT_TRUE (ImagesLeftBehindRemoval::waitUntilNoneRuns ({}));

    for (const auto& name : leftByJobs)
        EXPECT_FALSE (temp.getChildFile (name).exists()) << name;

    for (const auto& name : notTheirs)
        EXPECT_TRUE (temp.getChildFile (name).existsAsFile()) << name;

    EXPECT_FALSE (volume.exists());
    // Volumes ends empty, the hidden partial image included.
    EXPECT_EQ (volumes.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ManagerTest, PostedNotificationsAreDroppedWhenTheManagerIsGone)
{
    manager->requestProductsList(); // posts its four notifications
    // The manager goes before its posted notifications are delivered.
    manager.reset();                // the event log is still registered

    // Flushing and then pumping gives every queued message its chance, so an empty log shows they
    // were dropped.
    TestSupport::flushMessageThread();
    TestSupport::pumpFor (50);

    EXPECT_TRUE (events.events.isEmpty());
}

TEST_F (ManagerTest, DestructionDuringASignInAbandonsTheRefreshAndSendsNothingMore)
{
    // The families reply is held back, so the request is still outstanding when the manager is
    // destroyed.
    backend.overrideReply ("installer/families",
                           DevBackend::Reply { 200, DevBackend::envelope (1), "text/xml", 60000 });

    manager->accountManager.logIn (demoAccount (0).email, demoAccount (0).password);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return countRequests ("installer/families") == 1; }, 10000));

    destroyManager();

    // The families request was abandoned and nothing after it was sent.
    EXPECT_EQ (countRequests ("installer/products"), 0);
    EXPECT_EQ (countRequests ("installer/freeproducts"), 0);
    EXPECT_EQ (countRequests ("installer/version"), 0);
}

//==============================================================================
TEST_F (ManagerTest, SignOutDropsTheUserQuietlyAndKeepsTheCatalogue)
{
    signIn (demoAccount (0));
    ASSERT_NE (manager->user, nullptr);
    const auto names = productNames();
    const auto numFamilies = manager->families.size();
    ASSERT_FALSE (names.isEmpty());
    // Clearing here means only events caused by the sign-out are counted.
    events.clear();

    manager->accountManager.logOut();
    // The sign-out finishes on the account worker, so its effects are checked only after it is
    // idle.
    waitForAccountWorker();

    EXPECT_EQ (manager->user, nullptr);
    EXPECT_TRUE (events.events.isEmpty()) << events.events.joinIntoString (", ");
    EXPECT_EQ (productNames(), names);
    EXPECT_EQ (manager->families.size(), numFamilies);
}

TEST_F (ManagerTest, SignInTimeOutDropsTheUserQuietly)
{
    signIn (demoAccount (0));
    ASSERT_NE (manager->user, nullptr);
    events.clear();

    // The shortened 50 ms interval lets the sign-in time out within the pump's wait while the
    // token reply is held back.
    manager->accountManager.setTimerIntervalsForTesting (50, AccountManager::defaultProbeInterval);
    backend.overrideReply ("installer/token", DevBackend::Reply { 200, DevBackend::envelope (1), "text/xml", 60000 });
    manager->accountManager.logIn (demoAccount (0).email, demoAccount (0).password);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return manager->user == nullptr; }));
    EXPECT_TRUE (events.events.isEmpty()) << events.events.joinIntoString (", ");
    // The time-out drops only the user; the catalogue loaded by the earlier sign-in stays.
    EXPECT_FALSE (manager->products.isEmpty());
}
