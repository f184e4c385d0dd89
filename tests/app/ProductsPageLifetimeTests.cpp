// A product's lifetime across a catalogue refresh, as the products page meets it: an options
// menu left open over a refresh, and a refresh while an installation runs. Run these under the
// address sanitizer too: a freed product read once rarely crashes a plain build.

#include "tests/app/ProductsPageFixture.h"

#include "ground/platform/PlatformOpener.h"
#include "ground/platform/SpecialFolders.h"
#include "kit/dialogs/QV_PopupMenu.h"
#include "kit/dialogs/QV_SimpleMessageBox.h"
#include "tests/support/InstallationHold.h"

#include <map>

namespace
{
/** The action of the row with that text in the menu the presenter shows, taken as a user's
    click would reach it: the menu's own callback. */
std::function<void()> rowAction (QV_CalloutPresenter& presenter, const juce::String& text)
{
    if (auto* menu = dynamic_cast<QV_PopupMenu*> (presenter.getCurrentContent()))
        for (int i = 0; i < menu->list.items.size(); ++i)
            if (auto* row = dynamic_cast<QV_PopupMenuItem*> (menu->list.items[i]->content);
                row != nullptr && row->label.getText() == text)
                return menu->callbacks[(size_t) i];

    return {};
}

class ProductsPageLifetimeTest : public ProductsPageTest
{
protected:
    void TearDown() override
    {
        hold.released = true;
        ProductsPageTest::TearDown();
    }

    /** Asks for the catalogue as Ctrl+R does and waits until the new list has been shown. */
    void refreshAndWait()
    {
        const auto before = events.count ("productAdded(null)");
        controller->triggerRefresh();
        ASSERT_TRUE (TestSupport::pumpUntil (
            [&]
            {
                return events.count ("productAdded(null)") > before
                       && controller->getCards().size() == manager->products.size();
            },
            20000));
        TestSupport::flushMessageThread();
    }

    void installAndWait (const juce::String& code)
    {
        card (code)->downloadButton.onClick();
        ASSERT_TRUE (TestSupport::pumpUntil (
            [this, code] { return product (code)->status == ProductStatus::upToDate && ! card (code)->isBusy(); },
            30000));
        TestSupport::flushMessageThread();
    }

    void setApplicationPath (const juce::File& folder)
    {
        manager->settings.pathsTree.getChildWithName (VEXO_SettingsProperties::applicationPath)
            .setProperty (VEXO_SettingsProperties::value, folder.getFullPathName(), nullptr);
        manager->settings.save();
    }

