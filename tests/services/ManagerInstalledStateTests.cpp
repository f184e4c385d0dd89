// The installed state read from a product's version file, and its update notification.

#include "tests/support/ManagerTestFixture.h"

#include "services/ProductStatus.h"

namespace
{
namespace Store = LocalStoreFilePaths;

// The offered product: version 2.1.0, build 12. Every version-line case is judged against these
// two numbers.
const ProductRecord offered{7, "VLM-GRAND", "Velmora Grand", "Pianos", "2.1.0", 12};

struct VersionLineCase
{
    const char* line2;
    int expectedStatus;
};

// Lets gtest print a case as its quoted second line in parameter listings and failure messages.
void PrintTo (const VersionLineCase& value, std::ostream* stream)
{
    *stream << '"' << value.line2 << '"';
}

class VersionLineTest : public ManagerTest, public ::testing::WithParamInterface<VersionLineCase>
{
};

// Linear search by identifier; returns null when no notification matches.
const NotificationManager::Notification* findNotification (const Manager& manager, const juce::String& identifier)
{
    for (const auto* notification : manager.notificationManager.notifications)
        if (notification->identifier == identifier)
            return notification;

    return nullptr;
}

/** The manager with the two steps the catalogue takes for a product's installed state. */
class InstalledStateTest : public ManagerTest
{
protected:
    /** Reads the product's version file and lets the manager post or withdraw its update
        notification; returns whether the product is up to date. */
    bool refreshInstalledState (Product& product)
    {
        // Verify first so the status is current, then let the notification check read it, then
        // flush so any posted notification is in place before the caller looks.
        const auto upToDate = manager->verifyProductStatus (&product);
        manager->checkProductNotifications (&product);
        TestSupport::flushMessageThread();
        return upToDate;
    }

    /** The offered product, installed at an older version, with its update notification posted. */
    std::unique_ptr<Product> outdatedProduct()
    {
        // Version 2.0.0 build 1 is older than the offered 2.1.0 build 12, so the status becomes
        // updateAvailable and the notification is posted.
        auto product = offered.make();
        writeVersionFile (offered.code, "Velmora Grand\n2.0.0-1");
        refreshInstalledState (*product);
        return product;
    }
};
} // namespace

//==============================================================================
TEST_P (VersionLineTest, TheSecondLineGivesTheStatusAgainstTheOfferedVersionAndBuild)
{
    const auto product = offered.make();
    // The first line names the install folder, and the second carries version and build.
    writeVersionFile (offered.code, juce::String ("Velmora Grand\n") + GetParam().line2 + "\n");

    const auto upToDate = manager->verifyProductStatus (product.get());

    EXPECT_EQ (product->status.load(), GetParam().expectedStatus);
    EXPECT_EQ (upToDate, GetParam().expectedStatus == ProductStatus::upToDate);
    // The install folder is the application path, then the maker's folder, then the folder named
    // on the first line.
    EXPECT_EQ (
        product->installFolder,
        juce::File (manager->settings.getApplicationPath()).getChildFile ("Quarvel").getChildFile ("Velmora Grand"));
}

// Worked cases: build 15 above 12 reads as beta and build 9 as outdated. 2.2.0-1 is beta because
// the version outranks the build. 10.0.0 is compared as a number, so it is newer. A missing build,
// an empty line, a non-numeric version or a four-part version all read as updateAvailable.
INSTANTIATE_TEST_SUITE_P (OfferedVersion210Build12, VersionLineTest,
                          ::testing::Values (VersionLineCase{"2.1.0-12", ProductStatus::upToDate},
                                             VersionLineCase{"2.1.0-15", ProductStatus::betaInstalled},
                                             VersionLineCase{"2.1.0-9", ProductStatus::updateAvailable},
                                             VersionLineCase{"2.2.0-1", ProductStatus::betaInstalled},
                                             VersionLineCase{"2.0.9-99", ProductStatus::updateAvailable},
                                             VersionLineCase{"10.0.0-1", ProductStatus::betaInstalled},
                                             VersionLineCase{"2.1.0-b12", ProductStatus::upToDate},
                                             VersionLineCase{"2.1-12", ProductStatus::upToDate},
                                             VersionLineCase{"v2.1.0-12-rc1", ProductStatus::upToDate},
                                             VersionLineCase{"2.1.0", ProductStatus::updateAvailable},
                                             VersionLineCase{"2.1.0-", ProductStatus::updateAvailable},
                                             VersionLineCase{"", ProductStatus::updateAvailable},
                                             VersionLineCase{"latest-99", ProductStatus::updateAvailable},
                                             VersionLineCase{"2.1.0.4-12", ProductStatus::updateAvailable}));

