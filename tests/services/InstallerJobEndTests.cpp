// How a download-and-install job ends: what it leaves in the temporary downloads folder, and
// how long the queue knows it when all jobs are cancelled while its installer runs.

#include "tests/services/InstallerTestFixture.h"

#include "tests/services/TestArchive.h"
#include "services/ScriptRecord.h"
#include "services/platform/ProcessRunner.h"
#include "tests/support/JobFiles.h"
#include "tools/devbackend/InstallerImage.h"

#include <csignal>
#include <map>
#include <optional>
#include <thread>

namespace
{
using Names = std::vector<std::string>;

/** Images made for the test, served as "/job/P<id>.dmg" and mounting as "P<id>"; each
    installer's bundle holds a payload large enough that half the image cuts into it. */
class InstallerJobEndTest : public InstallerTestFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (InstallerTestFixture::SetUp());
        markers.deleteRecursively();
        ASSERT_TRUE (markers.createDirectory().wasOk());

        backend.setEndpoint (
            "POST", "installer/download", DevBackend::Access::apiKeyAndToken,
            [this] (const DevBackend::Request& request)
            {
                const auto name = "P" + request.param ("product");
                const auto address = backend.getBaseUrl() + "job/" + name + ".dmg";
                return DevBackend::Reply { 200, linkReply (address.c_str(), (name + ".dmg").c_str(), name.c_str()) };
            });

        backend.setPage ("/job/",
                         [this] (const DevBackend::Request&)
                         {
                             const std::lock_guard<std::mutex> guard (replyLock);
                             return imageReply;
                         });
    }

    void TearDown() override
    {
        releaseFile().create();
        InstallerTestFixture::TearDown();
        markers.deleteRecursively();
    }

    /** An image whose installer runs this shell text and then finds its payload (exit 1 when
        the payload is gone), or exits with the text's status. */
    std::string imageWithInstaller (int productId, const std::string& then) const
    {
        const auto bundle = "P" + std::to_string (productId) + ".app/Contents/MacOS/";
        const auto script = "#!/bin/sh\n" + then + "\n[ -f \"$(dirname \"$0\")/payload\" ] || exit 1\n";
        const auto file = markers.getChildFile ("image.tar");

        juce::Random random (42);
        std::string payload (512 * 1024, ' ');

        for (auto& c : payload)
            c = (char) random.nextInt (256);

        EXPECT_TRUE (TestArchive()
                         .file (bundle + "installbuilder.sh", script, 0755)
                         .file (bundle + "payload", payload)
                         .writeTo (file));

        juce::MemoryBlock block;
        file.loadFileAsData (block);
        file.deleteFile();
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    /** The installer's text that waits until the test creates releaseFile() (at most 20 s),
        after marking that it runs. */
    std::string waitForRelease() const
    {
        return ": > " + quoted (markers.getChildFile ("started")) + "\ni=0\nwhile [ ! -e " + quoted (releaseFile()) +
               " ] && [ $i -lt 800 ]; do sleep 0.025; i=$((i+1)); done";
    }

    bool installerRuns() const { return markers.getChildFile ("started").exists(); }
    juce::File releaseFile() const { return markers.getChildFile ("release"); }

    void serveImage (DevBackend::Reply reply)
    {
        const std::lock_guard<std::mutex> guard (replyLock);
        imageReply = std::move (reply);
    }

    static DevBackend::Reply imageReplyOf (std::string bytes)
    {
        return DevBackend::Reply { 200, std::move (bytes), "application/octet-stream" };
    }

    static juce::File imageOf (int productId)
    {
        const auto name = "P" + juce::String (productId) + ".dmg";
        return JobFiles::in (downloads(), productId, name);
    }

    static juce::File volumeOf (int productId)
    {
        const auto name = "P" + juce::String (productId);
        return JobFiles::in (DiskImage::mountRoot(), productId, name);
    }

    /** Everything in the temporary downloads folder (hidden partial images included) and in
        the mount root. */
    static juce::StringArray leftInDownloads()
    {
        juce::StringArray left;

        for (const auto& folder : { downloads(), DiskImage::mountRoot() })
            for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                if (file != DiskImage::mountRoot())
                    left.add (file.getFileName());

        return left;
    }

    static std::string quoted (const juce::File& file)
    {
        return InstallerImage::shellQuoted (file.getFullPathName()).toStdString();
    }

    juce::File markers = downloads().getSiblingFile ("job-end-markers");
    std::mutex replyLock;
    DevBackend::Reply imageReply { 404, "no image", "text/plain" };
};

