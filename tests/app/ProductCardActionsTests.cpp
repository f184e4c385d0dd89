// The card actions the products page controller wires: the options menu and its rows, open,
// links, uninstall, install, and cancel of waiting and running jobs against the real queue.

#include "tests/app/ProductsPageFixture.h"

#include "ground/platform/PlatformOpener.h"
#include "kit/dialogs/QV_PopupMenu.h"
#include "kit/images/QV_RectangleComponent.h"
#include "tests/support/InstallationHold.h"
#include "tests/support/ReplyGate.h"

namespace
{
/** The rows of the menu the presenter shows: the header's text, "-" for a separator, the
    text of each item. */
juce::StringArray menuRows (QV_CalloutPresenter& presenter)
{
    juce::StringArray rows;
    auto* menu = dynamic_cast<QV_PopupMenu*> (presenter.getCurrentContent());

    if (menu == nullptr)
        return rows;

    for (auto* item : menu->list.items)
    {
        if (auto* row = dynamic_cast<QV_PopupMenuItem*> (item->content))
            rows.add (row->label.getText());
        else if (dynamic_cast<QV_RectangleComponent*> (item->content) != nullptr)
            rows.add ("-");
        else if (auto* label = dynamic_cast<juce::Label*> (item->content))
            rows.add ("<" + label->getText() + ">");
    }

    return rows;
}

/** Runs the action of the menu row with that text. */
void chooseRow (QV_CalloutPresenter& presenter, const juce::String& text)
{
    auto* menu = dynamic_cast<QV_PopupMenu*> (presenter.getCurrentContent());
    ASSERT_NE (menu, nullptr);

    for (int i = 0; i < menu->list.items.size(); ++i)
    {
        if (auto* row = dynamic_cast<QV_PopupMenuItem*> (menu->list.items[i]->content);
            row != nullptr && row->label.getText() == text)
        {
            auto action = menu->callbacks[(size_t) i];
            presenter.hideCurrentCallout();
            action();
            return;
        }
    }

    FAIL() << "no row " << text;
}

void addLink (Product& product, const juce::String& type, const juce::String& url)
{
    auto* link = product.contextMenuItems.add (new Product::ContextMenuItem());
    link->type = type;
    link->name = type;
    link->url = juce::URL (url);
}
} // namespace

//==============================================================================
TEST_F (ProductsPageTest, TheOptionsMenuRowsFollowTheStatusAndTheLinks)
{
    auto* family = manager->families.add (new ProductFamily());
    family->name = "F";
    auto* p = manager->products.add (ProductRecord { 1, "P", "Plain", "F" }.make().release());
    p->linkedFamily = family;
    controller->populateProductList();
    auto* c = controller->getCards().getFirst();

    struct Case
    {
        int status;
        std::vector<std::pair<const char*, const char*>> links;
        juce::StringArray rows;
    };

    const Case cases[] = {
        { ProductStatus::upToDate, {}, { "<Plain>", "-", "Open", "-", "-", "Uninstall", "Reinstall" } },
        { ProductStatus::notInstalled, {}, { "<Plain>", "-" } },
        { ProductStatus::discontinued, { { "SUPPORT", "https://example.invalid/s" } }, { "<Plain>", "-", "Support" } },
        { ProductStatus::betaInstalled,
          { { "Release_Notes", "https://example.invalid/r" },
            { "manual", "https://example.invalid/m1" },
            { "manual", "https://example.invalid/m2" },
            { "tutorial", "https://example.invalid/t" } },
          { "<Plain>", "-", "Open", "-", "Tutorial", "Manuals", "Release Notes", "-", "Uninstall", "Reinstall" } },
        { ProductStatus::updateAvailable,
          { { "unknown", "https://example.invalid/u" } },
          { "<Plain>", "-", "Open", "-", "-", "Uninstall", "Reinstall" } },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.status);
        p->status = row.status;
        p->contextMenuItems.clear();

        for (const auto& [type, url] : row.links)
            addLink (*p, type, url);

        c->optionsButton.onClick();
        EXPECT_EQ (menuRows (presenter), row.rows);
    }

    // Two "manual" links: the item opens the first. Uninstall and Reinstall are in the error colour.
    std::vector<juce::String> opened;
    PlatformOpener::ScopedLauncher launcher (
        [&] (const PlatformOpener::Launch& launch)
        {
            opened.push_back (launch.target);
            return true;
        });
    auto* menu = dynamic_cast<QV_PopupMenu*> (presenter.getCurrentContent());
    ASSERT_NE (menu, nullptr);
    auto* uninstall = dynamic_cast<QV_PopupMenuItem*> (menu->list.items[menu->list.items.size() - 2]->content);
    ASSERT_NE (uninstall, nullptr);
    EXPECT_EQ (uninstall->getItemColour(), DialogTestSupport::errorColour);

    p->status = ProductStatus::betaInstalled;
    p->contextMenuItems.clear();
    addLink (*p, "manual", "https://example.invalid/m1");
    addLink (*p, "MANUAL", "https://example.invalid/m2");
    c->optionsButton.onClick();
    chooseRow (presenter, "Manuals");
    EXPECT_EQ (opened, (std::vector<juce::String> { "https://example.invalid/m1" }));
}