    InstallationHold hold; // a listener of the queue until Manager goes
};

//==============================================================================
// Each row of a menu opened before a refresh and clicked after it: the menu went with its
// card, and the row acts on the product now listed under that identifier. The replaced
// product is given a different folder and link first, so a row that still used it would show.
TEST_F (ProductsPageLifetimeTest, AnOptionsMenuRowClickedAfterARefreshActsOnTheCurrentProduct)
{
    signInAndList();
    installAndWait ("VLM-GRAND");

    std::vector<PlatformOpener::Launch> launches;
    PlatformOpener::ScopedLauncher launcher (
        [&] (const PlatformOpener::Launch& launch)
        {
            launches.push_back (launch);
            return true;
        });

    const auto staleFolder = SpecialFolders::globalApplications().getSiblingFile ("stale-folder");
    ASSERT_TRUE (staleFolder.createDirectory());

    for (const juce::String row : { "Open", "Manuals", "Reinstall", "Uninstall" })
    {
        SCOPED_TRACE (row);
        launches.clear();

        auto* replaced = product ("VLM-GRAND");
        replaced->installFolder = staleFolder;

        for (auto* link : replaced->contextMenuItems)
            link->url = juce::URL ("https://stale.invalid/manual");

        card ("VLM-GRAND")->optionsButton.onClick();
        const auto* menu = presenter.getCurrentContent();
        const auto action = rowAction (presenter, row);
        ASSERT_TRUE (action != nullptr);

        refreshAndWait();
        EXPECT_FALSE (presenter.hasCurrentCallout() && presenter.getCurrentContent() == menu)
            << "the menu goes with its card";

        const auto* current = product ("VLM-GRAND");
        ASSERT_NE (current, nullptr);
        ASSERT_EQ (current->status.load(), ProductStatus::upToDate);

        // The reinstallation waits before its installer, so that its card is seen busy however
        // slowly the loop turns.
        if (row == "Reinstall")
            manager->productsInstallerManager.addListener (&hold);

        action();

        if (row == "Open")
        {
            ASSERT_EQ (launches.size(), 1u);
            EXPECT_EQ (launches[0].target, current->installFolder.getFullPathName());
        }
        else if (row == "Manuals")
        {
            ASSERT_EQ (launches.size(), 1u);
            EXPECT_TRUE (launches[0].target.endsWith ("docs/vlm-grand/manual.pdf")) << launches[0].target;
        }
        else if (row == "Reinstall")
        {
            // The current card follows the job, and the product ends installed again.
            ASSERT_TRUE (TestSupport::pumpUntil ([this] { return hold.holding.load(); }, 30000));
            ASSERT_TRUE (TestSupport::pumpUntil ([this] { return card ("VLM-GRAND")->isBusy(); }, 20000));
            hold.released = true;
            ASSERT_TRUE (TestSupport::pumpUntil (
                [this] { return ! card ("VLM-GRAND")->isBusy() && activeJobs() == 0; }, 30000));
            TestSupport::flushMessageThread();
            EXPECT_EQ (card ("VLM-GRAND")->getStatusText(), "Up To Date");
        }
        else
        {
            ASSERT_TRUE (TestSupport::pumpUntil (
                [this] { return product ("VLM-GRAND")->status == ProductStatus::notInstalled; }, 30000));
            ASSERT_TRUE (TestSupport::pumpUntil (
                [this] { return card ("VLM-GRAND")->getStatusText() == "Ready To Install"; }, 20000));
        }
    }

    staleFolder.deleteRecursively();
}

//==============================================================================
// Refreshes in a row with every picture shown: each lets go of every product it replaced and
// of the cards that showed them, and the new cards show the very pictures the old ones showed,
// held by nothing else than the card and the picture cache (no old card still holds one, and
// none was decoded again).
TEST_F (ProductsPageLifetimeTest, EachRefreshLetsGoOfTheReplacedProductsAndTheNewCardsTakeOverTheirPictures)
{
    const auto before = Product::getNumInExistence();
    const auto picturesByCode = [this]
    {
        std::map<juce::String, const juce::ImagePixelData*> pictures;

        for (auto* c : controller->getCards())
            if (const auto& picture = c->detailsPanel.productIcon.getImage(); picture.isValid())
                pictures[c->product->code] = picture.getPixelData();

        return pictures;
    };
    const auto allPicturesShown = [&] { return (int) picturesByCode().size() == manager->products.size(); };

    // The clean store of the fixture came after the page's theme had prepared its picture folder.
    auto& pictureCache = desktop.themes.imagesCacher;
    pictureCache.setCacheDirectory (pictureCache.getCacheDirectory());

    signInAndList();
    ASSERT_TRUE (TestSupport::pumpUntil (allPicturesShown, 30000))
        << picturesByCode().size() << " of " << manager->products.size() << " pictures shown";
    const auto firstPictures = picturesByCode();

    for (int refresh = 1; refresh <= 2; ++refresh)
    {
        SCOPED_TRACE ("refresh " + std::to_string (refresh));
        refreshAndWait();
        ASSERT_TRUE (
            TestSupport::pumpUntil ([&] { return allPicturesShown() && manager->replacedProducts.isEmpty(); }, 30000));

        EXPECT_EQ (Product::getNumInExistence() - before, manager->products.size());
        EXPECT_EQ (picturesByCode(), firstPictures);

        for (auto* c : controller->getCards())
            EXPECT_EQ (c->detailsPanel.productIcon.getImage().getReferenceCount(), 2) << c->product->code;
    }
}

//==============================================================================
// "Refresh" turns on once no download is active, an installation still running: the refresh
// must not free the product the installation holds, the new card shows the installation, no
// second job of that product starts meanwhile, and the failure is told with the product's name.
TEST_F (ProductsPageLifetimeTest, ARefreshDuringAnInstallationKeepsItsProductAndShowsItOnTheNewCard)
{
    using Texts = VEXO_MainViewController::FailureTexts;

    manager->productsInstallerManager.addListener (&hold);
    signInAndList();

    card ("VLM-GRAND")->downloadButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return hold.holding.load(); }, 30000));

    // Another product's job ends meanwhile: the page looks at the queue again, and no download
    // being active, "Refresh" turns on.
    card ("ASH-UPRIGHT")->downloadButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return product ("ASH-UPRIGHT")->status == ProductStatus::upToDate; },
                                         30000));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return view->refreshButton.isEnabled(); }, 5000));
    ASSERT_TRUE (hold.holding.load());

    refreshAndWait();

    auto* newCard = card ("VLM-GRAND");
    ASSERT_NE (newCard, nullptr);
    EXPECT_TRUE (newCard->isInstalling());
    EXPECT_EQ (newCard->getStatusText(), "Installing...");
    EXPECT_NE (newCard->downloadButton.getParentComponent(), newCard) << "no INSTALL while it installs";

    // Asked again (as "Install All" would): the second job waits for the running one.
    manager->downloadAndInstallProduct (product ("VLM-GRAND"));
    TestSupport::pumpFor (500);
    EXPECT_EQ (activeJobs(), 0) << "a second job of the product started";
    newCard->cancelButton.onClick();
    TestSupport::flushMessageThread();

    // The installation fails: its message names the product.
    const auto blocker = SpecialFolders::globalApplications().getSiblingFile ("blocked-applications");
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    setApplicationPath (blocker.getChildFile ("Applications"));
    hold.released = true;

    ASSERT_TRUE (TestSupport::pumpUntil (
        [this]
        {
            const auto* box = dynamic_cast<QV_SimpleMessageBox*> (presenter.getCurrentContent());
            return box != nullptr && box->titleLabel.getText() == Texts::installationTitle;
        },
        30000));
    const auto* box = dynamic_cast<QV_SimpleMessageBox*> (presenter.getCurrentContent());
    EXPECT_EQ (box->messageText.getAttributedText().getText(), Texts::installationMessage ("Velmora Grand"));

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! card ("VLM-GRAND")->isBusy(); }, 20000));
    ASSERT_TRUE (
        TestSupport::pumpUntil ([this] { return card ("VLM-GRAND")->getStatusText() == "Ready To Install"; }, 20000));

    blocker.deleteFile();
}