//==============================================================================
// Images are large: each job gives its image and volume back as it ends, however it ends.
TEST_F (InstallerJobEndTest, EveryEndedJobLeavesNoImageOrVolumeBehind)
{
    const auto grand = demoProduct (101);
    const auto whole = imageWithInstaller (101, ":");

    struct Case
    {
        const char* how;
        std::function<DevBackend::Reply()> reply;
        std::function<void()> end; // ends the job once it downloads; null: it ends alone
        Names sequence;
        bool clearedBeforeItsLastEvent = true; // a cancel is heard at once, while the job still stops
    };

    const Case cases[] {
        { "installed",
          [&] { return imageReplyOf (whole); },
          {},
          { "downloadStarted", "downloadFinished", "installationStarted", "installationFinished" } },
        { "its installer failed",
          [&] { return imageReplyOf (imageWithInstaller (101, "exit 3")); },
          {},
          { "downloadStarted", "downloadFinished", "installationStarted", "installationFailed",
            "installationFinished" } },
        { "cancelled while downloading",
          [&]
          {
              auto reply = imageReplyOf (whole);
              reply.stallMs = 60000;
              return reply;
          },
          [&] { queue->cancelJobsOf (grand->id); },
          { "downloadStarted", "downloadCanceled" },
          false },
        // Without a length the client cannot tell the body broke off: the image itself can.
        { "damaged: cut short without a length",
          [&]
          {
              auto reply = imageReplyOf (whole.substr (0, whole.size() / 2));
              reply.chunked = true;
              return reply;
          },
          {},
          { "downloadStarted", "downloadFinished" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        events.clear();
        serveImage (c.reply());
        queue->downloadAndInstallProduct (grand.get(), token());

        if (c.end != nullptr)
        {
            ASSERT_TRUE (events.waitFor ("downloadStarted", 1));
            ASSERT_TRUE (TestSupport::pumpUntil ([this] { return requestsFor ("/job/P101.dmg").size() > 0; }));
            c.end();
        }

        const auto last = c.sequence.back();
        ASSERT_TRUE (events.waitFor (last, 1, grand.get(), 30000));

        EXPECT_EQ (events.sequence (grand.get()), c.sequence);

        if (c.clearedBeforeItsLastEvent)
        {
            EXPECT_EQ (leftInDownloads(), juce::StringArray()) << "left when " << last << " was heard";
        }
        else
        {
            EXPECT_TRUE (TestSupport::pumpUntil ([] { return leftInDownloads().isEmpty(); }))
                << "left once the job stopped: " << leftInDownloads().joinIntoString (", ");
        }

        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! queue->hasUnfinishedJobs(); }));
    }
}

// A body cut short without a length, or a file that is no image, is a download that failed,
// and says so: not an installation that failed.
TEST_F (InstallerJobEndTest, AnImageThatCannotBeReadWholeIsADamagedDownload)
{
    const auto grand = demoProduct (101);
    const auto whole = imageWithInstaller (101, ":");

    const std::pair<const char*, std::string> bodies[] {
        { "half an image", whole.substr (0, whole.size() / 2) },
        { "a page that is no image", "<html><body>Sign in to the network</body></html>" },
    };

    for (const auto& [what, body] : bodies)
    {
        SCOPED_TRACE (what);
        events.clear();
        auto reply = imageReplyOf (body);
        reply.chunked = true;
        serveImage (reply);

        queue->downloadAndInstallProduct (grand.get(), token());
        ASSERT_TRUE (events.waitFor ("downloadFinished", 1, grand.get(), 30000));

        EXPECT_EQ (events.sequenceWithCauses (grand.get()),
                   (Names { "downloadStarted", "downloadFailed", "downloadFinished" }));
        EXPECT_EQ (events.causes (grand.get()), std::vector<DownloadFailureCause> { DownloadFailureCause::damaged });
        EXPECT_FALSE (events.named ("downloadFinished").front().success);
        EXPECT_EQ (queue->getActiveJobs(), 0);
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! queue->hasUnfinishedJobs(); }));
    }

    EXPECT_EQ (events.count ("installationStarted"), 0);
}