TEST_F (ProductsPageTest, OpenHandsOnlyAnExistingFolderToThePlatformOpener)
{
    auto* p = manager->products.add (ProductRecord { 1, "P", "Plain", "F" }.make().release());
    p->status = ProductStatus::upToDate;
    controller->populateProductList();
    auto* c = controller->getCards().getFirst();

    std::vector<PlatformOpener::Launch> launches;
    PlatformOpener::ScopedLauncher launcher (
        [&] (const PlatformOpener::Launch& launch)
        {
            launches.push_back (launch);
            return true;
        });

    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Plain $(touch x); folder");

    for (const bool exists : { false, true })
    {
        SCOPED_TRACE (exists);

        if (exists)
        {
            ASSERT_TRUE (folder.createDirectory());
        }

        p->installFolder = folder;
        c->optionsButton.onClick();
        chooseRow (presenter, "Open");
    }

    p->installFolder = juce::File();
    c->optionsButton.onClick();
    chooseRow (presenter, "Open");

    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].kind, PlatformOpener::Launch::Kind::folder);
    EXPECT_EQ (launches[0].target, folder.getFullPathName()) << "one argument, exactly the path";
    folder.deleteRecursively();
}

TEST_F (ProductsPageTest, UninstallRunsAtOnceAndTheCardFollowsIt)
{
    signInAndList();
    auto* grand = product ("VLM-GRAND");
    manager->downloadAndInstallProduct (grand);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return grand->status == ProductStatus::upToDate; }, 30000));
    ASSERT_TRUE (
        TestSupport::pumpUntil ([this] { return card ("VLM-GRAND")->getStatusText() == "Up To Date"; }, 20000));

    card ("VLM-GRAND")->optionsButton.onClick();
    chooseRow (presenter, "Uninstall");
    EXPECT_FALSE (presenter.hasCurrentCallout());

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return grand->status == ProductStatus::notInstalled; }, 30000));
    ASSERT_TRUE (
        TestSupport::pumpUntil ([this] { return card ("VLM-GRAND")->getStatusText() == "Ready To Install"; }, 20000));
    EXPECT_FALSE (card ("VLM-GRAND")->isBusy());
}

// A busy card shows no options; "Install All" from the keyboard (Ctrl+Shift+A reaches the
// window with a menu open) makes the card of the open menu busy, and the menu goes with its
// options, so that "Uninstall" or "Reinstall" cannot be chosen against the running job.
TEST_F (ProductsPageTest, AJobThatBeginsWhileItsCardsMenuIsOpenTakesTheMenuAway)
{
    holdImage ("VLM-GRAND");
    signInAndList();

    card ("VLM-GRAND")->optionsButton.onClick();
    ASSERT_TRUE (presenter.hasCurrentCallout());

    controller->triggerInstall(); // what Ctrl+Shift+A does
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return card ("VLM-GRAND")->isBusy(); }, 20000));
    TestSupport::flushMessageThread();

    EXPECT_FALSE (card ("VLM-GRAND")->optionsButton.isShowing());
    EXPECT_FALSE (presenter.hasCurrentCallout());
}

