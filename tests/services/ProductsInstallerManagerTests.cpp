#include "tests/services/InstallerTestFixture.h"

#include "services/ScriptRecord.h"
#include "services/SystemHelpers.h"
#include "services/platform/ProcessRunner.h"
#include "services/VEXO_SettingsProperties.h"
#include "tests/services/TestArchive.h"
#include "tests/support/JobFiles.h"
#include "tools/devbackend/InstallerImage.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Names = std::vector<std::string>;

class ProductsInstallerManagerTest : public InstallerTestFixture
{
protected:
    /** Serves "/stall/<name>": the first half of a body, then nothing until the backend stops. */
    void serveStallingDownloads()
    {
        backend.setPage ("/stall/",
                         [] (const DevBackend::Request&)
                         {
                             DevBackend::Reply reply { 200, std::string (256 * 1024, 'x'), "application/octet-stream" };
                             reply.chunked = true;
                             reply.stallMs = 60000;
                             return reply;
                         });

        backend.setEndpoint (
            "POST", "installer/download", DevBackend::Access::apiKeyAndToken,
            [this] (const DevBackend::Request& request)
            {
                const auto name = "P" + request.param ("product");
                return DevBackend::Reply { 200, linkReply ((backend.getBaseUrl() + "stall/" + name + ".dmg").c_str(),
                                                           (name + ".dmg").c_str(), name.c_str()) };
            });
    }

    /** Queues three products while every download stalls, and waits until the first two
        downloads run and the backend holds both. */
    void startTwoStalledDownloadsBeforeAThird (Product& first, Product& second, Product& third)
    {
        serveStallingDownloads();
        queueInOrder ({ &first, &second, &third });

        const auto held = [this] (const Product& product)
        { return requestsFor ("/stall/P" + std::to_string (product.id) + ".dmg").size() == 1; };

        ASSERT_TRUE (events.waitFor ("downloadStarted", 2));
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return held (first) && held (second); }));
    }

    /** Queues three products while every link request waits at the gate, and waits until the
        first two have asked for their links. */
    void startTwoJobsHeldAtTheirLinksBeforeAThird (Product& first, Product& second, Product& third)
    {
        holdLinkRequests();
        queueInOrder ({ &first, &second, &third });
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return linkRequestProducts().size() == 2; }));
    }

    void queueInOrder (std::initializer_list<Product*> products)
    {
        for (auto* product : products)
            queue->downloadAndInstallProduct (product, token());
    }

    /** The hidden partial images in the temporary downloads folder that hold at least that
        many bytes. */
    static int partialImagesHolding (juce::int64 bytes)
    {
        int count = 0;

        for (const auto& file : downloads().findChildFiles (juce::File::findFiles, false))
            count += file.getFileName().startsWithChar ('.') && file.getSize() >= bytes ? 1 : 0;

        return count;
    }

    /** The hidden partial images of the product's jobs in the temporary downloads folder. */
    static int partialImagesOf (int productId)
    {
        return downloads().getNumberOfChildFiles (juce::File::findFiles, "." + juce::String (productId) + "-*");
    }

    /** Files and folders in the temporary downloads folder, the mount root not counted. */
    static int filesInDownloads()
    {
        int count = 0;

        for (const auto& file : downloads().findChildFiles (juce::File::findFilesAndDirectories, false))
            count += file == DiskImage::mountRoot() ? 0 : 1;

        return count;
    }

    /** Keeps the product alive to the end of the test, so that no later product can take its
        address in the recorded events. */
    Product* keep (Product::Ptr product)
    {
        kept.push_back (product);
        return product.get();
    }

    std::vector<Product::Ptr> kept;
};

//==============================================================================
// A job that started at once could report on its own thread while the posted report of its
// joining the queue still waited for a busy message thread; a card hearing "started" (or a
// fast failure) first would then stay "Waiting..." for good.
TEST_F (ProductsInstallerManagerTest, NoEventOfAJobComesBeforeTheReportThatItJoinedTheQueue)
{
    const auto grand = demoProduct (101);
    queue->downloadAndInstallProduct (grand.get(), token());

    // The message thread is held here, as a busy one would be.
    EXPECT_FALSE (TestSupport::waitUntil ([&] { return events.count ("downloadStarted", grand.get()) > 0; }, 1000))
        << "the job started before its listeners heard that it joined the queue";

    ASSERT_TRUE (events.waitFor ("installationFinished", 1));
    const auto recorded = events.all();
    ASSERT_FALSE (recorded.empty());
    EXPECT_EQ (recorded.front().name, "downloadAddedToQueue");
}

//==============================================================================
TEST_F (ProductsInstallerManagerTest, DownloadsAndInstallsADemoProductThenUninstallsIt)
{
    const auto grand = demoProduct (101);
    queue->downloadAndInstallProduct (grand.get(), token());

    ASSERT_TRUE (events.waitFor ("installationFinished", 1));
    ASSERT_TRUE (events.waitFor ("downloadAddedToQueue", 1));

    EXPECT_EQ (events.sequence (grand.get()),
               (Names { "downloadStarted", "downloadFinished", "installationStarted", "installationFinished" }));
    EXPECT_EQ (queue->getActiveJobs(), 0);
    EXPECT_EQ (queue->getNumJobs(), 1);

    // Threads: the queue report is posted; the job's own thread reports the rest.
    EXPECT_TRUE (events.named ("downloadAddedToQueue").front().onMessageThread);

    const auto started = events.named ("downloadStarted").front();
    EXPECT_EQ (started.threadName, "Velmora Grand Download And Install Thread");
    EXPECT_FALSE (started.onMessageThread);

    const auto finished = events.named ("downloadFinished").front();
    EXPECT_TRUE (finished.success);
    EXPECT_EQ (finished.status, 200);
    EXPECT_EQ (finished.thread, started.thread);
    EXPECT_FALSE (finished.onMessageThread);

    for (const auto* name : { "downloadProgress", "installationStarted", "installationFinished" })
        for (const auto& event : events.named (name))
            EXPECT_EQ (event.thread, finished.thread) << name;

    ASSERT_GE (events.count ("downloadProgress"), 1);
    for (const auto& progress : events.named ("downloadProgress"))
    {
        EXPECT_GE (progress.ratio, 0.0f);
        EXPECT_LE (progress.ratio, 1.0f);
        EXPECT_EQ (progress.status, 200);
    }

    // The link request, as the backend got it.
    const auto links = requestsFor ("installer/download");
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].method, "POST");
    EXPECT_EQ (links[0].param ("product"), "101");
    EXPECT_EQ (links[0].param ("os"), "Mac OSX");
    EXPECT_EQ (links[0].param ("arch"), "64bit");
    EXPECT_EQ (links[0].header ("Authorization"), account().token);
    EXPECT_EQ (links[0].header ("Api-Key"), testKey);
    EXPECT_TRUE (TestSupport::readFile (api->getLogFile()).contains ("Request Download Link For Product: 101\r\n"));

    // What the installer left: the product folder with its uninstaller and the version file;
    // the image, downloaded under a name of the product's own, and its volume, mounted on a
    // folder of the product's own, are gone.
    const auto folder = productFolder (*grand);
    EXPECT_TRUE (SystemHelpers::uninstallerScript (folder).existsAsFile());
    const auto versionLines = juce::StringArray::fromLines (TestSupport::readFile (versionFile (*grand)));
    ASSERT_GE (versionLines.size(), 2);
    EXPECT_EQ (versionLines[0], "Velmora Grand");
    EXPECT_EQ (versionLines[1], "2.1.0-12");
    EXPECT_TRUE (JobFiles::allIn (downloads(), 101, "VLM-GRAND-2.1.0.dmg").isEmpty());
    EXPECT_EQ (filesInDownloads(), 0);
    EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    grand->installFolder = folder;
    queue->uninstallProduct (grand.get());
    ASSERT_TRUE (events.waitFor ("uninstallationFinished", 1));

    EXPECT_FALSE (folder.exists());
    EXPECT_FALSE (versionFile (*grand).exists());
    EXPECT_EQ (events.sequence (grand.get()),
               (Names { "downloadStarted", "downloadFinished", "installationStarted", "installationFinished",
                        "uninstallationStarted", "uninstallationFinished" }));

    for (const auto* name : { "uninstallationStarted", "uninstallationFinished" })
        EXPECT_EQ (events.named (name).front().threadName, "Velmora Grand Uninstallation Thread");
}

TEST_F (ProductsInstallerManagerTest, UninstallingAProductWithoutAnInstallFolderReportsBothEvents)
{
    const auto grand = demoProduct (101);
    ASSERT_EQ (grand->installFolder, juce::File());

    queue->uninstallProduct (grand.get());
    ASSERT_TRUE (events.waitFor ("uninstallationFinished", 1));

    EXPECT_EQ (events.sequence (grand.get()), (Names { "uninstallationStarted", "uninstallationFinished" }));
    EXPECT_FALSE (events.named ("uninstallationFinished").front().onMessageThread);
}

