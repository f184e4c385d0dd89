// What jobs of an earlier run left in the temporary downloads folder, removed at the next start:
// only the jobs' own files, whatever else lies there, and before any job of the new run writes
// a file of the same name.

#include "tests/services/InstallerTestFixture.h"

#include "services/DownloadAndInstallThread.h"
#include "services/ImagesLeftBehindRemoval.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** A chain of folders that many levels deep, made through folder descriptors. */
void makeDeepFolder (const juce::File& top, int depth)
{
    ASSERT_TRUE (top.createDirectory().wasOk());
    auto folder = ::open (top.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE (folder, 0);

    for (int level = 0; level < depth; ++level)
    {
        ASSERT_EQ (::mkdirat (folder, "d", 0755), 0);
        const auto next = ::openat (folder, "d", O_RDONLY | O_DIRECTORY);
        ::fchmod (folder, 0555);
        ::close (folder);
        ASSERT_GE (next, 0);
        folder = next;
    }

    ::close (folder);
}

juce::File markOf (const juce::String& imageName)
{
    return DiskImage::mountRoot().getChildFile ("." + imageName);
}

/** An image a job held when its run ended: the image and its mark. */
void leaveMarkedImage (const juce::String& imageName)
{
    ASSERT_TRUE (DiskImage::mountRoot().createDirectory().wasOk());
    ASSERT_TRUE (LocalStoreFilePaths::tempDownloadsDirectoryPath.getChildFile (imageName).replaceWithText ("image"));
    ASSERT_TRUE (markOf (imageName).create().wasOk());
}

class ImagesLeftBehindTest : public ::testing::Test
{
protected:
    juce::File downloads = LocalStoreFilePaths::tempDownloadsDirectoryPath;
    juce::File outside = downloads.getSiblingFile ("outside");

    void SetUp() override
    {
        TestSupport::wipeLocalStore();
        ASSERT_TRUE (DiskImage::mountRoot().createDirectory().wasOk());
        ASSERT_TRUE (outside.createDirectory().wasOk());
        ASSERT_TRUE (outside.getChildFile ("keep.txt").replaceWithText ("keep"));
    }

    void TearDown() override { TestSupport::wipeLocalStore(); }

    static juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (file.getFileName());

        names.sort (false);
        return names;
    }
};
} // namespace

