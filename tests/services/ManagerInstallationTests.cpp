// Manager's installation operations: "Install All" and its counts, the installation queue's
// events, the connection probe during downloads and the status check after each job.

#include "tests/support/ManagerTestFixture.h"
#include "tests/support/ReplyGate.h"

#include "services/ProductStatus.h"
#include "services/SafeXml.h"
#include "services/VEXO_SettingsProperties.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"

#include <atomic>
#include <mutex>

namespace
{
/** Every installation-queue event as "event:CODE", from whichever thread it comes. */
class InstallerEventLog final : public ProductsInstallerManager::Listener
{
public:
    // Each override logs its queue event under a short label; downloadFinished picks "finished" or
    // "failed" from its success flag and ignores the third argument.
    void downloadAddedToQueue (Product* p) override { add ("queued", p); }
    void downloadInvalid (Product* p) override { add ("invalid", p); }
    void downloadCanceled (Product* p) override { add ("canceled", p); }
    void downloadStarted (Product* p) override { add ("started", p); }
    void downloadFinished (Product* p, bool success, int) override { add (success ? "finished" : "failed", p); }
    void installationFinished (Product* p) override { add ("installed", p); }
    void uninstallationFinished (Product* p) override { add ("uninstalled", p); }

    // Returns a copy taken under the lock, so callers can iterate while installer threads keep
    // adding events.
    juce::StringArray get() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return events;
    }

    // Matches whole entries only, so the argument must be the full "label:CODE" form.
    bool contains (const juce::String& event) const { return get().contains (event); }

    // Returns the codes of all matching entries in arrival order. For example, "queued:S1" with
    // prefix "queued" yields "S1".
    juce::StringArray withPrefix (const juce::String& prefix) const
    {
        juce::StringArray found;

        for (const auto& event : get())
            if (event.startsWith (prefix))
                found.add (event.fromFirstOccurrenceOf (":", false, false));

        return found;
    }

    // Takes the same lock as add, so a clear that races a late event from a worker thread cannot
    // corrupt the array.
    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.clear();
    }

private:
    // A null product is logged as "null" rather than dereferenced.
    void add (const juce::String& event, const Product* product)
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.add (event + ":" + (product != nullptr ? product->code : juce::String ("null")));
    }

    // Mutable so the const readers can lock it.
    mutable std::mutex lock;
    juce::StringArray events;
};

class InstallationTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // Registered only after the base SetUp has built the manager, so events are logged from
        // the start of each test.
        manager->productsInstallerManager.addListener (&installerEvents);
    }

    void TearDown() override
    {
        // Releases any download-link handler still blocked in waitFor before the listener is
        // removed and the manager is torn down.
        gate.releaseAll();

        // Guarded because a test may already have destroyed the manager.
        if (manager != nullptr)
            manager->productsInstallerManager.removeListener (&installerEvents);

        ManagerTest::TearDown();
    }

    // Linear search by code that returns null when the catalogue lacks the code; callers that
    // dereference the result rely on the code being served.
    Product* product (const juce::String& code) const
    {
        for (auto* p : manager->products)
            if (p->code == code)
                return p;

        return nullptr;
    }

    void setExcludeFree (bool exclude)
    {
        // Written straight into the settings tree with no undo manager; the Install All selection
        // and counts read this property.
        manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::excludeFreeProductsFromInstallAll, exclude,
                                                    nullptr);
    }

    /** Waits until the product's job has ended and Manager's posted status check has run. */
    void waitForReport (const juce::String& installerEvent, const juce::String& code)
    {
        // Waits up to 30 s for the exact event, then flushes the message thread so the status
        // check Manager posts after the job has run before the caller inspects anything.
        ASSERT_TRUE (
            TestSupport::pumpUntil ([&] { return installerEvents.contains (installerEvent + ":" + code); }, 30000));
        TestSupport::flushMessageThread();
    }

    InstallerEventLog installerEvents;
    ReplyGate gate; ///< Holds the download-link replies until released.
};
} // namespace