// An uninstaller that does not end: its job waits for it, names it as a running script and
// keeps its record, until the queue leaves it running; the script is not ended by that, and its
// record stays for a later start.
TEST_F (ProductsInstallerManagerTest, AnUninstallerLeftRunningKeepsItsRecordAndRunsOn)
{
    const auto grand = demoProduct (101);
    const auto folder = downloads().getSiblingFile ("left-uninstaller");
    const auto scriptId = folder.getChildFile ("script");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto uninstaller = SystemHelpers::uninstallerScript (folder);
    ASSERT_TRUE (uninstaller.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (uninstaller.replaceWithText (
        "#!/bin/sh\necho $$ > '" + scriptId.getFullPathName() + "'\nwhile :; do sleep 1; done\n", false, false, "\n"));
    ASSERT_TRUE (uninstaller.setExecutePermission (true));

    grand->installFolder = folder;
    queue->uninstallProduct (grand.get());
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! queue->getRunningScripts().empty(); }, 20000));

    const auto running = queue->getRunningScripts();
    EXPECT_EQ (running.front().productId, grand->id);
    EXPECT_EQ (running.front().productName, grand->name);
    EXPECT_EQ (queue->getJobsOf (grand->id), (ProductsInstallerManager::ProductJobs { 0, 0, 0, 1 }));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return TestSupport::readFile (scriptId).trim().getIntValue() > 0; }));
    const auto script = TestSupport::readFile (scriptId).trim().getIntValue();
    EXPECT_EQ (events.count ("uninstallationFinished"), 0) << "the job did not wait for its script";

    queue->leaveScriptsRunning();
    ASSERT_TRUE (events.waitFor ("uninstallationFinished", 1));
    EXPECT_TRUE (queue->getRunningScripts().empty());
    EXPECT_NE (ProcessRunner::startTimeOf (script), 0) << "the script left running was ended";

    const auto records = ScriptRecord::readCarriedOver();
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records.front().processId, script);
    EXPECT_EQ (records.front().kind, ScriptRecord::Kind::uninstall);
    EXPECT_EQ (records.front().productName, grand->name);

    // The test's own cleanup: the script is a child of this process.
    ::kill (script, SIGKILL);
    int status = 0;
    ::waitpid (script, &status, 0);
    EXPECT_TRUE (ScriptRecord::readCarriedOver().empty());
    folder.deleteRecursively();
}

//==============================================================================
TEST_F (ProductsInstallerManagerTest, TwoJobsStartAtOnceAndTheThirdWhenOneEnds)
{
    const auto first = demoProduct (101), second = demoProduct (102), third = demoProduct (201);
    ASSERT_NO_FATAL_FAILURE (startTwoJobsHeldAtTheirLinksBeforeAThird (*first, *second, *third));
    TestSupport::pumpFor (200);
    auto firstTwo = linkRequestProducts();
    std::sort (firstTwo.begin(), firstTwo.end());
    EXPECT_EQ (firstTwo, (std::vector<std::string> { "101", "102" }));
    EXPECT_EQ (queue->getActiveJobs(), 2);
    EXPECT_EQ (events.count ("downloadAddedToQueue"), 3);

    gate.release ("102");
    ASSERT_TRUE (events.waitFor ("downloadFinished", 1, second.get()));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return linkRequestProducts().size() == 3; }));
    EXPECT_EQ (linkRequestProducts().back(), "201");

    gate.releaseAll();
    ASSERT_TRUE (events.waitFor ("installationFinished", 3));
    EXPECT_EQ (queue->getActiveJobs(), 0);

    for (auto* product : { first.get(), second.get(), third.get() })
        EXPECT_TRUE (versionFile (*product).existsAsFile()) << product->name;
}

TEST_F (ProductsInstallerManagerTest, TheSameProductQueuedTwiceIsDownloadedOnce)
{
    holdLinkRequests();
    const auto grand = demoProduct (101);

    queue->downloadAndInstallProduct (grand.get(), token());
    queue->downloadAndInstallProduct (grand.get(), token());

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return linkRequestProducts().size() == 1; }));
    TestSupport::pumpFor (200);
    EXPECT_EQ (linkRequestProducts().size(), 1u) << "two jobs would write one image file";
    EXPECT_EQ (queue->getActiveJobs(), 1);

    gate.release ("101");
    ASSERT_TRUE (events.waitFor ("installationFinished", 1));
    TestSupport::pumpFor (200);

    EXPECT_EQ (linkRequestProducts().size(), 1u);
    EXPECT_EQ (events.count ("downloadAddedToQueue"), 2);
    EXPECT_EQ (events.count ("downloadStarted"), 1);
    EXPECT_EQ (events.count ("downloadFinished"), 1);
    EXPECT_EQ (queue->getNumJobs(), 2);
    EXPECT_EQ (queue->getActiveJobs(), 0);
}

TEST_F (ProductsInstallerManagerTest, AProductQueuedAgainAfterItsDownloadIsInstalledAgain)
{
    const auto grand = demoProduct (101);

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 1));

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 2));
    EXPECT_EQ (linkRequestProducts().size(), 2u);
    EXPECT_EQ (queue->getActiveJobs(), 0);
}