// An image that unpacks to far more than its size (an archive bomb), or whose paths nest deeper
// than the unpacking's bound, ends its job as a download past the unpacking's bounds: the check
// that it arrived whole holds to those bounds, and trying again would fetch the same image. An
// image whose damage the check cannot see (it skips a zip's data) ends it as a damaged image
// when it is unpacked. Nothing of any is left, and their installer never runs. An installer
// that fails is told apart from them.
TEST_F (InstallerJobEndTest, AnImagePastTheUnpackingsBoundsEndsItsJobAsSuchAndLeavesNothing)
{
    const auto grand = demoProduct (101);
    const auto ran = markers.getChildFile ("ran");
    const auto file = markers.getChildFile ("bomb.tar.gz");
    const std::string zeros (7 * 1024 * 1024, '\0');

    ASSERT_TRUE (TestArchive()
                     .file ("P101.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n: > " + quoted (ran) + "\n", 0755)
                     .file ("P101.app/a", zeros)
                     .file ("P101.app/b", zeros)
                     .file ("P101.app/c", zeros)
                     .writeTo (file, TestArchive::Format::tarGzip));

    juce::MemoryBlock bomb;
    ASSERT_TRUE (file.loadFileAsData (bomb));
    ASSERT_LT (bomb.getSize(), 1024u * 1024u);

    // A zip whose first entry's deflated data starts with a block of the reserved type.
    const auto zip = markers.getChildFile ("damaged.zip");
    ASSERT_TRUE (TestArchive()
                     .file ("P101.app/payload", std::string (64 * 1024, 'x'))
                     .file ("P101.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n: > " + quoted (ran) + "\n", 0755)
                     .writeTo (zip, TestArchive::Format::zip));
    juce::MemoryBlock zipBytes;
    ASSERT_TRUE (zip.loadFileAsData (zipBytes));
    std::string damagedZip (static_cast<const char*> (zipBytes.getData()), zipBytes.getSize());
    const auto dataAt = 30 + juce::ByteOrder::littleEndianShort (damagedZip.data() + 26) +
                        juce::ByteOrder::littleEndianShort (damagedZip.data() + 28);
    ASSERT_LT (dataAt, damagedZip.size());
    damagedZip[dataAt] = 0x07;

    std::string deepPath;

    for (int level = 0; level < 3000; ++level)
        deepPath += "d/";

    const auto deep = markers.getChildFile ("deep.tar");
    ASSERT_TRUE (TestArchive()
                     .file ("P101.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n: > " + quoted (ran) + "\n", 0755)
                     .file ("P101.app/" + deepPath + "file", "x")
                     .writeTo (deep));
    juce::MemoryBlock deepBytes;
    ASSERT_TRUE (deep.loadFileAsData (deepBytes));

    struct Case
    {
        const char* what;
        std::string image;
        Names sequence;
        std::optional<InstallationFailureCause> installationFailure; // none: a failed download
    };

    const Case cases[] {
        { "an archive bomb",
          std::string (static_cast<const char*> (bomb.getData()), bomb.getSize()),
          { "downloadStarted", "downloadFailed", "downloadFinished" },
          std::nullopt },
        { "a file 3,000 folders deep",
          std::string (static_cast<const char*> (deepBytes.getData()), deepBytes.getSize()),
          { "downloadStarted", "downloadFailed", "downloadFinished" },
          std::nullopt },
        { "a damaged zip",
          damagedZip,
          { "downloadStarted", "downloadFinished", "installationStarted", "installationFailed",
            "installationFinished" },
          InstallationFailureCause::imageDamaged },
        { "a failing installer",
          imageWithInstaller (101, "exit 3"),
          { "downloadStarted", "downloadFinished", "installationStarted", "installationFailed",
            "installationFinished" },
          InstallationFailureCause::notInstalled },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        events.clear();
        serveImage (imageReplyOf (c.image));
        queue->downloadAndInstallProduct (grand.get(), token());
        ASSERT_TRUE (events.waitFor (c.sequence.back(), 1, grand.get(), 30000));

        EXPECT_EQ (events.sequenceWithCauses (grand.get()), c.sequence);
        EXPECT_EQ (events.named ("downloadFinished").front().success, c.installationFailure.has_value());

        if (c.installationFailure)
            EXPECT_EQ (events.named ("installationFailed").front().status, (int) *c.installationFailure);
        else
            EXPECT_EQ (events.causes (grand.get()),
                       std::vector<DownloadFailureCause> { DownloadFailureCause::pastUnpackingBounds });

        EXPECT_EQ (leftInDownloads(), juce::StringArray());
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! queue->hasUnfinishedJobs(); }));
    }

    EXPECT_FALSE (ran.exists()) << "the bomb's installer never ran";
}