//==============================================================================
TEST_F (InstallationTest, InstallAllTakesWhatIsMissingOutdatedOrBetaAndTheCountsAgree)
{
    // Five paid products in different states, plus one free product. S4 uses the longer record
    // form, and the case table shows it is queued only when every status is requested.
    serveCatalogue ("installer/products", productList ({{1, "S0", "Up To Date"},
                                                        {2, "S1", "Outdated"},
                                                        {3, "S2", "Missing"},
                                                        {4, "S3", "Beta"},
                                                        {5, "S4", "Discontinued", "", "1.0.0", 1, -1, true}}));
    serveCatalogue ("installer/freeproducts", productList ({{6, "F2", "Free Missing"}}));
    // An empty families reply lets the refresh complete with no families.
    serveCatalogue ("installer/families", "");
    refresh();
    ASSERT_EQ (manager->products.size(), 6);

    // Statuses are set directly after the refresh, so the selection depends only on them and not
    // on any version file.
    for (const auto& [code, status] : {std::pair<const char*, int>{"S0", ProductStatus::upToDate},
                                       {"S1", ProductStatus::updateAvailable},
                                       {"S2", ProductStatus::notInstalled},
                                       {"S3", ProductStatus::betaInstalled}})
        product (code)->setStatus (status);

    // One Install All run: the exclude-free setting, the every-status flag, and the codes expected
    // to be queued, in queue order.
    struct SelectionCase
    {
        bool excludeFree;
        bool everyStatus;
        juce::StringArray queued;
    };

    // For example, with exclude-free on and every-status off, S0 (up to date) and S4 are skipped,
    // leaving S1, S2 and S3. Turning exclude-free off adds F2. With every-status on, S0 and S4 are
    // queued as well.
    const std::vector<SelectionCase> cases{
        {true, false, {"S1", "S2", "S3"}},
        {false, false, {"S1", "S2", "S3", "F2"}},
        {true, true, {"S0", "S1", "S2", "S3", "S4"}},
        {false, true, {"S0", "S1", "S2", "S3", "S4", "F2"}},
    };

    for (const auto& selection : cases)
    {
        SCOPED_TRACE (juce::String ("exclude free ") + (selection.excludeFree ? "on" : "off") + ", every status " +
                      (selection.everyStatus ? "on" : "off"));
        setExcludeFree (selection.excludeFree);
        // Cleared so that each case sees only its own queue events.
        installerEvents.clear();

        if (!selection.everyStatus)
        {
            EXPECT_EQ (manager->getNumberOfAvailableUpdates(), selection.queued.size());
            // Excluding the free product lowers the download count by exactly one, from 5 to 4.
            EXPECT_EQ (manager->getNumberOfOfAvailableDownloads(), selection.excludeFree ? 4 : 5);
        }

        manager->downloadAndInstallAllProducts (selection.everyStatus);

        // Waits until the expected number of queued events has arrived, then requires the same
        // codes in the same order.
        ASSERT_TRUE (TestSupport::pumpUntil (
            [&] { return installerEvents.withPrefix ("queued").size() == selection.queued.size(); }));
        EXPECT_EQ (installerEvents.withPrefix ("queued"), selection.queued);
    }
}

TEST_F (InstallationTest, AnInstallationEndsWithItsStatusAndOneUpdateReport)
{
    signIn (demoAccount (0));
    auto* grand = product ("VLM-GRAND");
    ASSERT_NE (grand, nullptr);
    ASSERT_EQ (grand->status.load(), ProductStatus::notInstalled);

    // The report must find the product with its new status.
    juce::Array<int> statusAtReport;
    // Records the product's status at each ending report, so the test can show the status was
    // already updated when the report went out.
    struct Probe final : Manager::Listener
    {
        std::function<void()> onReport;
        void updateReport (bool ended) override
        {
            if (ended)
                onReport();
        }
    } probe;
    probe.onReport = [&] { statusAtReport.add (grand->status); };
    manager->addListener (&probe);

    // The index of the first request this install makes, used afterwards to find its download-link
    // request.
    const auto before = (int)backend.getRequests().size();
    manager->downloadAndInstallProduct (grand);
    waitForReport ("installed", "VLM-GRAND");
    // Gives a second ending report 50 ms to arrive, so the single-entry expectation below would
    // catch one.
    TestSupport::pumpFor (50);
    manager->removeListener (&probe);

    EXPECT_EQ (statusAtReport, juce::Array<int> ({ProductStatus::upToDate}));
    EXPECT_TRUE (grand->installFolder.isDirectory());
    EXPECT_TRUE (manager->notificationManager.notifications.isEmpty());
    EXPECT_TRUE (manager->accountManager.connectionCheckEnabled);

    // The first request after the install starts must be the download link, sent with the account
    // token as its Authorization header.
    const auto link = backend.getRequests()[(size_t)before];
    EXPECT_EQ (link.endpoint, "installer/download");
    EXPECT_EQ (link.header ("Authorization"), demoAccount (0).token);
}