//==============================================================================
TEST_F (ProductsInstallerManagerTest, UnusableLinkRepliesAreInvalid)
{
    const auto image = DemoDownloads::imageUrl (*DemoCatalogue::findProduct (101), backend.getBaseUrl());

    struct Case
    {
        const char* what;
        DevBackend::Reply reply;
    };

    const Case cases[] {
        { "no executable", { 200, linkReply (image.c_str(), "Grand.dmg", nullptr) } },
        { "an empty executable", { 200, linkReply (image.c_str(), "Grand.dmg", "") } },
        { "no file name", { 200, linkReply (image.c_str(), nullptr, "Grand") } },
        { "no address", { 200, linkReply (nullptr, "Grand.dmg", "Grand") } },
        { "a refusal", { 200, DevBackend::envelope (0, {}, "<file>" + image + "</file>") } },
        { "an error text", { 200, DevBackend::envelope (1, "No such product", "<file>" + image + "</file>") } },
        { "a body that is not XML", { 200, "file=" + image, "text/plain" } },
        { "a server error", { 500, DevBackend::envelope (0, "Internal error") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        backend.overrideReply ("installer/download", c.reply);

        auto* product = keep (demoProduct (101));
        queue->downloadAndInstallProduct (product, token());
        ASSERT_TRUE (events.waitFor ("downloadInvalid", 1, product));

        EXPECT_EQ (events.sequence (product), (Names { "downloadInvalid" }));
        EXPECT_EQ (queue->getActiveJobs(), 0);
        queue->cancelAllJobs();
    }

    EXPECT_TRUE (requestsFor ("/downloads/products/VLM-GRAND-2.1.0.dmg").empty());
}

TEST_F (ProductsInstallerManagerTest, AnInvalidLinkFreesTheSlotForTheNextJob)
{
    const auto image = DemoDownloads::imageUrl (*DemoCatalogue::findProduct (101), backend.getBaseUrl());
    backend.overrideReply ("installer/download", { 200, linkReply (image.c_str(), "Grand.dmg", nullptr) });

    const auto first = demoProduct (101), second = demoProduct (102), third = demoProduct (201);
    queueInOrder ({ first.get(), second.get(), third.get() });

    for (auto* product : { first.get(), second.get(), third.get() })
        ASSERT_TRUE (events.waitFor ("downloadInvalid", 1, product)) << product->name;

    EXPECT_EQ (linkRequestProducts().size(), 3u);
    EXPECT_EQ (events.count ("downloadStarted"), 0);
    EXPECT_EQ (queue->getActiveJobs(), 0);
}

TEST_F (ProductsInstallerManagerTest, NamesThatWouldLeaveTheirFolderMakeTheLinkInvalid)
{
    const auto image = DemoDownloads::imageUrl (*DemoCatalogue::findProduct (101), backend.getBaseUrl());
    const auto outside = downloads().getSiblingFile ("outside");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    const auto outsidePath = outside.getChildFile ("abs.dmg").getFullPathName().toStdString();

    struct Case
    {
        std::string file, fileName, executable;
    };

    const Case cases[] {
        { image, "../escape.dmg", "Grand" },
        { image, "../outside/escape.dmg", "Grand" },
        { image, outsidePath, "Grand" },
        { image, "a/b.dmg", "Grand" },
        { image, "a\\b.dmg", "Grand" },
        { image, "..", "Grand" },
        { image, ".", "Grand" },
        { image, "..dmg", "Grand" },
        { image, "line\nbreak.dmg", "Grand" },
        { image, "Grand.dmg", ".." },
        { image, "Grand.dmg", "../outside" },
        { image, "Grand.dmg", "a/b" },
        { image, "Grand.dmg", outside.getFullPathName().toStdString() },
        { image, "Grand.dmg", "tab\there" },
        { "file://" + outsidePath, "Grand.dmg", "Grand" },
        { "ftp://127.0.0.1/Grand.dmg", "Grand.dmg", "Grand" },
        { "Grand.dmg", "Grand.dmg", "Grand" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("file " + c.file + ", filename " + c.fileName + ", executable " + c.executable);
        backend.overrideReply ("installer/download",
                               { 200, linkReply (c.file.c_str(), c.fileName.c_str(), c.executable.c_str()) });

        auto* product = keep (demoProduct (101));
        queue->downloadAndInstallProduct (product, token());
        ASSERT_TRUE (events.waitFor ("downloadInvalid", 1, product));
        EXPECT_EQ (events.sequence (product), (Names { "downloadInvalid" }));

        EXPECT_EQ (filesInDownloads(), 0);
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        queue->cancelAllJobs();
    }

    EXPECT_TRUE (requestsFor ("/downloads/products/VLM-GRAND-2.1.0.dmg").empty());
}

TEST_F (ProductsInstallerManagerTest, AnImageAnsweredWithAnErrorStatusIsInvalidAndFreesTheSlot)
{
    backend.setPage ("/broken/",
                     [] (const DevBackend::Request&) {
                         return DevBackend::Reply { 500, "<html>Internal error</html>", "text/html" };
                     });

    const std::pair<std::string, int> cases[] { { "downloads/products/missing.dmg", 404 },
                                                { "broken/Grand.dmg", 500 } };

    for (const auto& [path, status] : cases)
    {
        SCOPED_TRACE (path);
        backend.overrideReply ("installer/download",
                               { 200, linkReply ((backend.getBaseUrl() + path).c_str(), "Grand.dmg", "Grand") });

        // Every job gets the refused link; the third starts only in a slot a refusal freed.
        auto* product = keep (demoProduct (101));
        auto* first = keep (demoProduct (102));
        auto* second = keep (demoProduct (201));
        queue->downloadAndInstallProduct (first, token());
        queue->downloadAndInstallProduct (product, token());
        queue->downloadAndInstallProduct (second, token());

        for (auto* p : { product, first, second })
            ASSERT_TRUE (events.waitFor ("downloadInvalid", 1, p)) << p->name;

        TestSupport::pumpFor (100);

        EXPECT_EQ (events.sequence (product), (Names { "downloadInvalid" }));
        EXPECT_EQ (events.count ("downloadStarted"), 0);
        EXPECT_EQ (events.count ("downloadFinished"), 0);
        EXPECT_EQ (events.count ("installationStarted"), 0);
        EXPECT_EQ (queue->getActiveJobs(), 0);

        EXPECT_EQ (filesInDownloads(), 0) << "the error page is not kept as the image";
        EXPECT_FALSE (versionFile (*product).exists());
        queue->cancelAllJobs();
    }
}

TEST_F (ProductsInstallerManagerTest, ADownloadOfUnknownLengthReportsNoProgressBeyondZero)
{
    const auto* demo = DemoCatalogue::findProduct (101);
    const auto imageBytes = DemoDownloads::imageBytes (*demo);
    ASSERT_FALSE (imageBytes.empty());

    backend.setPage ("/chunked/",
                     [imageBytes] (const DevBackend::Request&)
                     {
                         DevBackend::Reply reply { 200, imageBytes, "application/octet-stream" };
                         reply.chunked = true;
                         return reply;
                     });
    backend.overrideReply ("installer/download",
                           { 200, linkReply ((backend.getBaseUrl() + "chunked/VLM-GRAND-2.1.0.dmg").c_str(),
                                             "VLM-GRAND-2.1.0.dmg", "Velmora Grand") });

    const auto grand = demoProduct (101);
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 1));

    EXPECT_TRUE (events.named ("downloadFinished").front().success);
    ASSERT_GE (events.count ("downloadProgress"), 1);

    for (const auto& progress : events.named ("downloadProgress"))
        EXPECT_EQ (progress.ratio, 0.0f);

    EXPECT_TRUE (versionFile (*grand).existsAsFile());
}

TEST_F (ProductsInstallerManagerTest, AnImageServerThatFallsSilentEndsTheJobAndLeavesNoFile)
{
    struct Case
    {
        const char* what;
        DevBackend::Reply reply;
        Names sequence;
    };

    DevBackend::Reply neverAnswers { 200, "never sent", "application/octet-stream" };
    neverAnswers.delayMs = 120000;

    DevBackend::Reply stopsHalfWay { 200, std::string (256 * 1024, 'x'), "application/octet-stream" };
    stopsHalfWay.stallMs = 120000;

    const Case cases[] {
        { "no answer at all", neverAnswers, { "downloadInvalid" } },
        { "stops half-way", stopsHalfWay, { "downloadStarted", "downloadFinished" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        backend.setPage ("/silent/", [reply = c.reply] (const DevBackend::Request&) { return reply; });
        backend.overrideReply (
            "installer/download",
            { 200, linkReply ((backend.getBaseUrl() + "silent/Grand.dmg").c_str(), "Grand.dmg", "Grand") });

        auto* product = keep (demoProduct (101));
        queue->downloadAndInstallProduct (product, token());
        ASSERT_TRUE (events.waitFor (c.sequence.back(), 1, product, 30000));

        EXPECT_EQ (events.sequence (product), c.sequence);

        for (const auto& finished : events.named ("downloadFinished", product))
            EXPECT_FALSE (finished.success);

        EXPECT_EQ (queue->getActiveJobs(), 0);
        EXPECT_EQ (filesInDownloads(), 0);
        queue->cancelAllJobs();
    }
}

//==============================================================================
TEST_F (ProductsInstallerManagerTest, CancellingEndsRunningAndWaitingJobs)
{
    const auto first = demoProduct (101), second = demoProduct (102), third = demoProduct (201);
    ASSERT_NO_FATAL_FAILURE (startTwoStalledDownloadsBeforeAThird (*first, *second, *third));
    ASSERT_EQ (queue->getActiveJobs(), 2);

    const auto canceller = runOnOtherThread ([this] { queue->cancelAllJobs(); });

    const auto canceled = events.named ("downloadCanceled");
    ASSERT_EQ (canceled.size(), 3u);

    for (size_t i = 0; i < canceled.size(); ++i)
    {
        EXPECT_EQ (canceled[i].product, (std::vector<Product*> { first.get(), second.get(), third.get() }[i]));
        EXPECT_EQ (canceled[i].thread, canceller);
    }

    EXPECT_EQ (queue->getNumJobs(), 0);
    EXPECT_EQ (queue->getActiveJobs(), 0);

    TestSupport::pumpFor (100);
    auto linked = linkRequestProducts();
    std::sort (linked.begin(), linked.end());
    EXPECT_EQ (linked, (std::vector<std::string> { "101", "102" }));
    EXPECT_EQ (events.count ("downloadFinished"), 0);
    EXPECT_EQ (events.count ("installationStarted"), 0);
    EXPECT_EQ (events.count ("downloadInvalid"), 0);
}

TEST_F (ProductsInstallerManagerTest, AJobCancelledDuringItsLinkRequestDoesNotUncountAnother)
{
    const auto* tape = DemoCatalogue::findProduct (502);
    DevBackend::Reply slowLink { 200, linkReply (DemoDownloads::imageUrl (*tape, backend.getBaseUrl()).c_str(),
                                                 "QV-TAPE-2.3.1.dmg", tape->name.c_str()) };
    slowLink.delayMs = 1500;
    backend.overrideReply ("installer/download", slowLink);

    const auto cancelled = demoProduct (101), next = demoProduct (502);
    queue->downloadAndInstallProduct (cancelled.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return linkRequestProducts().size() == 1; }));

    // The next job is queued while the cancelling still waits for the first job's thread.
    events.onCanceled = [this, &cancelled, &next] (Product* product)
    {
        if (product == cancelled.get())
            queue->downloadAndInstallProduct (next.get(), token());
    };

    runOnOtherThread ([this] { queue->cancelAllJobs(); });
    events.onCanceled = nullptr;

    EXPECT_EQ (queue->getNumJobs(), 1);
    // The next job starts once its queue report is out, during the cancelling or just after.
    EXPECT_TRUE (TestSupport::pumpUntil ([this] { return queue->getActiveJobs() == 1; }))
        << "the job that runs is counted";

    ASSERT_TRUE (events.waitFor ("installationFinished", 1, next.get()));
    EXPECT_EQ (queue->getActiveJobs(), 0);
    EXPECT_EQ (events.sequence (cancelled.get()), (Names { "downloadCanceled" }));
}

// The first step of a quit that lets scripts end: downloads stop without a word, the waiting
// job never starts, and nothing new is taken; the jobs stay for the queue's end.
TEST_F (ProductsInstallerManagerTest, StoppingAllButScriptsEndsTheDownloadsAndTakesNoNewJob)
{
    const auto first = demoProduct (101), second = demoProduct (102), third = demoProduct (201);
    ASSERT_NO_FATAL_FAILURE (startTwoStalledDownloadsBeforeAThird (*first, *second, *third));

    queue->stopAllButScripts();
    EXPECT_TRUE (TestSupport::pumpUntil ([] { return partialImagesHolding (0) == 0; }))
        << "a stopped download left its partial image";

    const auto later = demoProduct (202), installed = demoProduct (301);
    queue->downloadAndInstallProduct (later.get(), token());
    queue->uninstallProduct (installed.get());
    EXPECT_EQ (queue->getNumJobs(), 3);
    EXPECT_TRUE (queue->getJobsOf (installed->id).isEmpty());

    auto linked = linkRequestProducts();
    std::sort (linked.begin(), linked.end());
    EXPECT_EQ (linked, (std::vector<std::string> { "101", "102" }));

    for (const auto* event : { "downloadFinished", "downloadCanceled", "installationStarted", "uninstallationStarted" })
        EXPECT_EQ (events.count (event), 0) << event;
}

TEST_F (ProductsInstallerManagerTest, DestroyingTheQueueStopsAStalledDownload)
{
    serveStallingDownloads();
    const auto grand = demoProduct (101);

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("downloadStarted", 1));

    queue->removeListener (&events);
    queue.reset();

    EXPECT_EQ (events.count ("downloadFinished"), 0);
}
} // namespace