//==============================================================================
// A new sign-in cancels every job: an installer that runs is not stopped half-way, and the
// sign-in does not wait for it. Until it ends the queue still knows its job: no other job of
// the product downloads its image or replaces its volume under it.
TEST_F (InstallerJobEndTest, CancellingAllWhileAnInstallerRunsNeitherWaitsForItNorLetsItsProductStartAgain)
{
    const auto grand = demoProduct (101);
    serveImage (imageReplyOf (imageWithInstaller (101, waitForRelease())));

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return installerRuns(); }, 30000));
    ASSERT_TRUE (imageOf (101).existsAsFile());
    ASSERT_TRUE (volumeOf (101).isDirectory());

    // Twice, as two sign-ins would: the second finds the job among the cancelled ones.
    std::atomic<int> cancelled { 0 };
    std::thread canceller (
        [&]
        {
            queue->cancelAllJobs();
            ++cancelled;
            queue->cancelAllJobs();
            ++cancelled;
        });
    const auto returnedAtOnce = TestSupport::pumpUntil ([&] { return cancelled == 2; }, 5000);
    const auto stillInstalling = queue->getJobsOf (grand->id);

    if (! returnedAtOnce)
        releaseFile().create();

    canceller.join();
    ASSERT_TRUE (returnedAtOnce) << "cancelling waited for the installer";

    EXPECT_EQ (queue->getNumJobs(), 0);
    EXPECT_EQ (stillInstalling, (ProductsInstallerManager::ProductJobs { 0, 0, 1, 0 }));
    EXPECT_TRUE (queue->hasUnfinishedJobs());
    EXPECT_EQ (events.count ("downloadCanceled"), 0) << "told before the installer's end";

    // The product queued again: its job waits for the running one.
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("downloadAddedToQueue", 2));
    EXPECT_FALSE (TestSupport::pumpUntil ([this] { return linkRequestProducts().size() > 1; }, 500))
        << "a second job of the product started under its running installer";
    EXPECT_EQ (queue->getJobsOf (grand->id), (ProductsInstallerManager::ProductJobs { 1, 0, 1, 0 }));
    EXPECT_TRUE (imageOf (101).existsAsFile());
    EXPECT_TRUE (volumeOf (101).isDirectory());

    // Once the installer has ended, with its files all there, the waiting job runs.
    markers.getChildFile ("started").deleteFile();
    serveImage (imageReplyOf (imageWithInstaller (101, ":")));
    ASSERT_TRUE (releaseFile().create().wasOk());
    ASSERT_TRUE (events.waitFor ("installationFinished", 2, grand.get(), 30000));

    EXPECT_EQ (events.sequence (grand.get()),
               (Names { "downloadStarted", "downloadFinished", "installationStarted", "installationFinished",
                        "downloadCanceled", "downloadStarted", "downloadFinished", "installationStarted",
                        "installationFinished" }));
    EXPECT_EQ (events.count ("installationFailed"), 0) << "an installer lost its files while it ran";
    EXPECT_EQ (linkRequestProducts().size(), 2u);
    EXPECT_EQ (leftInDownloads(), juce::StringArray());
}

// A job stopped half-way through its download, then cancelled again with all the others (a
// new sign-in), does not run again: its run would remove the image and the volume that the
// product's next job uses, under that job's installer.
TEST_F (InstallerJobEndTest, AJobCancelledTwiceLeavesTheNextJobOfItsProductAlone)
{
    const auto grand = demoProduct (101);
    auto stalling = imageReplyOf (imageWithInstaller (101, ":"));
    stalling.stallMs = 60000;
    serveImage (stalling);

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("downloadStarted", 1));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return requestsFor ("/job/P101.dmg").size() == 1; }));
    queue->cancelJobsOf (grand->id);
    ASSERT_TRUE (events.waitFor ("downloadCanceled", 1));

    serveImage (imageReplyOf (imageWithInstaller (101, waitForRelease())));
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return installerRuns(); }, 30000));

    runOnOtherThread ([this] { queue->cancelAllJobs(); });
    EXPECT_TRUE (imageOf (101).existsAsFile());
    EXPECT_TRUE (volumeOf (101).isDirectory());

    ASSERT_TRUE (releaseFile().create().wasOk());
    ASSERT_TRUE (events.waitFor ("installationFinished", 1, grand.get(), 30000));
    EXPECT_EQ (events.count ("installationFailed"), 0) << "the installer lost its files";
}
} // namespace