TEST_F (InstallationTest, AnUninstallationEndsNotInstalledAndRemovesTheUpdateNotification)
{
    signIn (demoAccount (0));
    auto* grand = product ("VLM-GRAND");
    manager->downloadAndInstallProduct (grand);
    waitForReport ("installed", "VLM-GRAND");
    ASSERT_EQ (grand->status.load(), ProductStatus::upToDate);

    // An older installation: the update notification appears.
    writeVersionFile ("VLM-GRAND", "Velmora Grand\n2.0.0-1");
    // Verify first so the status becomes updateAvailable, then check notifications against that
    // status, then flush so the posted notification exists.
    manager->verifyProductStatus (grand);
    manager->checkProductNotifications (grand);
    TestSupport::flushMessageThread();
    ASSERT_EQ (manager->notificationManager.notifications.size(), 1);
    // Cleared so that only the uninstall's reports are counted below.
    events.clear();

    manager->uninstallProduct (grand);
    waitForReport ("uninstalled", "VLM-GRAND");

    EXPECT_EQ (grand->status.load(), ProductStatus::notInstalled);
    EXPECT_FALSE (grand->installFolder.exists());
    EXPECT_TRUE (manager->notificationManager.notifications.isEmpty());
    EXPECT_EQ (events.events, juce::StringArray ("updateReport(true)"));
}

TEST_F (InstallationTest, TheConnectionProbeIsOffWhileAnyProductDownloads)
{
    signIn (demoAccount (0));

    // Each image arrives in two halves; the second product's halves only once the first
    // product is installed, so one download is still running when the other has ended.
    auto firstInstalled = std::make_shared<std::atomic<bool>> (false);
    // Serves each demo image chunked, stalling 300 ms between halves, and answers unknown paths
    // with 404. The flag is held through a shared_ptr captured by value, so the handler and its
    // stall callback see the same flag.
    backend.setPage ("/downloads/products/",
                     [firstInstalled] (const DevBackend::Request& request)
                     {
                         for (const auto& demo : DemoCatalogue::products())
                         {
                             if (DemoDownloads::imageUrl (demo, "/") != request.endpoint)
                                 continue;

                             DevBackend::Reply reply{200, DemoDownloads::imageBytes (demo), "application/octet-stream"};
                             reply.chunked = true;
                             reply.stallMs = 300;

                             if (demo.code == "ASH-UPRIGHT")
                                 reply.stallUntil = [firstInstalled] { return firstInstalled->load(); };

                             return reply;
                         }

                         return DevBackend::Reply{404, "not found"};
                     });

    manager->downloadAndInstallProduct (product ("VLM-GRAND"));
    manager->downloadAndInstallProduct (product ("ASH-UPRIGHT"));

    // Both downloads have started, so the probe must be off.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return installerEvents.withPrefix ("started").size() == 2; }, 10000));
    EXPECT_FALSE (manager->accountManager.connectionCheckEnabled);

    waitForReport ("installed", "VLM-GRAND");
    // The second download is still running after the first product has installed, so the probe
    // must stay off.
    ASSERT_FALSE (installerEvents.contains ("finished:ASH-UPRIGHT"));
    EXPECT_FALSE (manager->accountManager.connectionCheckEnabled);

    *firstInstalled = true;
    waitForReport ("installed", "ASH-UPRIGHT");
    EXPECT_TRUE (manager->accountManager.connectionCheckEnabled);
}