namespace
{
using Jobs = ProductsInstallerManager::ProductJobs;

using CancelJobsOfTest = ProductsInstallerManagerTest;

TEST_F (CancelJobsOfTest, AWaitingJobEndsAtOnceAndTheActiveCountStays)
{
    const auto first = demoProduct (101), second = demoProduct (102), waiting = demoProduct (201),
               without = demoProduct (502);
    ASSERT_NO_FATAL_FAILURE (startTwoJobsHeldAtTheirLinksBeforeAThird (*first, *second, *waiting));
    EXPECT_EQ (queue->getJobsOf (first->id), (Jobs { 0, 1, 0 }));
    EXPECT_EQ (queue->getJobsOf (waiting->id), (Jobs { 1, 0, 0 }));
    EXPECT_TRUE (queue->getJobsOf (without->id).isEmpty());

    queue->cancelJobsOf (without->id);
    queue->cancelJobsOf (-1);
    EXPECT_EQ (events.count ("downloadCanceled"), 0) << "a product without a job changes nothing";

    queue->cancelJobsOf (waiting->id);

    const auto canceled = events.named ("downloadCanceled");
    ASSERT_EQ (canceled.size(), 1u) << "reported before cancelJobsOf returns";
    EXPECT_EQ (canceled[0].product, waiting.get());
    EXPECT_TRUE (canceled[0].onMessageThread);
    EXPECT_EQ (queue->getActiveJobs(), 2);
    EXPECT_EQ (queue->getNumJobs(), 3) << "cancelled jobs stay in the list";
    EXPECT_TRUE (queue->getJobsOf (waiting->id).isEmpty());

    queue->cancelJobsOf (waiting->id);
    EXPECT_EQ (events.count ("downloadCanceled"), 1) << "a cancelled job is not cancelled twice";

    gate.releaseAll();
    ASSERT_TRUE (events.waitFor ("installationFinished", 2));
    TestSupport::pumpFor (200);

    auto linked = linkRequestProducts();
    std::sort (linked.begin(), linked.end());
    EXPECT_EQ (linked, (std::vector<std::string> { "101", "102" }));
    EXPECT_EQ (events.sequence (waiting.get()), (Names { "downloadCanceled" }));
    EXPECT_EQ (queue->getActiveJobs(), 0);
    EXPECT_FALSE (versionFile (*waiting).exists());
}

TEST_F (CancelJobsOfTest, ARunningDownloadStopsAndTheWaitingJobStarts)
{
    const auto first = demoProduct (101), second = demoProduct (102), waiting = demoProduct (201);
    ASSERT_NO_FATAL_FAILURE (startTwoStalledDownloadsBeforeAThird (*first, *second, *waiting));
    ASSERT_EQ (queue->getJobsOf (waiting->id), (Jobs { 1, 0, 0 }));

    // Both bodies stand still at their half.
    ASSERT_TRUE (TestSupport::pumpUntil ([] { return partialImagesHolding (128 * 1024) == 2; }));

    queue->cancelJobsOf (first->id);
    const auto reportedBeforeTheCallReturned = events.count ("downloadCanceled") == 1;

    // Heard before the call returns, while the job's thread still stops: nobody waits for it.
    // But the progress report of the last bytes comes after they reached the file, and a
    // cancel that meets the job's thread telling it is that thread's to report, right after.
    ASSERT_TRUE (events.waitFor ("downloadCanceled", 1));
    const auto canceled = events.named ("downloadCanceled");
    ASSERT_EQ (canceled.size(), 1u);
    EXPECT_EQ (canceled.front().product, first.get());

    if (canceled.front().onMessageThread)
    {
        EXPECT_TRUE (reportedBeforeTheCallReturned) << "the cancel was not reported at once";
    }
    else
    {
        const auto reports = events.named ("downloadProgress", first.get());
        ASSERT_FALSE (reports.empty()) << "a cancel reported late without a report it followed";
        EXPECT_EQ (canceled.front().thread, reports.back().thread) << "a late cancel came from another thread";
    }

    EXPECT_TRUE (queue->getJobsOf (first->id).isEmpty());
    EXPECT_EQ (queue->getJobsOf (waiting->id), (Jobs { 0, 1, 0 })) << "the waiting job took the freed slot";
    EXPECT_EQ (queue->getActiveJobs(), 2);

    // Its own, which carries its product's identifier: the waiting job's may come first.
    EXPECT_TRUE (TestSupport::pumpUntil ([&first] { return partialImagesOf (first->id) == 0; }))
        << "the partial image is removed";

    ASSERT_TRUE (events.waitFor ("downloadStarted", 1, waiting.get()));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return requestsFor ("/stall/P201.dmg").size() == 1; }));

    TestSupport::pumpFor (200);
    EXPECT_EQ (events.sequence (first.get()), (Names { "downloadStarted", "downloadCanceled" }));
    EXPECT_EQ (events.sequence (second.get()), (Names { "downloadStarted" }));
    EXPECT_EQ (queue->getActiveJobs(), 2);
}

// The check that an image arrived whole may read all of it, which takes a while for a large
// one; the window's Cancel must not wait for that, nor for anything else on the job's thread,
// and the card must hear of it at once.
TEST_F (CancelJobsOfTest, CancelIsReportedAtOnceWhileTheJobsThreadChecksItsImage)
{
    ReplyGate check { std::chrono::seconds (5) };
    DownloadAndInstallThread::setImageCheckHookForTesting ([&check] { check.waitFor(); });
    const auto grand = demoProduct (101);

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([&check] { return check.getWaiting() == 1; }));

    queue->cancelJobsOf (grand->id);
    const auto stillChecking = check.getWaiting() == 1;
    const auto reportedAtOnce = events.named ("downloadCanceled");
    check.releaseAll();
    DownloadAndInstallThread::setImageCheckHookForTesting (nullptr);

    EXPECT_TRUE (stillChecking) << "Cancel waited for the job's thread";
    ASSERT_EQ (reportedAtOnce.size(), 1u) << "the cancel waited for the check to stop";
    EXPECT_TRUE (reportedAtOnce.front().onMessageThread);
    EXPECT_TRUE (queue->getJobsOf (grand->id).isEmpty());
    EXPECT_EQ (queue->getActiveJobs(), 0);

    // The job's thread winds down behind the cancel: it reports nothing more and removes the
    // image, after anything it could report.
    ASSERT_TRUE (
        TestSupport::pumpUntil ([] { return JobFiles::allIn (downloads(), 101, "VLM-GRAND-2.1.0.dmg").isEmpty(); }))
        << "the image is not removed";
    EXPECT_EQ (events.sequence (grand.get()), (Names { "downloadStarted", "downloadCanceled" }))
        << "the check stopped at the cancel: no end of the download, no installation";
    EXPECT_FALSE (versionFile (*grand).exists());
}

// The card of a product hears its events by product: a new job of the product is reported as
// queued once the cancel of the stopping one has been heard (at once), and runs at once too:
// the cancelled job's image and volume carry its own number, so the new one never waits for
// it to wind down. Neither leaves a file behind.
TEST_F (CancelJobsOfTest, AJobQueuedWhileACancelledOneOfItsProductStopsRunsAtOnce)
{
    ReplyGate check { std::chrono::seconds (20) };
    DownloadAndInstallThread::setImageCheckHookForTesting ([&check] { check.waitFor(); });
    const auto grand = demoProduct (101);

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([&check] { return check.getWaiting() == 1; }));
    DownloadAndInstallThread::setImageCheckHookForTesting (nullptr);

    queue->cancelJobsOf (grand->id);
    queue->downloadAndInstallProduct (grand.get(), token());
    const auto newJobAsked = TestSupport::pumpUntil ([this] { return linkRequestProducts().size() == 2; });
    const auto stillChecking = check.getWaiting() == 1;
    ASSERT_TRUE (newJobAsked) << "the new job waited for the cancelled one";
    EXPECT_TRUE (stillChecking);
    ASSERT_TRUE (events.waitFor ("installationFinished", 1, grand.get(), 30000));
    check.releaseAll();

    EXPECT_EQ (events.namesWithoutProgress(),
               (Names { "downloadAddedToQueue", "downloadStarted", "downloadCanceled", "downloadAddedToQueue",
                        "downloadStarted", "downloadFinished", "installationStarted", "installationFinished" }));
    EXPECT_TRUE (versionFile (*grand).existsAsFile());
    EXPECT_TRUE (TestSupport::pumpUntil ([] { return filesInDownloads() == 0; })) << "an image was left";
    EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

/** A listener of the queue that holds the job's thread in one of its events (on the job's
    thread) until the test lets it go: a report under way at the moment of a cancel. */
class ReportHeldOpen final : public ProductsInstallerManager::Listener
{
public:
    enum class At
    {
        start,        ///< downloadStarted
        successfulEnd ///< downloadFinished with success, before the installer
    };

    explicit ReportHeldOpen (At whereToHold)
        : where (whereToHold)
    {
    }

