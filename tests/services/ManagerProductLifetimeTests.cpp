// What outlives a catalogue refresh or the Manager itself: an installation that runs while the
// catalogue is replaced, and the installation threads at quit. Run these under the address
// sanitizer too: a freed product read once rarely crashes a plain build.

#include "tests/support/InstallationHold.h"
#include "tests/support/JobFiles.h"
#include "tests/support/ManagerTestFixture.h"

#include "services/LocalStoreFilePaths.h"
#include "services/ProductStatus.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace
{
/** The names the installation queue's end events carry, read on the job's thread. */
class InstalledNames final : public ProductsInstallerManager::Listener
{
public:
    void downloadInvalid (Product*) override {}

    void installationFinished (Product* product) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        names.add (product != nullptr ? product->name : juce::String ("null"));
    }

    juce::StringArray get() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return names;
    }

private:
    mutable std::mutex lock;
    juce::StringArray names;
};

class ManagerProductLifetimeTest : public ManagerTest
{
protected:
    void TearDown() override
    {
        hold.released = true;

        if (manager != nullptr)
            manager->productsInstallerManager.removeListener (&names);

        ManagerTest::TearDown();
    }

    Product* product (const juce::String& code) const { return const_cast<Product*> (findProduct (code)); }

    /** Signs in, starts the installation of the product and waits until it is held between
        its download and its installer. */
    void holdAnInstallationOf (const juce::String& code)
    {
        manager->productsInstallerManager.addListener (&names);
        manager->productsInstallerManager.addListener (&hold);
        signIn (demoAccount (0));
        manager->downloadAndInstallProduct (product (code));
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return hold.holding.load(); }, 30000));
    }

    InstalledNames names;  // a listener of the queue until Manager goes
    InstallationHold hold; // a listener of the queue until Manager goes
};
} // namespace

//==============================================================================
// The refresh replaces the product the installation holds: the job still reads its own product,
// and the status check after it reaches the product now listed under that identifier.
TEST_F (ManagerProductLifetimeTest, ARefreshDuringAnInstallationLeavesTheJobItsProductAndUpdatesTheCurrentOne)
{
    holdAnInstallationOf ("VLM-GRAND");

    const auto before = events.count ("productAdded(null)");
    manager->requestProductsList();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return events.count ("productAdded(null)") > before; }));
    TestSupport::flushMessageThread();
    ASSERT_EQ (product ("VLM-GRAND")->status.load(), ProductStatus::notInstalled) << "checked while it installs";

    hold.released = true;
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! names.get().isEmpty(); }, 30000));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return events.count ("updateReport(true)") > 0
                                                         && product ("VLM-GRAND")->status == ProductStatus::upToDate; },
                                         10000));

    EXPECT_EQ (names.get(), juce::StringArray ("Velmora Grand"));
    EXPECT_TRUE (product ("VLM-GRAND")->installFolder.isDirectory());
}

//==============================================================================
// A job's thread inside an event when the Manager goes: the Manager's handlers lock members of
// the Manager, so its destructor stops the queue's threads before it goes on to anything else
// (it saves the settings next, which is what can be seen from outside).
TEST_F (ManagerProductLifetimeTest, QuitEndsTheInstallationThreadsBeforeTheManagerGoesOn)
{
    holdAnInstallationOf ("VLM-GRAND");

    const auto settingsFile = LocalStoreFilePaths::settingsPath;
    settingsFile.deleteFile();
    std::atomic<bool> savedWhileTheJobWasInAnEvent { false };

    hold.whileHeld = [&]
    {
        savedWhileTheJobWasInAnEvent = TestSupport::waitUntil ([&] { return settingsFile.existsAsFile(); }, 1500);
    };
    hold.released = true;
    destroyManager();

    EXPECT_FALSE (savedWhileTheJobWasInAnEvent.load());
    EXPECT_TRUE (settingsFile.existsAsFile()) << "saved once the threads had ended";
}