TEST_F (InstallationTest, ADownloadCutOffHalfWayEndsWithOneUpdateReportAndTheProbeBackOn)
{
    signIn (demoAccount (0));
    backend.setPage ("/downloads/products/", [] (const DevBackend::Request&)
    {
        // A 256 KiB body cut off after half, so the download fails partway through.
        DevBackend::Reply reply { 200, std::string (256 * 1024, 'x'), "application/octet-stream" };
        reply.cutAfterHalf = true;
        return reply;
    });

    auto* grand = product ("VLM-GRAND");
    events.clear();
    manager->downloadAndInstallProduct (grand);
    waitForReport ("failed", "VLM-GRAND");
    TestSupport::pumpFor (50);

    // Exactly one ending report, even though the job failed.
    EXPECT_EQ (events.events, juce::StringArray ("updateReport(true)"));
    EXPECT_EQ (grand->status.load(), ProductStatus::notInstalled);
    EXPECT_TRUE (manager->accountManager.connectionCheckEnabled);
    EXPECT_EQ (manager->productsInstallerManager.getActiveJobs(), 0);
}

TEST_F (InstallationTest, AnInvalidDownloadSwitchesTheProbeBackOn)
{
    signIn (demoAccount (0));
    // A well-formed envelope whose file entry the job rejects as an invalid download.
    backend.overrideReply ("installer/download",
                           DevBackend::Reply{200, DevBackend::envelope (1, {}, "<file>x</file>")});
    // Turned off by hand so the test can show that the invalid path switches it back on.
    manager->accountManager.connectionCheckEnabled = false;

    manager->downloadAndInstallProduct (product ("VLM-GRAND"));

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return installerEvents.contains ("invalid:VLM-GRAND"); }));
    EXPECT_TRUE (TestSupport::pumpUntil ([this] { return manager->accountManager.connectionCheckEnabled.load(); }));
}

TEST_F (InstallationTest, ASuccessfulSignInCancelsEveryDownloadJobBeforeTheRefresh)
{
    signIn (demoAccount (0));

    // Each download-link request blocks in gate.waitFor, holding its job in the link stage until
    // teardown releases the gate.
    backend.setEndpoint ("POST", "installer/download", DevBackend::Access::apiKeyAndToken,
                         [this] (const DevBackend::Request& request)
                         {
                             gate.waitFor();
                             return DemoDownloads::downloadLink (request, backend.getBaseUrl());
                         });

    for (const auto* code : {"VLM-GRAND", "ASH-UPRIGHT", "CRV-ENSEMBLE"})
        manager->downloadAndInstallProduct (product (code));

    // Two link requests are now blocked at the backend while the third job waits its turn.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return countRequests ("installer/download") == 2; }));

    // Signing in again with the same account must cancel all three jobs, in queue order, before
    // any of them installs.
    signIn (demoAccount (0));

    EXPECT_EQ (installerEvents.withPrefix ("canceled"),
               juce::StringArray ({"VLM-GRAND", "ASH-UPRIGHT", "CRV-ENSEMBLE"}));
    EXPECT_EQ (manager->productsInstallerManager.getNumJobs(), 0);
    EXPECT_TRUE (installerEvents.withPrefix ("installed").isEmpty());
}

// The job reads the download link from the document its request parsed.
TEST_F (InstallationTest, TheDownloadLinkReplyIsParsedOnce)
{
    signIn (demoAccount (0));
    auto* grand = product ("VLM-GRAND");
    ASSERT_NE (grand, nullptr);
    // Read before the install, so the difference counts only this install's parses.
    const auto parsesBefore = SafeXml::textsParsed();

    manager->downloadAndInstallProduct (grand);
    waitForReport ("installed", "VLM-GRAND");

    // One parse covers both the download-link request and the job's reading of the link.
    EXPECT_EQ (SafeXml::textsParsed() - parsesBefore, 1);
}