    void downloadInvalid (Product*) override {}
    void downloadStarted (Product*) override { holdIf (At::start); }
    void downloadFinished (Product*, bool success, int) override
    {
        if (success)
            holdIf (At::successfulEnd);
    }

    ReplyGate gate { std::chrono::seconds (10) };

private:
    void holdIf (At at)
    {
        if (at == where && ! held.exchange (true))
            gate.waitFor();
    }

    const At where;
    std::atomic<bool> held { false };
};

// A cancel that comes while the job's thread tells of an event is told right after that event,
// on that thread, never before it: otherwise a card would go back to INSTALL and then hear the
// download start. A new job of the product is reported as queued only after that cancel.
TEST_F (CancelJobsOfTest, ACancelDuringAReportOfTheJobFollowsThatReportAndTheNextJobFollowsTheCancel)
{
    ReportHeldOpen open (ReportHeldOpen::At::start);
    queue->addListener (&open); // called before the recorder
    const auto grand = demoProduct (101);

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([&open] { return open.gate.getWaiting() == 1; }));

    queue->cancelJobsOf (grand->id);
    EXPECT_EQ (events.count ("downloadCanceled"), 0) << "told while the start was still being told";
    EXPECT_EQ (queue->getActiveJobs(), 0);

    queue->downloadAndInstallProduct (grand.get(), token());
    TestSupport::flushMessageThread();
    EXPECT_EQ (events.count ("downloadAddedToQueue"), 1) << "the new job was told before the cancel";

    open.gate.releaseAll();
    ASSERT_TRUE (events.waitFor ("downloadCanceled", 1));
    const auto canceled = events.named ("downloadCanceled").front();
    EXPECT_FALSE (canceled.onMessageThread);
    EXPECT_EQ (canceled.thread, events.named ("downloadStarted").front().thread);

    ASSERT_TRUE (events.waitFor ("installationFinished", 1, grand.get(), 30000));
    queue->removeListener (&open);

    EXPECT_EQ (events.namesWithoutProgress(),
               (Names { "downloadAddedToQueue", "downloadStarted", "downloadCanceled", "downloadAddedToQueue",
                        "downloadStarted", "downloadFinished", "installationStarted", "installationFinished" }));
    EXPECT_TRUE (versionFile (*grand).existsAsFile());
}

// Between the end of a download and the start of its installer the card still offers CANCEL:
// a cancel then keeps the installer from running.
TEST_F (CancelJobsOfTest, ACancelBeforeTheInstallerStartsKeepsItFromRunning)
{
    ReportHeldOpen open (ReportHeldOpen::At::successfulEnd);
    queue->addListener (&open);
    const auto grand = demoProduct (101);

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([&open] { return open.gate.getWaiting() == 1; }));
    EXPECT_EQ (queue->getJobsOf (grand->id), (Jobs { 0, 0, 1 }));

    queue->cancelJobsOf (grand->id);
    open.gate.releaseAll();

    ASSERT_TRUE (events.waitFor ("downloadCanceled", 1));
    ASSERT_TRUE (
        TestSupport::pumpUntil ([] { return JobFiles::allIn (downloads(), 101, "VLM-GRAND-2.1.0.dmg").isEmpty(); }))
        << "the image is not removed";
    queue->removeListener (&open);

    EXPECT_EQ (events.sequence (grand.get()), (Names { "downloadStarted", "downloadFinished", "downloadCanceled" }));
    EXPECT_FALSE (versionFile (*grand).exists());
    EXPECT_FALSE (productFolder (*grand).exists());
    EXPECT_TRUE (queue->getJobsOf (grand->id).isEmpty());
    EXPECT_EQ (queue->getActiveJobs(), 0);

    // The product installs when asked again.
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 1, grand.get(), 30000));
    EXPECT_TRUE (versionFile (*grand).existsAsFile());
}

TEST_F (CancelJobsOfTest, AJobAskingForItsLinkIsCountedOutAndNeverDownloads)
{
    const auto first = demoProduct (101), second = demoProduct (102), waiting = demoProduct (201);
    ASSERT_NO_FATAL_FAILURE (startTwoJobsHeldAtTheirLinksBeforeAThird (*first, *second, *waiting));

    queue->cancelJobsOf (first->id);
    EXPECT_EQ (queue->getActiveJobs(), 2) << "the first is counted out, the waiting one in";
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return linkRequestProducts().size() == 3; }));

    gate.releaseAll();
    ASSERT_TRUE (events.waitFor ("installationFinished", 2));
    TestSupport::pumpFor (200);

    EXPECT_EQ (events.sequence (first.get()), (Names { "downloadCanceled" }));
    EXPECT_TRUE (requestsFor ("/downloads/products/VLM-GRAND-2.1.0.dmg").empty());
    EXPECT_FALSE (versionFile (*first).exists());
    EXPECT_TRUE (versionFile (*waiting).existsAsFile());
    EXPECT_EQ (queue->getActiveJobs(), 0);
}
} // namespace

namespace
{
using EndedJobsTest = ProductsInstallerManagerTest;

/** Entries of a folder of /proc/self: open descriptors or the process's threads. */
int entriesOf (const char* folder)
{
    return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

/** Serves "/cut/<name>": half of a body of announced length, then the connection closes. */
void serveCutDownloads (DevBackend& backend, const std::function<std::string (const std::string&)>& linkReplyFor)
{
    backend.setPage ("/cut/",
                     [] (const DevBackend::Request&)
                     {
                         DevBackend::Reply reply { 200, std::string (256 * 1024, 'x'), "application/octet-stream" };
                         reply.cutAfterHalf = true;
                         return reply;
                     });

    backend.setEndpoint (
        "POST", "installer/download", DevBackend::Access::apiKeyAndToken,
        [&backend, linkReplyFor] (const DevBackend::Request& request)
        {
            const auto name = "P" + request.param ("product");
            return DevBackend::Reply { 200, linkReplyFor (backend.getBaseUrl() + "cut/" + name + ".dmg") };
        });
}

TEST_F (EndedJobsTest, JobsHoldNoDescriptorsOrThreadsOnceTheyEnd)
{
    const auto grand = demoProduct (101);

    // One job first: what the first download sets up for good is not counted.
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 1));

    const auto settled = [] (int fds, int threads) {
        return [fds, threads]
        { return entriesOf ("/proc/self/fd") <= fds && entriesOf ("/proc/self/task") <= threads; };
    };

    TestSupport::pumpUntil (settled (0, 0), 500); // lets the first job's thread go
    const auto fdsBefore = entriesOf ("/proc/self/fd");
    const auto threadsBefore = entriesOf ("/proc/self/task");

    constexpr int jobCount = 12;

    for (int i = 2; i <= jobCount + 1; ++i)
    {
        queue->downloadAndInstallProduct (grand.get(), token());
        ASSERT_TRUE (events.waitFor ("installationFinished", i, nullptr, 30000)) << i;
    }

    // A few may still be on their way out; none stays.
    constexpr int slack = 3;
    const auto released = TestSupport::pumpUntil (settled (fdsBefore + slack, threadsBefore + slack), 10000);

    std::cout << "after " << jobCount << " jobs: descriptors " << fdsBefore << " -> " << entriesOf ("/proc/self/fd")
              << ", threads " << threadsBefore << " -> " << entriesOf ("/proc/self/task") << std::endl;
    EXPECT_TRUE (released) << "descriptors " << fdsBefore << " -> " << entriesOf ("/proc/self/fd") << ", threads "
                           << threadsBefore << " -> " << entriesOf ("/proc/self/task") << " after " << jobCount
                           << " jobs";
    EXPECT_EQ (queue->getNumJobs(), jobCount + 1);
    EXPECT_EQ (queue->getActiveJobs(), 0);
}

TEST_F (EndedJobsTest, CancelOfAJobWhoseDownloadFailedReportsCanceledOnceAndCountsNothingTwice)
{
    serveCutDownloads (backend,
                       [] (const std::string& address) { return linkReply (address.c_str(), "P101.dmg", "P101"); });

    const auto grand = demoProduct (101);
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("downloadFinished", 1, grand.get(), 30000));
    EXPECT_FALSE (events.named ("downloadFinished").front().success);
    ASSERT_EQ (queue->getActiveJobs(), 0);
    EXPECT_FALSE (downloads().getChildFile ("101-P101.dmg").exists()) << "the partial image is removed";

    queue->cancelJobsOf (grand->id);
    EXPECT_EQ (queue->getActiveJobs(), 0) << "the ended download is not counted out again";

    // Here or on the job's thread, as it may still be ending.
    ASSERT_TRUE (events.waitFor ("downloadCanceled", 1));
    EXPECT_EQ (events.sequence (grand.get()), (Names { "downloadStarted", "downloadFinished", "downloadCanceled" }));

    queue->cancelJobsOf (grand->id);
    EXPECT_EQ (events.count ("downloadCanceled"), 1) << "a cancelled job is not cancelled twice";

    // The product can be queued again, and the new job is counted and runs.
    backend.setEndpoint ("POST", "installer/download", DevBackend::Access::apiKeyAndToken,
                         [this] (const DevBackend::Request& request)
                         { return DemoDownloads::downloadLink (request, backend.getBaseUrl()); });
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 1, grand.get(), 30000));
    EXPECT_EQ (queue->getActiveJobs(), 0);
    EXPECT_TRUE (versionFile (*grand).existsAsFile());

    // The earlier failed job is not reported again when a later one of the product is cancelled.
    queue->cancelJobsOf (grand->id);
    EXPECT_EQ (events.count ("downloadCanceled"), 1);
}