//==============================================================================
// A sign-out that comes another way than the guarded one (the account service's own), then a
// new sign-in while an installation runs: the catalogue comes at once, the job is still known
// under its product, and neither "Install All" nor another request downloads that product
// again, or touches its image, before its installer has ended.
TEST_F (ManagerProductLifetimeTest, ASignInWhileAnInstallationRunsListsAtOnceAndStartsThatProductAgainOnlyAfterIt)
{
    holdAnInstallationOf ("VLM-GRAND");
    const auto id = product ("VLM-GRAND")->id;
    const auto image = JobFiles::in (LocalStoreFilePaths::tempDownloadsDirectoryPath, id, "VLM-GRAND-2.1.0.dmg");
    ASSERT_TRUE (image.existsAsFile());

    const auto linkRequestsOf = [this] (int productId)
    {
        int n = 0;

        for (const auto& request : backend.getRequests())
            n += request.endpoint == "installer/download" && request.param ("product") == std::to_string (productId);

        return n;
    };

    manager->accountManager.logOut();
    waitForAccountWorker();

    const auto listedBefore = events.count ("productAdded(null)");
    manager->accountManager.logIn (demoAccount (0).email, demoAccount (0).password);
    const auto listedAtOnce =
        TestSupport::pumpUntil ([&] { return events.count ("productAdded(null)") > listedBefore; }, 10000);

    if (! listedAtOnce)
        hold.released = true;

    waitForAccountWorker();
    ASSERT_TRUE (listedAtOnce) << "the sign-in waited for the installer";
    ASSERT_TRUE (hold.holding.load());

    auto& queue = manager->productsInstallerManager;
    EXPECT_EQ (queue.getJobsOf (id), (ProductsInstallerManager::ProductJobs { 0, 0, 1, 0 }));

    // Its status is read from its version file, which the held installer has not written.
    const auto offered = manager->getNumberOfAvailableUpdates();
    manager->downloadAndInstallAllProducts (false);
    manager->downloadAndInstallProduct (product ("VLM-GRAND")); // as a second window's card would
    TestSupport::flushMessageThread();

    EXPECT_EQ (queue.getJobsOf (id), (ProductsInstallerManager::ProductJobs { 2, 0, 1, 0 }));
    EXPECT_FALSE (TestSupport::pumpUntil ([&] { return linkRequestsOf (id) > 1; }, 500))
        << "a second job of the product started under its running installer";
    EXPECT_TRUE (image.existsAsFile());

    // Once the installer has ended, one of the waiting jobs installs the product again; the
    // other finds its download done.
    hold.released = true;
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return names.get().size() == offered + 1; }, 60000))
        << names.get().joinIntoString (", ");
    EXPECT_EQ (linkRequestsOf (id), 2);
    const auto installed = names.get();
    EXPECT_EQ (std::count (installed.begin(), installed.end(), juce::String ("Velmora Grand")), 2);
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return ! queue.hasUnfinishedJobs(); }, 10000));
    EXPECT_FALSE (image.exists());
}

//==============================================================================
// Refreshes in a row: each lets go of every product it replaced once they have been handed
// back a slice at a time, and only a product something else still holds (as a job holds its
// own) lives on, until that lets go of it too.
TEST_F (ManagerProductLifetimeTest, EachRefreshLetsGoOfEveryProductItReplaced)
{
    const auto before = Product::getNumInExistence();
    signIn (demoAccount (0));
    ASSERT_FALSE (manager->products.isEmpty());

    const auto existing = [before] { return Product::getNumInExistence() - before; };
    EXPECT_EQ (existing(), manager->products.size());

    Product::Ptr held = manager->products.getFirst();

    for (int refresh = 1; refresh <= 3; ++refresh)
    {
        SCOPED_TRACE ("refresh " + std::to_string (refresh));
        const auto notified = events.count ("productAdded(null)");
        manager->requestProductsList();
        ASSERT_TRUE (TestSupport::pumpUntil (
            [&] { return events.count ("productAdded(null)") > notified && manager->replacedProducts.isEmpty(); }));

        ASSERT_NE (manager->products.getFirst(), held) << "the refresh made new products";
        EXPECT_EQ (existing(), manager->products.size() + 1) << "the current ones and the one held";
    }

    held = nullptr;
    EXPECT_EQ (existing(), manager->products.size());
}