TEST_F (ProductsPageTest, OneInstallShowsWaitingThePercentageInstallingAndUpToDateInThatOrder)
{
    // Added before the cards join the queue's listeners, so it hears installationStarted after
    // the card, and holds the job's thread once the card has been told.
    InstallationHold installation;
    manager->productsInstallerManager.addListener (&installation);
    const juce::ScopeGuard stopHolding { [&]
                                         {
                                             installation.released = true;
                                             manager->productsInstallerManager.removeListener (&installation);
                                         } };

    signInAndList();
    auto* grandCard = card ("VLM-GRAND");

    // On loopback the link's answer comes within a turn of the message loop, and the waiting
    // state with it, and the demo installer ends as fast: each of the two is held until the
    // card has shown it, however slow the machine.
    auto linkGate = std::make_shared<ReplyGate>();
    backend.setEndpoint ("POST", "installer/download", DevBackend::Access::apiKeyAndToken,
                         [this, linkGate] (const DevBackend::Request& request)
                         {
                             linkGate->waitFor();
                             return DemoDownloads::downloadLink (request, backend.getBaseUrl());
                         });

    juce::StringArray seen;
    const auto note = [&]
    {
        const auto text = grandCard->getStatusText();

        if (seen.isEmpty() || seen[seen.size() - 1] != text)
            seen.add (text);
    };

    const auto noteUntilShown = [&] (const juce::String& caption)
    {
        return TestSupport::pumpUntil (
            [&]
            {
                note();
                return grandCard->getStatusText() == caption;
            },
            20000);
    };

    grandCard->downloadButton.onClick();
    note();
    EXPECT_TRUE (noteUntilShown ("Waiting..."));
    linkGate->releaseAll();
    EXPECT_TRUE (noteUntilShown ("Installing..."));
    installation.released = true;

    ASSERT_TRUE (TestSupport::pumpUntil (
        [&]
        {
            note();
            return product ("VLM-GRAND")->status == ProductStatus::upToDate && ! grandCard->isBusy();
        },
        30000));
    TestSupport::flushMessageThread();
    note();

    // "Updating..." may pass between two looks; the others are held until they are seen.
    seen.removeString ("Updating...");
    EXPECT_EQ (seen, (juce::StringArray { "Ready To Install", "Waiting...", "Installing...", "Up To Date" }));
    EXPECT_TRUE (grandCard->detailsPanel.progression.getAttributedText().getText().endsWith ("%"));
    EXPECT_TRUE (grandCard->downloadButton.isEnabled());
}

TEST_F (ProductsPageTest, CancelOfAWaitingJobAndOfARunningOneWithAThirdWaiting)
{
    for (const auto* code : { "VLM-GRAND", "ASH-UPRIGHT", "CRV-ENSEMBLE" })
        holdImage (code);

    signInAndList();

    for (const auto* code : { "VLM-GRAND", "ASH-UPRIGHT", "CRV-ENSEMBLE" })
        card (code)->downloadButton.onClick();

    ASSERT_TRUE (TestSupport::pumpUntil (
        [this]
        {
            return card ("VLM-GRAND")->getStatusText() == "Updating..." &&
                   card ("ASH-UPRIGHT")->getStatusText() == "Updating...";
        },
        20000));
    TestSupport::flushMessageThread();
    EXPECT_EQ (activeJobs(), 2);
    EXPECT_EQ (card ("CRV-ENSEMBLE")->getStatusText(), "Waiting...");

    // The waiting job: its card goes idle, the count stays.
    card ("CRV-ENSEMBLE")->cancelButton.onClick();
    EXPECT_EQ (activeJobs(), 2);
    TestSupport::flushMessageThread();
    EXPECT_FALSE (card ("CRV-ENSEMBLE")->isBusy());
    EXPECT_EQ (card ("CRV-ENSEMBLE")->getStatusText(), "Ready To Install");

    // Queue it again, then cancel a running one: the waiting job starts.
    card ("CRV-ENSEMBLE")->downloadButton.onClick();
    TestSupport::flushMessageThread();
    EXPECT_EQ (card ("CRV-ENSEMBLE")->getStatusText(), "Waiting...");

    // The running job reports its cancel from its thread, once its download has stopped.
    card ("VLM-GRAND")->cancelButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! card ("VLM-GRAND")->isBusy(); }, 20000));
    TestSupport::flushMessageThread();
    EXPECT_EQ (card ("VLM-GRAND")->getStatusText(), "Ready To Install");
    ASSERT_TRUE (
        TestSupport::pumpUntil ([this] { return card ("CRV-ENSEMBLE")->getStatusText() == "Updating..."; }, 20000));
    EXPECT_EQ (activeJobs(), 2);
    EXPECT_FALSE (view->refreshButton.isEnabled());
}