namespace
{
// Quitting destroys the queue with jobs at every stage: one installing, one downloading, one
// asking for its link and one queued behind them. Each hears the stop at once, but the installer
// under way is waited for to its end; what it left running in the background runs on. The
// queued job never starts, and nothing is left.
TEST_F (InstallerJobEndTest, DestroyingTheQueueStopsJobsAtEveryStageButWaitsForTheRunningInstaller)
{
    const auto installing = demoProduct (101), downloading = demoProduct (102), asking = demoProduct (201),
               queued = demoProduct (502);
    const auto productFolder = markers.getChildFile ("product"),
               installerEnded = productFolder.getChildFile ("version"),
               copyEnded = productFolder.getChildFile ("copied");

    // Released just before the quit: it makes the product's folder, works a moment, then writes
    // its last file; a copy it left in the background ends later still.
    serveImage (imageReplyOf (imageWithInstaller (101, waitForRelease() + "\nmkdir " + quoted (productFolder) +
                                                           "\n(sleep 0.5; : > " + quoted (copyEnded) +
                                                           ") &\nsleep 0.3\n: > " + quoted (installerEnded))));
    queue->downloadAndInstallProduct (installing.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return installerRuns(); }, 30000));

    auto stalling = imageReplyOf (imageWithInstaller (102, ":"));
    stalling.stallMs = 60000;
    serveImage (stalling);
    queue->downloadAndInstallProduct (downloading.get(), token());
    ASSERT_TRUE (events.waitFor ("downloadStarted", 1, downloading.get()));

    backend.setEndpoint ("POST", "installer/download", DevBackend::Access::apiKeyAndToken,
                         [this] (const DevBackend::Request& request)
                         {
                             gate.waitFor (request.param ("product"));
                             return DevBackend::Reply { 404, "no link", "text/plain" };
                         });
    queue->downloadAndInstallProduct (asking.get(), token());
    queue->downloadAndInstallProduct (queued.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return gate.getWaiting() == 1; }));
    TestSupport::flushMessageThread();

    ASSERT_EQ (queue->getJobsOf (installing->id), (ProductsInstallerManager::ProductJobs { 0, 0, 1, 0 }));
    ASSERT_EQ (queue->getJobsOf (downloading->id), (ProductsInstallerManager::ProductJobs { 0, 1, 0, 0 }));
    ASSERT_EQ (queue->getJobsOf (asking->id), (ProductsInstallerManager::ProductJobs { 0, 1, 0, 0 }));
    ASSERT_EQ (queue->getJobsOf (queued->id), (ProductsInstallerManager::ProductJobs { 1, 0, 0, 0 }));

    ASSERT_TRUE (releaseFile().create().wasOk());
    queue.reset();

    EXPECT_TRUE (installerEnded.existsAsFile()) << "the installer was stopped half-way";

    // Not waited for, as the shell would not wait for it, and not ended either.
    EXPECT_TRUE (TestSupport::waitUntil ([&copyEnded] { return copyEnded.existsAsFile(); }, 20000))
        << "what the installer left running was ended";
    EXPECT_EQ (leftInDownloads(), juce::StringArray());
    EXPECT_EQ (linkRequestProducts().size(), 3u) << "the queued job started";
    gate.releaseAll();
}
} // namespace