// Only the jobs' own files go: the partial images of their names, the images they marked as
// theirs, and every volume, however deep. A file whose name merely has their form (an
// application update's address may end in "2026-1-Setup.pkg") and every other file stay, and a
// link among the leftovers is removed without touching what it points to.
TEST_F (ImagesLeftBehindTest, OnlyTheJobsOwnFilesAreRemovedAndOtherFilesKept)
{
    const auto mountRoot = DiskImage::mountRoot();

    struct Case
    {
        const char* what;
        std::function<void()> leave;
        juce::StringArray removed; // in the downloads folder, or the mount root's "Volumes/..."
    };

    const Case cases[] {
        { "a marked image",
          [] { leaveMarkedImage ("12-3-VLM-GRAND-2.1.0.dmg"); },
          { "12-3-VLM-GRAND-2.1.0.dmg", "Volumes/.12-3-VLM-GRAND-2.1.0.dmg" } },
        { "a partial image",
          [this] { downloads.getChildFile (".12-3-VLM-GRAND-2.1.0_temp1a2b3c.dmg").create(); },
          { ".12-3-VLM-GRAND-2.1.0_temp1a2b3c.dmg" } },
        { "a mark whose image is gone", [] { markOf ("7-1-Gone.dmg").create(); }, { "Volumes/.7-1-Gone.dmg" } },
        { "a marked link",
          [this]
          {
              outside.getChildFile ("keep.txt").createSymbolicLink (downloads.getChildFile ("5-2-Link.dmg"), false);
              markOf ("5-2-Link.dmg").create();
          },
          { "5-2-Link.dmg", "Volumes/.5-2-Link.dmg" } },
        { "a volume 3,000 folders deep",
          [mountRoot] { makeDeepFolder (mountRoot.getChildFile ("12-3-Velmora Grand"), 3000); },
          { "Volumes/12-3-Velmora Grand" } },
        { "a volume of another name",
          [mountRoot] { mountRoot.getChildFile ("Other/file").create(); },
          { "Volumes/Other" } },
        { "an update whose name has the jobs' form",
          [this] { downloads.getChildFile ("2026-1-Setup.pkg").replaceWithText ("update"); },
          {} },
        { "an update named after a date",
          [this] { downloads.getChildFile ("2026-Update.pkg").replaceWithText ("update"); },
          {} },
        { "a hidden file of the jobs' form that no download writes",
          [this] { downloads.getChildFile (".12-3-notes").create(); },
          {} },
        { "another file", [this] { downloads.getChildFile ("notes.txt").replaceWithText ("notes"); }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.leave();
        const auto before = namesIn (downloads), volumesBefore = namesIn (mountRoot);

        DownloadAndInstallThread::removeImagesLeftBehind();

        juce::StringArray removed;

        for (const auto& name : before)
            if (! downloads.getChildFile (name).exists() && ! downloads.getChildFile (name).isSymbolicLink())
                removed.add (name);

        for (const auto& name : volumesBefore)
            if (! mountRoot.getChildFile (name).exists())
                removed.add ("Volumes/" + name);

        auto expected = c.removed;
        expected.sort (false);
        removed.sort (false);
        EXPECT_EQ (removed, expected);
        EXPECT_EQ (TestSupport::readFile (outside.getChildFile ("keep.txt")), "keep");
    }
}

// The removal runs on a thread of its own; whoever waits for it finds everything it removes gone.
TEST_F (ImagesLeftBehindTest, AWaitForTheRemovalEndsOnceItIsOver)
{
    leaveMarkedImage ("12-3-VLM-GRAND-2.1.0.dmg");
    makeDeepFolder (DiskImage::mountRoot().getChildFile ("12-3-Velmora Grand"), 3000);

    ImagesLeftBehindRemoval removal;
    removal.start();

    EXPECT_TRUE (ImagesLeftBehindRemoval::waitUntilNoneRuns ({}));
    EXPECT_EQ (namesIn (DiskImage::mountRoot()), juce::StringArray());
    EXPECT_FALSE (downloads.getChildFile ("12-3-VLM-GRAND-2.1.0.dmg").exists());
}

//==============================================================================
namespace
{
/** What the mount root holds when the download of a job starts, seen on the job's thread. */
class LeftoversWhenADownloadStarts final : public ProductsInstallerManager::Listener
{
public:
    void downloadStarted (Product*) override
    {
        volumes = DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findDirectories);
    }

    void downloadInvalid (Product*) override {}

    std::atomic<int> volumes { -1 };
};

class LeftoversAtStartTest : public InstallerTestFixture
{
};
} // namespace

// Job numbers restart with every run, so the first jobs of a run bear the names of the leftovers
// of the last one. A job started as soon as the removal is, waits for it: it installs from its
// own image and volume, which the removal never touches, and leaves nothing.
TEST_F (LeftoversAtStartTest, AJobOfTheNewRunWaitsForTheRemovalOfLeftoversOfItsOwnNames)
{
    const auto grand = demoProduct (101);
    const auto details = DemoDownloads::imageDetails (*DemoCatalogue::findProduct (101));

    for (int job = 1; job <= 3; ++job)
    {
        const auto prefix = "101-" + juce::String (job) + "-";
        leaveMarkedImage (prefix + details.imageFileName);
        makeDeepFolder (DiskImage::mountRoot().getChildFile (prefix + grand->name), 1000);
    }

    LeftoversWhenADownloadStarts whenStarted;
    queue->addListener (&whenStarted);
    ImagesLeftBehindRemoval removal;
    removal.start();
    queue->downloadAndInstallProduct (grand.get(), token());

    ASSERT_TRUE (events.waitFor ("installationFinished", 1, grand.get(), 60000));
    queue->removeListener (&whenStarted);
    EXPECT_EQ (whenStarted.volumes.load(), 0) << "the download started before the leftovers were removed";
    EXPECT_EQ (events.count ("installationFailed"), 0);
    EXPECT_EQ (events.sequence (grand.get()),
               (std::vector<std::string> { "downloadStarted", "downloadFinished", "installationStarted",
                                           "installationFinished" }));
    EXPECT_TRUE (versionFile (*grand).existsAsFile());
    EXPECT_TRUE (ImagesLeftBehindRemoval::waitUntilNoneRuns ({}));
    EXPECT_TRUE (
        TestSupport::pumpUntil ([] { return downloads().getNumberOfChildFiles (juce::File::findFiles) == 0; }));
    EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