// Signed out (by the account service, not through the guarded "Log Out") and in again while
// an installation runs: the sign-in does not wait for the installer, and the new list's card
// shows the installation until it ends.
TEST_F (ProductsPageLifetimeTest, ASignInAfterASignOutDuringAnInstallationListsAtOnceAndTheCardShowsIt)
{
    manager->productsInstallerManager.addListener (&hold);
    signInAndList();

    card ("VLM-GRAND")->downloadButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return hold.holding.load(); }, 30000));

    manager->accountManager.logOut();
    waitForAccountWorker();

    const auto listedBefore = events.count ("productAdded(null)");
    manager->accountManager.logIn (demoAccount (0).email, demoAccount (0).password);
    const auto listedAtOnce = TestSupport::pumpUntil (
        [&]
        {
            return events.count ("productAdded(null)") > listedBefore &&
                   controller->getCards().size() == manager->products.size();
        },
        10000);

    if (! listedAtOnce)
        hold.released = true;

    waitForAccountWorker();
    ASSERT_TRUE (listedAtOnce) << "the sign-in waited for the installer";
    ASSERT_TRUE (hold.holding.load());
    TestSupport::flushMessageThread();

    auto* newCard = card ("VLM-GRAND");
    ASSERT_NE (newCard, nullptr);
    EXPECT_TRUE (newCard->isInstalling());
    EXPECT_EQ (newCard->getStatusText(), "Installing...");
    EXPECT_NE (newCard->downloadButton.getParentComponent(), newCard) << "no INSTALL while it installs";

    hold.released = true;
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return product ("VLM-GRAND")->status == ProductStatus::upToDate && ! card ("VLM-GRAND")->isBusy(); },
        30000));
    TestSupport::flushMessageThread();
    EXPECT_EQ (card ("VLM-GRAND")->getStatusText(), "Up To Date");
}
} // namespace