TEST_F (EndedJobsTest, AnInstallationThatFailsIsReportedBeforeItsEnd)
{
    // A file stands where the installation folder would be made: no installer can write there,
    // whoever runs it.
    const auto blocker = applicationsFolder().getSiblingFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    settings->pathsTree.getChildWithName (VEXO_SettingsProperties::applicationPath)
        .setProperty (VEXO_SettingsProperties::value, blocker.getChildFile ("Applications").getFullPathName(), nullptr);
    settings->save();

    const auto grand = demoProduct (101);
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 1, grand.get(), 30000));

    EXPECT_EQ (events.sequence (grand.get()), (Names { "downloadStarted", "downloadFinished", "installationStarted",
                                                       "installationFailed", "installationFinished" }));
    EXPECT_EQ (events.named ("installationFailed").front().thread,
               events.named ("installationFinished").front().thread);
    EXPECT_FALSE (versionFile (*grand).exists());
    EXPECT_EQ (queue->getActiveJobs(), 0);

    // With a folder that can be written, the same product installs and reports no failure.
    blocker.deleteFile();
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 2, grand.get(), 30000));
    EXPECT_EQ (events.count ("installationFailed"), 1);
    EXPECT_TRUE (versionFile (*grand).existsAsFile());
    blocker.deleteRecursively();
}
} // namespace

namespace
{
/** Products whose images the backend serves under one file name and one volume name,
    whatever the product: "/same/<id>/Shared.dmg", mounting as "Shared". Each image's installer
    notes its run in a log beside the local store. */
class SharedImageNamesTest : public ProductsInstallerManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (ProductsInstallerManagerTest::SetUp());
        markers.deleteRecursively();
        ASSERT_TRUE (markers.createDirectory().wasOk());

        backend.setEndpoint ("POST", "installer/download", DevBackend::Access::apiKeyAndToken,
                             [this] (const DevBackend::Request& request)
                             {
                                 const auto address =
                                     backend.getBaseUrl() + "same/" + request.param ("product") + "/Shared.dmg";
                                 return DevBackend::Reply { 200, linkReply (address.c_str(), "Shared.dmg", "Shared") };
                             });
    }

    void TearDown() override
    {
        ProductsInstallerManagerTest::TearDown();
        markers.deleteRecursively();
    }

    /** An image whose installer runs this shell text after noting its letter in the log. */
    std::string imageWithInstaller (const std::string& letter, const std::string& then = {}) const
    {
        const auto script = "#!/bin/sh\nprintf '%s\\n' " + letter + " >> " +
                            quoted (markers.getChildFile ("runs.log")) + "\n" + then + "\n";
        const auto file = markers.getChildFile ("image-" + letter + ".tar");
        EXPECT_TRUE (TestArchive()
                         .file ("Shared.app/Contents/MacOS/installbuilder.sh", script, 0755)
                         .file ("Shared.app/Contents/MacOS/payload", letter)
                         .writeTo (file));
        return readBytes (file);
    }

    /** Serves the images by product id; the body of an image with a hold waits at its half
        until the hold says yes. */
    void serveImages (std::map<std::string, std::string> images,
                      std::map<std::string, std::function<bool()>> holds = {})
    {
        backend.setPage ("/same/",
                         [images, holds] (const DevBackend::Request& request)
                         {
                             const auto id = juce::String (request.endpoint)
                                                 .fromFirstOccurrenceOf ("/same/", false, false)
                                                 .upToFirstOccurrenceOf ("/", false, false)
                                                 .toStdString();
                             const auto image = images.find (id);

                             if (image == images.end())
                                 return DevBackend::Reply { 404, "no such image", "text/plain" };

                             DevBackend::Reply reply { 200, image->second, "application/octet-stream" };

                             if (const auto hold = holds.find (id); hold != holds.end())
                                 reply.stallUntil = hold->second;

                             return reply;
                         });
    }

    juce::StringArray runs() const
    {
        auto lines = juce::StringArray::fromLines (TestSupport::readFile (markers.getChildFile ("runs.log")).trim());
        lines.sort (false);
        return lines;
    }

    static std::string quoted (const juce::File& file)
    {
        return InstallerImage::shellQuoted (file.getFullPathName()).toStdString();
    }

    static std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    juce::File markers = downloads().getSiblingFile ("shared-names-markers");
};

/** Holds a product's installation, on its job's thread, until another product's download has
    ended, and notes whether that end let it go: at the latest after `limitMs` it goes on
    alone, so that a run which never gets there fails rather than hangs. */
class InstallationHold final : public ProductsInstallerManager::Listener
{
public:
    InstallationHold (Product& heldProduct, int limitMs)
        : held (heldProduct),
          limit (limitMs)
    {
    }

    void downloadInvalid (Product*) override {}

    void downloadFinished (Product* p, bool, int) override { (p == &held ? heldDownloaded : otherDownloaded) = true; }

    void installationStarted (Product* p) override
    {
        if (p == &held)
            releasedByOtherDownload = TestSupport::waitUntil ([this] { return otherDownloaded.load(); }, limit);
    }

    std::atomic<bool> heldDownloaded { false }, otherDownloaded { false }, releasedByOtherDownload { false };

private:
    Product& held;
    const int limit;
};