//==============================================================================
TEST_F (ManagerTest, AProductWithoutAUsableVersionFileIsNotInstalled)
{
    // A folder set before each case, so the test can show that a failed read leaves installFolder
    // untouched.
    const auto appFolder = juce::File (manager->settings.getApplicationPath()).getChildFile ("Quarvel");
    const auto earlierFolder = appFolder.getChildFile ("Read Earlier");

    struct FileCase
    {
        const char* name;
        std::function<void()> prepare;
    };

    // Each case leaves no usable file: it is missing or a folder, it has too few lines, or its
    // first line is not a plain single folder name.
    const std::vector<FileCase> cases{
        {"missing", [] { versionFile (offered.code).deleteRecursively(); }},
        {"a folder of that name", [] { versionFile (offered.code).createDirectory(); }},
        {"empty", [] { writeVersionFile (offered.code, ""); }},
        {"one line", [] { writeVersionFile (offered.code, "Velmora Grand"); }},
        {"parent folder", [] { writeVersionFile (offered.code, "..\n2.1.0-12"); }},
        {"this folder", [] { writeVersionFile (offered.code, ".\n2.1.0-12"); }},
        {"empty folder name", [] { writeVersionFile (offered.code, "\n2.1.0-12"); }},
        {"nested path", [] { writeVersionFile (offered.code, "../../../etc\n2.1.0-12"); }},
        {"absolute path", [] { writeVersionFile (offered.code, "/etc/Velmora Grand\n2.1.0-12"); }},
        {"control character", [] { writeVersionFile (offered.code, juce::String ("Velmora\tGrand\n2.1.0-12")); }},
    };

    for (const auto& fileCase : cases)
    {
        SCOPED_TRACE (fileCase.name);
        // Deleted recursively because the folder case leaves a directory behind.
        versionFile (offered.code).deleteRecursively();
        fileCase.prepare();

        auto product = offered.make();
        product->installFolder = earlierFolder;
        // Preset to upToDate so a failed read visibly demotes it to notInstalled.
        product->setStatus (ProductStatus::upToDate);

        EXPECT_FALSE (manager->verifyProductStatus (product.get()));
        EXPECT_EQ (product->status.load(), ProductStatus::notInstalled);
        EXPECT_EQ (product->installFolder, earlierFolder);
    }
}

TEST_F (ManagerTest, AProductCodeThatIsNoPlainFileNameReadsNoVersionFile)
{
    // "../Velmora" would name a file outside the "Version" folder.
    Store::sharedVEXODataDirectory.getChildFile ("Velmora_version.txt").replaceWithText ("Velmora Grand\n2.1.0-12");

    // A copy of the offered record with only the code changed.
    auto record = offered;
    record.code = "../Velmora";
    const auto product = record.make();

    EXPECT_FALSE (manager->verifyProductStatus (product.get()));
    EXPECT_EQ (product->status.load(), ProductStatus::notInstalled);
    // installFolder keeps its default empty value because no file was read.
    EXPECT_EQ (product->installFolder, juce::File());
}

TEST_F (ManagerTest, WithoutTheVersionFolderNothingChanges)
{
    const auto product = offered.make();
    product->setStatus (ProductStatus::upToDate);
    // With the whole version folder gone, verification leaves the status as it was.
    ASSERT_TRUE (Store::versionDirectoryPath.deleteRecursively());

    EXPECT_FALSE (manager->verifyProductStatus (product.get()));
    EXPECT_EQ (product->status.load(), ProductStatus::upToDate);
    // A null product also returns false.
    EXPECT_FALSE (manager->verifyProductStatus (nullptr));
}