namespace
{
/** The number written into the file, or 0. */
int numberIn (const juce::File& file)
{
    return TestSupport::readFile (file).trim().getIntValue();
}

bool runs (int processId)
{
    return processId > 0 && ProcessRunner::startTimeOf (processId) != 0;
}

/** Ends a process the test's installer left, when it still runs: the test's own helper, never
    the program's work. */
void endLeftProcess (int processId)
{
    if (runs (processId))
        ::kill (processId, SIGKILL);

    EXPECT_TRUE (TestSupport::waitUntil ([processId] { return ! runs (processId); }, 20000));
}

// Installer scripts through the real job: when the job reports, what still runs and whether the
// volume stays while something uses it. A helper process the script leaves writes its id to
// "child"; one that works in the volume copies the payload out of it once the test releases it,
// which shows that the volume was still there for it.
TEST_F (InstallerJobEndTest, AJobWaitsForItsScriptAloneAndEndsNothingItLeft)
{
    const auto grand = demoProduct (101);
    const auto childFile = markers.getChildFile ("child"), copied = markers.getChildFile ("copied");
    // The script ends only once its helper runs where it works, so that the job's end meets it.
    const auto untilChildStarted = "\nwhile [ ! -s " + quoted (childFile) + " ]; do sleep 0.02; done";
    const auto helperArguments = " \"$0\" " + quoted (childFile) + " " + quoted (releaseFile()) + " " + quoted (copied);
    const std::string worksInVolume = "sh -c 'cd \"$(dirname \"$0\")\"; echo $$ > \"$1\"; "
                                      "while [ ! -e \"$2\" ]; do sleep 0.05; done; cp payload \"$3\"; exec sleep 60'" +
                                      helperArguments + " &" + untilChildStarted;

    struct Case
    {
        const char* name;
        std::string script;
        bool leavesChild;       // a helper that outlives the script
        bool volumeUsedByChild; // the helper works in the volume
        bool neverEnds;         // the script itself: reported only once the queue leaves it
    };

    const Case cases[] {
        { "ends at once", ":", false, false, false },
        { "leaves a child for a minute in its volume", worksInVolume, true, true, false },
        { "whose child calls setsid", "setsid " + worksInVolume, true, true, false },
        { "ignores SIGTERM and leaves a child that does too",
          "trap '' TERM\nsh -c 'trap \"\" TERM; echo $$ > \"$1\"; exec sleep 60' sh " + quoted (childFile) + " &" +
              untilChildStarted,
          true, false, false },
        { "reads the terminal", "read answer < /dev/tty || :\nread answer || :", false, false, false },
        { "never ends", "echo $$ > " + quoted (childFile) + "\nwhile :; do sleep 1; done", true, true, true },
    };

    int reports = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const auto& file : { childFile, copied, releaseFile() })
            file.deleteFile();

        serveImage (imageReplyOf (imageWithInstaller (101, c.script)));
        queue->downloadAndInstallProduct (grand.get(), token());

        if (c.neverEnds)
        {
            ASSERT_TRUE (TestSupport::pumpUntil ([&] { return numberIn (childFile) > 0; }, 30000));
            ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! queue->getRunningScripts().empty(); }));
            EXPECT_EQ (queue->getRunningScripts().front().productId, grand->id);
            EXPECT_EQ (events.count ("installationFinished", grand.get()), reports)
                << "reported before its script ended";
            EXPECT_EQ (ScriptRecord::folder().getNumberOfChildFiles (juce::File::findFiles), 1);
            queue->leaveScriptsRunning();
        }

        ASSERT_TRUE (events.waitFor ("installationFinished", ++reports, grand.get(), 30000));
        EXPECT_TRUE (queue->getRunningScripts().empty());

        const auto child = c.leavesChild ? numberIn (childFile) : 0;

        if (c.leavesChild)
        {
            ASSERT_GT (child, 0);
            EXPECT_TRUE (runs (child)) << "what the script left was ended";
        }

        EXPECT_EQ (volumeOf (101).isDirectory(), c.volumeUsedByChild) << "the volume's removal took no heed of its use";
        EXPECT_EQ (ScriptRecord::folder().getNumberOfChildFiles (juce::File::findFiles), c.neverEnds ? 1 : 0)
            << "a record outlived the script's end, or went before it";

        if (c.volumeUsedByChild && ! c.neverEnds)
        {
            ASSERT_TRUE (releaseFile().create().wasOk());
            EXPECT_TRUE (TestSupport::waitUntil ([&] { return copied.existsAsFile(); }, 20000))
                << "the volume went under the helper";
        }

        endLeftProcess (child);

        // A later start removes what is free now.
        DownloadAndInstallThread::removeImagesLeftBehind();
        EXPECT_FALSE (volumeOf (101).exists());
        ScriptRecord::readCarriedOver();
    }

    EXPECT_EQ (events.count ("installationFailed"), 0);
}
} // namespace