// A's image arrives first and its installation waits until B's image has arrived too: were
// both written to one file, A's installer would be B's.
TEST_F (SharedImageNamesTest, TwoProductsWhoseImagesShareAFileNameEachRunTheirOwnInstallerOnce)
{
    // Both waits end on an event and take well under a second; their limits only keep a broken
    // run from hanging, the hold's within the test's.
    constexpr int waitLimitMs = 60000;
    const auto a = demoProduct (101), b = demoProduct (102);
    InstallationHold hold (*a, waitLimitMs / 2);
    queue->addListener (&hold);

    serveImages ({ { "101", imageWithInstaller ("A") }, { "102", imageWithInstaller ("B") } },
                 { { "102", [&hold] { return hold.heldDownloaded.load(); } } });
    queueInOrder ({ a.get(), b.get() });

    ASSERT_TRUE (events.waitFor ("installationFinished", 2, nullptr, waitLimitMs));
    queue->removeListener (&hold);

    EXPECT_TRUE (hold.releasedByOtherDownload) << "A's installer ran before B's image had arrived";
    EXPECT_EQ (runs(), (juce::StringArray { "A", "B" }));
    EXPECT_EQ (events.count ("installationFailed"), 0);

    for (const auto* product : { a.get(), b.get() })
        EXPECT_EQ (events.sequence (product),
                   (Names { "downloadStarted", "downloadFinished", "installationStarted", "installationFinished" }))
            << product->name;

    // Each image was downloaded under a name of its own, which the other's end left alone;
    // neither image nor volume is left.
    EXPECT_EQ (downloads().findChildFiles (juce::File::findFiles, false, "*Shared.dmg").size(), 0);
    EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A's installer runs until B's has run; B's image may come only once A's installer runs. Were
// both mounted on one folder, B's attach would remove A's files under its running installer.
TEST_F (SharedImageNamesTest, TwoProductsWhoseImagesShareAVolumeNameInstallAtOnceWithoutTouchingEachOther)
{
    const auto started = markers.getChildFile ("A-started"), bRan = markers.getChildFile ("B-ran");
    const auto waitForB = ": > " + quoted (started) + "\ni=0\nwhile [ ! -e " + quoted (bRan) +
                          " ] && [ $i -lt 400 ]; do sleep 0.025; i=$((i+1)); done\n"
                          "[ -f \"$(dirname \"$0\")/payload\" ] || exit 1";

    serveImages (
        { { "101", imageWithInstaller ("A", waitForB) }, { "102", imageWithInstaller ("B", ": > " + quoted (bRan)) } },
        { { "102", [started] { return started.exists(); } } });

    const auto a = demoProduct (101), b = demoProduct (102);
    queueInOrder ({ a.get(), b.get() });

    ASSERT_TRUE (events.waitFor ("installationFinished", 2, nullptr, 30000));

    EXPECT_EQ (runs(), (juce::StringArray { "A", "B" }));
    EXPECT_EQ (events.count ("installationFailed"), 0) << "an installer lost its files while it ran";
    EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A name starting with "~" is a name like any other: the installer is looked for inside the
// image's volume only, never in the working folder (nor in a home folder).
TEST_F (ProductsInstallerManagerTest, AnImageNamedWithATildeRunsTheInstallerInsideItsOwnVolume)
{
    const auto* demo = DemoCatalogue::findProduct (101);
    auto details = DemoDownloads::imageDetails (*demo);
    details.imageFileName = "~x.dmg";
    details.volumeName = "X";

    juce::MemoryOutputStream image;
    ASSERT_TRUE (InstallerImage::write (details, image).wasOk());
    const auto bytes =
        std::make_shared<const std::string> (static_cast<const char*> (image.getData()), image.getDataSize());

    backend.setPage ("/tilde/",
                     [bytes] (const DevBackend::Request&)
                     {
                         DevBackend::Reply reply { 200, {}, "application/octet-stream" };
                         reply.sharedBody = bytes;
                         return reply;
                     });
    backend.overrideReply ("installer/download",
                           { 200, linkReply ((backend.getBaseUrl() + "tilde/x.dmg").c_str(), "~x.dmg", "X") });

    // A script planted where "~x.app" would be found relative to the working folder.
    const auto working = downloads().getSiblingFile ("working-folder");
    const juce::File planted (working.getFullPathName() + "/~x.app/Contents/MacOS/installbuilder.sh");
    const auto plantedRan = working.getChildFile ("planted-ran");
    ASSERT_TRUE (planted.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (planted.replaceWithText ("#!/bin/sh\n: > " +
                                          InstallerImage::shellQuoted (plantedRan.getFullPathName()) + "\n"));
    ASSERT_TRUE (planted.setExecutePermission (true));

    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (working.setAsCurrentWorkingDirectory());

    const auto grand = demoProduct (101);
    queue->downloadAndInstallProduct (grand.get(), token());
    const auto ended = events.waitFor ("installationFinished", 1, grand.get(), 30000);
    previous.setAsCurrentWorkingDirectory();
    ASSERT_TRUE (ended);

    EXPECT_FALSE (plantedRan.exists()) << "the planted script ran";
    EXPECT_EQ (events.count ("installationFailed"), 0);
    EXPECT_TRUE (versionFile (*grand).existsAsFile());
    working.deleteRecursively();
}

//==============================================================================
// Each download that ends without an image says why, just before its end.
TEST_F (ProductsInstallerManagerTest, AFailedDownloadTellsItsCauseJustBeforeItsEnd)
{
    DevBackend::Reply neverAnswers { 200, "never sent", "application/octet-stream" };
    neverAnswers.delayMs = 120000;

    DevBackend::Reply stalls { 200, std::string (256 * 1024, 'x'), "application/octet-stream" };
    stalls.stallMs = 120000;

    DevBackend::Reply cut { 200, std::string (256 * 1024, 'x'), "application/octet-stream" };
    cut.cutAfterHalf = true;

    DevBackend::Reply whole { 200, std::string (256 * 1024, 'x'), "application/octet-stream" };

    const auto blockDownloads = []
    {
        // A file stands where the downloads folder would be: nothing can be written there,
        // whoever runs the program.
        downloads().deleteRecursively();
        return downloads().replaceWithText ("in the way");
    };

    struct Case
    {
        const char* what;
        std::string path;
        DevBackend::Reply image;
        std::function<bool()> arrange;
        DownloadFailureCause cause;
        std::string end;
    };

    const Case cases[] {
        { "an image answered with 404",
          "missing",
          { 404, "not here", "text/plain" },
          {},
          DownloadFailureCause::invalidLink,
          "downloadInvalid" },
        { "no answer to the image's request",
          "silent",
          neverAnswers,
          {},
          DownloadFailureCause::timedOut,
          "downloadInvalid" },
        { "a body that stops coming", "stalls", stalls, {}, DownloadFailureCause::timedOut, "downloadFinished" },
        { "a body shorter than announced", "cut", cut, {}, DownloadFailureCause::cutShort, "downloadFinished" },
        { "a downloads folder that cannot be written", "whole", whole, blockDownloads,
          DownloadFailureCause::writeFailed, "downloadFinished" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        backend.setPage ("/" + c.path + "/", [reply = c.image] (const DevBackend::Request&) { return reply; });
        backend.overrideReply (
            "installer/download",
            { 200, linkReply ((backend.getBaseUrl() + c.path + "/Grand.dmg").c_str(), "Grand.dmg", "Grand") });

        if (c.arrange)
        {
            ASSERT_TRUE (c.arrange());
        }

        auto* product = keep (demoProduct (101));
        queue->downloadAndInstallProduct (product, token());
        ASSERT_TRUE (events.waitFor (c.end, 1, product, 30000));

        const auto withCauses = events.sequenceWithCauses (product);
        ASSERT_GE (withCauses.size(), 2u);
        EXPECT_EQ (withCauses.back(), c.end);
        EXPECT_EQ (withCauses[withCauses.size() - 2], "downloadFailed") << "the cause comes just before the end";
        EXPECT_EQ (events.causes (product), (std::vector<DownloadFailureCause> { c.cause }));
        EXPECT_EQ (events.named ("downloadFailed", product).front().thread,
                   events.named (c.end, product).front().thread);

        queue->cancelAllJobs();
        downloads().deleteFile();
        downloads().createDirectory();
    }

    EXPECT_EQ (events.count ("downloadStarted"), 3);
}

TEST_F (ProductsInstallerManagerTest, ASuccessfulDownloadTellsNoCause)
{
    const auto grand = demoProduct (101);
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (events.waitFor ("installationFinished", 1));

    EXPECT_TRUE (events.causes (grand.get()).empty());
}
} // namespace

// A catalogue refresh replaces the Product objects while their jobs run: the queue knows a
// product by its identifier, so the replacing object's job waits for the replaced one's, and
// each job holds its own product to its end.
TEST_F (CancelJobsOfTest, JobsAreKnownByTheirProductIdentifierAndHoldTheirProduct)
{
    holdLinkRequests();
    auto replaced = demoProduct (101);
    const auto current = demoProduct (101);

    queue->downloadAndInstallProduct (replaced.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return linkRequestProducts().size() == 1; }));
    replaced = nullptr; // let go of as a refresh does; the job still holds it

    queue->downloadAndInstallProduct (current.get(), token());
    TestSupport::flushMessageThread();
    EXPECT_EQ (queue->getJobsOf (101), (Jobs { 1, 1, 0 }));
    EXPECT_EQ (queue->getActiveJobs(), 1) << "a second job of the product started";

    queue->cancelJobsOf (101);
    EXPECT_TRUE (queue->getJobsOf (101).isEmpty());

    // Both report at once: the waiting job, and the one asking for its link, whose request
    // stops behind the cancel.
    ASSERT_TRUE (events.waitFor ("downloadCanceled", 2));
    const auto canceled = events.named ("downloadCanceled");
    ASSERT_EQ (canceled.size(), 2u);
    EXPECT_EQ (events.count ("downloadCanceled", current.get()), 1) << "the other is the replaced product's";

    for (const auto& event : canceled)
        EXPECT_EQ (event.product->name, "Velmora Grand") << "the job's product is still there";

    gate.releaseAll();
}

namespace
{
/** A cancel of a product's job at each stage, then at once a new job of the product. */
class NewJobAfterCancelTest : public ProductsInstallerManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (ProductsInstallerManagerTest::SetUp());

        // The product's image, whose first download (a job's that is cancelled) stops half-way
        // until the test ends, when held; every later one comes whole.
        const auto bytes =
            std::make_shared<const std::string> (DemoDownloads::imageBytes (*DemoCatalogue::findProduct (101)));
        backend.setPage ("/image/",
                         [this, bytes] (const DevBackend::Request&)
                         {
                             DevBackend::Reply reply { 200, {}, "application/octet-stream" };
                             reply.sharedBody = bytes;

                             if (holdFirstBody && ! firstBodyServed.exchange (true))
                                 reply.stallUntil = [this] { return bodiesReleased.load(); };

                             return reply;
                         });

        backend.setEndpoint (
            "POST", "installer/download", DevBackend::Access::apiKeyAndToken,
            [this] (const DevBackend::Request&)
            {
                if (++linksServed == linkToHold)
                    gate.waitFor ("held link");

                return DevBackend::Reply { 200, linkReply ((backend.getBaseUrl() + "image/VLM-GRAND-2.1.0.dmg").c_str(),
                                                           "VLM-GRAND-2.1.0.dmg", "Velmora Grand") };
            });
    }

    void TearDown() override
    {
        bodiesReleased = true;
        imageCheck.releaseAll();
        DownloadAndInstallThread::setImageCheckHookForTesting (nullptr);
        ProductsInstallerManagerTest::TearDown();
    }

    /** Holds the first job that checks its image there, until the test ends. */
    void holdTheFirstImageCheck()
    {
        DownloadAndInstallThread::setImageCheckHookForTesting (
            [this]
            {
                if (! firstCheckHeld.exchange (true))
                    imageCheck.waitFor();
            });
    }

    std::atomic<bool> holdFirstBody { false };
    std::atomic<int> linkToHold { 0 }, linksServed { 0 }; // 1: the first link request waits at the gate
    std::atomic<bool> firstBodyServed { false }, firstCheckHeld { false };
    std::atomic<bool> bodiesReleased { false };
    ReplyGate imageCheck { std::chrono::seconds (20) };
};