TEST_F (InstalledStateTest, ADiscontinuedProductStaysDiscontinuedWithoutFolderOrNotification)
{
    auto record = offered;
    record.discontinued = true;
    const auto product = record.make();
    // An older installed version would otherwise mean updateAvailable; discontinued takes
    // precedence.
    writeVersionFile (record.code, "Velmora Grand\n1.0.0-1");

    EXPECT_FALSE (refreshInstalledState (*product));

    EXPECT_EQ (product->status.load(), ProductStatus::discontinued);
    EXPECT_EQ (product->installFolder, juce::File());
    EXPECT_TRUE (manager->notificationManager.notifications.isEmpty());
}

TEST_F (ManagerTest, TheInstallFolderLiesInTheMakersFolderOfTheStandaloneApplicationsFolder)
{
    const auto product = offered.make();
    // CRLF line endings are accepted, and lines after the second are ignored.
    writeVersionFile (offered.code, "Product X\r\n2.1.0-12\r\nignored\r\n");

    EXPECT_TRUE (manager->verifyProductStatus (product.get()));
    EXPECT_EQ (product->installFolder.getFullPathName(), manager->settings.getApplicationPath() + "/Quarvel/Product X");
}

//==============================================================================
TEST_F (InstalledStateTest, AnUpdateNotificationLivesWhileTheStatusIsUpdateAvailable)
{
    const auto product = outdatedProduct();

    const auto* notification = findNotification (*manager, "update_VLM-GRAND");
    ASSERT_NE (notification, nullptr);
    EXPECT_EQ (notification->title, "Velmora Grand");
    EXPECT_EQ (notification->message, "Update 2.1.0 available!");
    EXPECT_EQ (manager->notificationManager.notifications.size(), 1);

    // Offered version changes while the product stays outdated: the old text stays.
    product->version = Product::VersionNumber (2, 2, 0);
    // Re-checking while still outdated keeps the notification that was already posted and does not
    // rewrite its message.
    refreshInstalledState (*product);

    ASSERT_EQ (manager->notificationManager.notifications.size(), 1);
    EXPECT_EQ (manager->notificationManager.notifications[0]->message, "Update 2.1.0 available!");

    // Up to date now: the notification goes.
    writeVersionFile (offered.code, "Velmora Grand\n2.2.0-12");
    // Version 2.2.0 build 12 now matches the offered version, so the check withdraws the
    // notification.
    EXPECT_TRUE (refreshInstalledState (*product));

    EXPECT_EQ (findNotification (*manager, "update_VLM-GRAND"), nullptr);
}

TEST_F (InstalledStateTest, OpeningAnUpdateNotificationAsksThePagesToGoToTheProductEvenAfterItWasReplaced)
{
    ManagerEventLog second ("second");
    std::vector<juce::String> order;
    // A second listener that logs into the same order vector as the fixture's log.
    addListenerSharingTheLog (second, order);

    auto product = outdatedProduct();

    ASSERT_EQ (manager->notificationManager.notifications.size(), 1);
    const auto action = manager->notificationManager.notifications[0]->action;
    ASSERT_TRUE (action != nullptr);

    // The product is destroyed before the action runs, so the action must carry what it needs,
    // such as the product name.
    product.reset();
    action();

    // At once, on this thread, most recently added listener first.
    EXPECT_EQ (order, (std::vector<juce::String>{"second:userInterfaceAction(GOTO|Velmora Grand)",
                                                 "events:userInterfaceAction(GOTO|Velmora Grand)"}));
    EXPECT_EQ (second.events, juce::StringArray ("userInterfaceAction(GOTO|Velmora Grand)"));
    EXPECT_EQ (events.events, juce::StringArray ("userInterfaceAction(GOTO|Velmora Grand)"));

    manager->removeListener (&second);
}

TEST_F (InstalledStateTest, AnUpdateNotificationOutlivingTheManagerDoesNothing)
{
    const auto product = outdatedProduct();

    ASSERT_EQ (manager->notificationManager.notifications.size(), 1);
    const auto action = manager->notificationManager.notifications[0]->action;
    // The manager is destroyed before the action runs; the action must then log nothing.
    manager.reset();

    action();
    EXPECT_TRUE (events.events.isEmpty());
}
