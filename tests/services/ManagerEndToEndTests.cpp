// The core services together, without a window: a demo account signs in, the catalogue
// arrives, a product is installed from its disk image and uninstalled again, and "Install All"
// installs the rest.

#include "tests/support/ManagerTestFixture.h"

#include "services/ProductStatus.h"

TEST_F (ManagerTest, ADemoAccountSignsInInstallsUninstallsAndInstallsAll)
{
    const auto& lena = demoAccount (0);
    signIn (lena);

    ASSERT_NE (manager->user, nullptr);
    EXPECT_EQ (manager->user->getFullName(), "Lena Marsh");
    ASSERT_EQ (manager->products.size(), 10);
    EXPECT_FALSE (manager->families.isEmpty());

    auto* grand = const_cast<Product*> (findProduct ("VLM-GRAND"));
    ASSERT_NE (grand, nullptr);
    EXPECT_EQ (grand->status.load(), ProductStatus::notInstalled);

    // Install one product.
    manager->downloadAndInstallProduct (grand);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return grand->status == ProductStatus::upToDate; }, 30000));
    EXPECT_TRUE (grand->installFolder.getChildFile ("uninstall.app").isDirectory());
    EXPECT_TRUE (versionFile ("VLM-GRAND").existsAsFile());

    // Uninstall it.
    manager->uninstallProduct (grand);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return grand->status == ProductStatus::notInstalled; }, 30000));
    EXPECT_FALSE (grand->installFolder.exists());
    EXPECT_FALSE (versionFile ("VLM-GRAND").exists());

    // Install All: every owned product that is not discontinued; free ones are excluded by default.
    const auto toInstall = manager->getNumberOfAvailableUpdates();
    EXPECT_EQ (toInstall, 7);

    manager->downloadAndInstallAllProducts (false);
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] {
            return manager->getNumberOfAvailableUpdates() == 0 &&
                   manager->productsInstallerManager.getActiveJobs() == 0;
        },
        60000));
    TestSupport::flushMessageThread();

    for (const auto* product : manager->products)
    {
        SCOPED_TRACE (product->code);

        if (product->isFree())
            EXPECT_EQ (product->status.load(), ProductStatus::notInstalled);
        else if (product->code == "LIRRA-CELLO")
            EXPECT_EQ (product->status.load(), ProductStatus::discontinued);
        else
            EXPECT_EQ (product->status.load(), ProductStatus::upToDate);
    }

    EXPECT_EQ (events.count ("updateReport(true)"), 1 + 1 + 1 + toInstall);
    EXPECT_TRUE (manager->accountManager.connectionCheckEnabled);
}