// The new job asks for its link while the cancelled one is still held where it was cancelled;
// once both have ended, neither has left an image or a volume behind.
TEST_F (NewJobAfterCancelTest, ACancelAtEachStageLetsANewJobOfTheProductAskForItsLinkAtOnce)
{
    struct Case
    {
        const char* stage;
        std::function<void()> arrange;
        std::function<bool()> reached;
        std::function<bool()> stillHeld; // the cancelled job, when the new one asks for its link (null: not seen)
        Names cancelledJobsEvents;
        std::function<void()> release; // lets the cancelled job go on (a gate released stays open)
    };

    const Case cases[] {
        { "asking for its link",
          [this] { linkToHold = 1; },
          [this] { return linkRequestProducts().size() == 1; },
          [this] { return gate.getWaiting() == 1; },
          { "downloadCanceled" },
          [this] { gate.releaseAll(); } },
        { "downloading",
          [this] { holdFirstBody = true; },
          [] { return partialImagesHolding (1) == 1; },
          nullptr,
          { "downloadStarted", "downloadCanceled" },
          [this] { bodiesReleased = true; } },
        { "checking its image",
          [this] { holdTheFirstImageCheck(); },
          [this] { return imageCheck.getWaiting() == 1; },
          [this] { return imageCheck.getWaiting() == 1; },
          { "downloadStarted", "downloadCanceled" },
          [this] { imageCheck.releaseAll(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stage);
        backend.clearRequests();
        c.arrange();

        auto* product = keep (demoProduct (101));
        queue->downloadAndInstallProduct (product, token());
        ASSERT_TRUE (TestSupport::pumpUntil (c.reached, 20000));

        queue->cancelJobsOf (product->id);
        ASSERT_EQ (events.count ("downloadCanceled", product), 1) << "told at once";
        queue->downloadAndInstallProduct (product, token());

        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return linkRequestProducts().size() == 2; }))
            << "the new job waited for the cancelled one";
        if (c.stillHeld != nullptr)
        {
            EXPECT_TRUE (c.stillHeld()) << "the cancelled job had ended before the new one asked";
        }

        ASSERT_TRUE (events.waitFor ("installationFinished", 1, product, 30000));
        c.release();

        auto expected = c.cancelledJobsEvents;

        for (const auto* name :
             { "downloadStarted", "downloadFinished", "installationStarted", "installationFinished" })
            expected.push_back (name);

        EXPECT_EQ (events.sequence (product), expected);
        EXPECT_TRUE (TestSupport::pumpUntil ([] { return filesInDownloads() == 0; }, 20000))
            << "left: " << downloads().findChildFiles (juce::File::findFilesAndDirectories, false).size();
        EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_TRUE (TestSupport::pumpUntil ([this] { return ! queue->hasUnfinishedJobs(); }));

        queue->cancelAllJobs();
        DownloadAndInstallThread::setImageCheckHookForTesting (nullptr);
        holdFirstBody = firstBodyServed = firstCheckHeld = bodiesReleased = false;
        linkToHold = linksServed = 0;
        events.clear();
    }
}
} // namespace

namespace
{
// The cancelled job goes on behind the new one, held in its image check: when it gets past
// the check, it tells nothing, and the queue's count and the new job's state stay as they were.
TEST_F (NewJobAfterCancelTest, TheCancelledJobGoingOnAfterTheNewOneStartedChangesNothing)
{
    holdTheFirstImageCheck();
    linkToHold = 2; // the new job's
    const auto grand = demoProduct (101);

    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return imageCheck.getWaiting() == 1; }));
    queue->cancelJobsOf (grand->id);
    queue->downloadAndInstallProduct (grand.get(), token());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return gate.getWaiting() == 1; }));

    const auto before = events.all().size();
    const auto oldImage = JobFiles::allIn (downloads(), grand->id, "VLM-GRAND-2.1.0.dmg");
    ASSERT_EQ (oldImage.size(), 1);
    imageCheck.releaseAll();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! oldImage.getFirst().exists(); }))
        << "the cancelled job did not get past its check";

    TestSupport::flushMessageThread();
    EXPECT_EQ (events.all().size(), before) << "the cancelled job told something";
    EXPECT_EQ (queue->getJobsOf (grand->id), (Jobs { 0, 1, 0 }));
    EXPECT_EQ (queue->getActiveJobs(), 1);

    gate.releaseAll();
    ASSERT_TRUE (events.waitFor ("installationFinished", 1, grand.get(), 30000));
    EXPECT_EQ (events.sequence (grand.get()),
               (Names { "downloadStarted", "downloadCanceled", "downloadStarted", "downloadFinished",
                        "installationStarted", "installationFinished" }));
    EXPECT_TRUE (versionFile (*grand).existsAsFile());
    EXPECT_TRUE (TestSupport::pumpUntil ([] { return filesInDownloads() == 0; }));
}
} // namespace

namespace
{
/** A process of the test's own standing in for a script an earlier run left: it runs until the
    test ends it (by its id) or goes. */
class StandInScript final
{
public:
    StandInScript()
        : id (fork())
    {
        if (id == 0)
        {
            execl ("/bin/sleep", "sleep", "600", (char*) nullptr);
            _exit (127);
        }
    }

    ~StandInScript() { end(); }

    void end()
    {
        if (id <= 0)
            return;

        ::kill (id, SIGKILL);
        int status = 0;
        ::waitpid (id, &status, 0);
        id = 0;
    }

    pid_t id;
};

// A script of an earlier run that still runs keeps its product installing or uninstalling, and
// holds back a new job of the product, until it ends; then its product is free and its job goes
// on. Records of scripts that ended, of an id another process has taken since, and files that
// are no records are dropped.
TEST_F (ProductsInstallerManagerTest, AScriptOfAnEarlierRunKeepsItsProductBusyUntilItEnds)
{
    const auto installing = demoProduct (101), uninstalling = demoProduct (102), ended = demoProduct (201),
               reused = demoProduct (502);

    StandInScript installer, uninstaller, gone, other;
    ASSERT_GT (installer.id, 0);
    ASSERT_GT (uninstaller.id, 0);
    ASSERT_GT (gone.id, 0);
    ASSERT_GT (other.id, 0);
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return ProcessRunner::startTimeOf (other.id) != 0; }));

    using Kind = ScriptRecord::Kind;
    const auto installRecord = ScriptRecord::write (installing->id, installing->name, Kind::install, installer.id);
    ASSERT_TRUE (installRecord.existsAsFile());
    ASSERT_TRUE (
        ScriptRecord::write (uninstalling->id, uninstalling->name, Kind::uninstall, uninstaller.id).existsAsFile());
    const auto goneRecord = ScriptRecord::write (ended->id, ended->name, Kind::install, gone.id);
    gone.end();

    // The same id with another start time: the process the record named has ended, and another
    // got its number.
    const auto reusedRecord = ScriptRecord::write (reused->id, reused->name, Kind::install, other.id);
    const auto startTime = juce::String (ProcessRunner::startTimeOf (other.id));
    ASSERT_TRUE (reusedRecord.replaceWithText (
        reusedRecord.loadFileAsString().replace ("\n" + startTime + "\n", "\n" + startTime + "1\n"), false, false,
        "\n"));

    const auto junk = ScriptRecord::folder().getChildFile ("9-9.script");
    ASSERT_TRUE (junk.replaceWithText (juce::String::repeatedString ("install\n", 1000)));

    // A start of the program: the queue is made anew.
    queue->removeListener (&events);
    queue = std::make_unique<ProductsInstallerManager> (*api);
    queue->addListener (&events);

    using Jobs = ProductsInstallerManager::ProductJobs;
    EXPECT_EQ (queue->getJobsOf (installing->id), (Jobs { 0, 0, 1, 0 }));
    EXPECT_EQ (queue->getJobsOf (uninstalling->id), (Jobs { 0, 0, 0, 1 }));
    EXPECT_EQ (queue->getJobsOf (ended->id), Jobs {});
    EXPECT_EQ (queue->getJobsOf (reused->id), Jobs {});
    EXPECT_TRUE (queue->hasUnfinishedJobs());
    EXPECT_TRUE (queue->getRunningScripts().empty()) << "a script of an earlier run is no child to wait for";

    for (const auto& dropped : { goneRecord, reusedRecord, junk })
        EXPECT_FALSE (dropped.exists()) << dropped.getFileName();

    // A new job of the installing product waits for the earlier script; the queue is otherwise
    // free, so another product's job starts.
    queue->downloadAndInstallProduct (installing.get(), token());
    queue->downloadAndInstallProduct (ended.get(), token());
    ASSERT_TRUE (events.waitFor ("downloadStarted", 1, ended.get()));
    TestSupport::flushMessageThread();
    EXPECT_EQ (queue->getJobsOf (installing->id), (Jobs { 1, 0, 1, 0 }));
    EXPECT_EQ (events.count ("downloadStarted", installing.get()), 0)
        << "a second installer was begun beside the first";

    installer.end();
    ASSERT_TRUE (events.waitFor ("installationFinished", 1, nullptr, 20000));
    ASSERT_TRUE (events.waitFor ("downloadStarted", 1, installing.get()));
    EXPECT_FALSE (installRecord.exists());
    EXPECT_EQ (queue->getJobsOf (uninstalling->id), (Jobs { 0, 0, 0, 1 }));

    const auto uninstallRecord = ScriptRecord::folder().getChildFile (juce::String (uninstalling->id) + "-" +
                                                                      juce::String (uninstaller.id) + ".script");
    EXPECT_TRUE (uninstallRecord.existsAsFile());
    uninstaller.end();
    ASSERT_TRUE (events.waitFor ("uninstallationFinished", 1, nullptr, 20000));
    EXPECT_EQ (queue->getJobsOf (uninstalling->id), Jobs {});
    EXPECT_FALSE (uninstallRecord.exists());
}
} // namespace
