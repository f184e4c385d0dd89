// The products page controller with a real Manager: the sections and their order, the
// "Install All (n)" caption, refresh, install all, scrolling to a card, the "Ops.." box.

#include "tests/app/ProductsPageFixture.h"
#include "tests/support/ProductListTestSupport.h"
#include "tests/support/XmlShapes.h"

namespace
{
// Catalogues are built straight into the manager's families and products arrays, and the
// controller is then asked to list them. The test reads the finished rows only after
// waitUntilListBuilt reports the list as built.
class ProductsPageCatalogueTest : public ProductsPageTest
{
public:
    // The identifier is the array's size after the add, so families get 1, 2, 3 in the order
    // added. Identifiers start again at 1 whenever the families array has been emptied, as each
    // case of SectionsAndCardsAreSorted does.
    ProductFamily* addFamily (const juce::String& name, int ordering)
    {
        auto* family = manager->families.add (new ProductFamily());
        family->identifier = manager->families.size();
        family->name = name;
        family->ordering = ordering;
        return family;
    }

    // A null family links the product to no family and records "Nowhere" as its family name. The
    // record made by make (free) is released and added to the manager's products array, which
    // holds it from then on.
    Product* addProduct (int id, const juce::String& name, ProductFamily* family, int ordering,
                         int status = ProductStatus::notInstalled, bool free = false)
    {
        auto* product = manager->products.add (
            ProductRecord { id, "C" + juce::String (id), name, family != nullptr ? family->name : "Nowhere" }
                .make (free)
                .release());
        product->linkedFamily = family;
        product->ordering = ordering;
        product->status = status;
        return product;
    }

    /** Header titles in brackets and product names, in display order. */
    juce::StringArray listed() const
    {
        return listRows ([] (const Product& product) { return product.name; });
    }
};
} // namespace

//==============================================================================
TEST_F (ProductsPageCatalogueTest, SectionsAndCardsAreSorted)
{
    // build fills an empty catalogue through the fixture's helpers; expected holds the rows in
    // display order, with headers in brackets.
    struct Case
    {
        const char* name;
        std::function<void (ProductsPageCatalogueTest&)> build;
        juce::StringArray expected;
    };

    // Each case starts from an empty catalogue, so the families and products of earlier cases
    // never leak into the later ones.
    const Case cases[] = {
        { "families, orderings, identifiers, discontinued",
          [] (ProductsPageCatalogueTest& t)
          {
              auto* a = t.addFamily ("A", 1);
              auto* b = t.addFamily ("B", 2);
              // a1 (id 7) and a2 (id 3) share ordering 5 in family A, and the expected row list
              // puts a2 first. Products with equal ordering therefore fall back to their
              // identifier, smaller first.
              t.addProduct (7, "a1", a, 5);
              t.addProduct (3, "a2", a, 5);
              t.addProduct (9, "b1", b, 1);
              // d1 is in family A but is discontinued, so it is listed under the discontinued
              // header at the end, not under [A].
              t.addProduct (4, "d1", a, 1, ProductStatus::discontinued);
          },
          { "[A]", "a2", "a1", "[B]", "b1", "[Discontinued Products]", "d1" } },
        { "a family at 10000 after the discontinued header, before discontinued cards",
          [] (ProductsPageCatalogueTest& t)
          {
              // Late is added before Early but sorts by its ordering of 10000. That places its
              // header after the discontinued header, while its card l1 still comes before the
              // discontinued card d1.
              auto* late = t.addFamily ("Late", 10000);
              auto* early = t.addFamily ("Early", 1);
              t.addProduct (1, "d1", early, 1, ProductStatus::discontinued);
              t.addProduct (2, "l1", late, 1);
              t.addProduct (3, "e1", early, 1);
          },
          { "[Early]", "e1", "[Discontinued Products]", "[Late]", "l1", "d1" } },
        { "titles compared case-sensitively; one family with only discontinued products has no section",
          [] (ProductsPageCatalogueTest& t)
          {
              auto* strings = t.addFamily ("Strings", 1);
              auto* lower = t.addFamily ("strings", 2);
              // Old holds only the discontinued o1, so no [Old] header appears; o1 shows only
              // under the discontinued header.
              auto* old = t.addFamily ("Old", 3);
              t.addProduct (1, "s1", strings, 1);
              t.addProduct (2, "s2", lower, 1);
              t.addProduct (3, "o1", old, 1, ProductStatus::discontinued);
          },
          { "[Strings]", "s1", "[strings]", "s2", "[Discontinued Products]", "o1" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // As the manager does: the replaced catalogue lives until the cards showing it are gone.
        juce::ReferenceCountedArray<Product> replacedProducts;
        juce::OwnedArray<ProductFamily> replacedFamilies;
        // The swap leaves the manager's arrays empty for build. The families land in an
        // OwnedArray, which deletes them at the end of this iteration, once the list shows the new
        // catalogue.
        replacedProducts.swapWith (manager->products);
        replacedFamilies.swapWith (manager->families);

        c.build (*this);
        // A failed wait stops the test instead of comparing a partly built list.
        controller->populateProductList();
        ASSERT_TRUE (ProductListTestSupport::waitUntilListBuilt (*controller));
        EXPECT_EQ (listed(), c.expected);
    }
}

// Both families have ordering 1. The expected rows show both headers first, and then the cards by
// their own ordering: b1 (ordering 1) before a1 (ordering 2), whatever their families. The order
// of the two headers between themselves is not checked.
TEST_F (ProductsPageCatalogueTest, FamiliesWithEqualOrderingShareTheirCardsAfterBothHeaders)
{
    auto* a = addFamily ("A", 1);
    auto* b = addFamily ("B", 1);
    addProduct (1, "a1", a, 2);
    addProduct (2, "b1", b, 1);
    controller->populateProductList();
    ASSERT_TRUE (ProductListTestSupport::waitUntilListBuilt (*controller));

    const auto rows = listed();
    ASSERT_EQ (rows.size(), 4);
    EXPECT_TRUE (rows[0].startsWith ("[") && rows[1].startsWith ("["));
    EXPECT_EQ (rows[2], "b1");
    EXPECT_EQ (rows[3], "a1");
}

// compareElements is called on bare list items, away from the main view. It returns -1, 0 or 1.
TEST_F (ProductsPageCatalogueTest, SorterTableForPairs)
{
    auto* family = addFamily ("F", 5);
    auto* card = new VEXO_ProductComponent (addProduct (1, "p", family, 1), desktop.themes);
    auto* discontinued =
        new VEXO_ProductComponent (addProduct (2, "d", family, 1, ProductStatus::discontinued), desktop.themes);
    // This standalone list uses the main view's layout. Items are indexed in insertion order: the
    // two cards are 0 and 1, and the sections that follow are 2 to 4.
    QV_ListPanel list (VEXO_MainView::layout(), QV_ListPanel::Axis::vertical);
    list.insertItem (card, true, -1, true, true);
    list.insertItem (discontinued, true, -1, true, true);
    // The last argument is the section's key, which the sorter compares with other keys and with a
    // card's family ordering.
    list.addSection ("at 5", {}, {}, 5);
    list.addSection ("at 6", {}, {}, 6);
    list.addSection ("also at 5", {}, {}, 5);

    auto* cardItem = list.items[0];
    auto* discontinuedItem = list.items[1];
    auto* at5 = list.items[2];
    auto* at6 = list.items[3];
    auto* alsoAt5 = list.items[4];
    using Sorter = VEXO_MainViewController::ProductsListSorter;

    EXPECT_EQ (Sorter::compareElements (cardItem, discontinuedItem), -1);
    EXPECT_EQ (Sorter::compareElements (discontinuedItem, cardItem), 1);
    EXPECT_EQ (Sorter::compareElements (cardItem, cardItem), 0);
    EXPECT_EQ (Sorter::compareElements (at5, at6), -1);
    EXPECT_EQ (Sorter::compareElements (at5, alsoAt5), 0);
    // The card's family has ordering 5. It sorts after the section keyed 5 and before the one
    // keyed 6, so its cards follow their own header and come before the next one.
    EXPECT_EQ (Sorter::compareElements (cardItem, at5), 1) << "family ordering equal to the key: after";
    EXPECT_EQ (Sorter::compareElements (cardItem, at6), -1);
    EXPECT_EQ (Sorter::compareElements (at6, cardItem), 1);
    // The discontinued card is in the same family, yet it still sorts after the section keyed 6.
    EXPECT_EQ (Sorter::compareElements (discontinuedItem, at6), 1);
}

// The six products give the caption's counts. Counted are p1 (notInstalled), p2 (updateAvailable)
// and p3 (betaInstalled); u1 (upToDate) is never counted. With free products excluded, f1 and f2
// drop out, giving 3, and with them back in, 5. The description counts the four non-free products
// p1, p2, p3 and u1.
TEST_F (ProductsPageCatalogueTest, TheInstallAllCaptionFollowsTheCountAndTheSetting)
{
    // With an empty catalogue the caption has no count and the button is disabled.
    controller->populateProductList();
    EXPECT_EQ (view->installAllButton.getButtonText(), "Install All");
    EXPECT_FALSE (view->installAllButton.isEnabled());
    EXPECT_EQ (view->titleLabel.getTitle(), "Here you can manage your 0 purchased products");

    auto* family = addFamily ("F", 1);
    addProduct (1, "p1", family, 1, ProductStatus::notInstalled);
    addProduct (2, "p2", family, 2, ProductStatus::updateAvailable);
    addProduct (3, "p3", family, 3, ProductStatus::betaInstalled);
    addProduct (4, "f1", family, 4, ProductStatus::notInstalled, true);
    addProduct (5, "f2", family, 5, ProductStatus::updateAvailable, true);
    addProduct (6, "u1", family, 6, ProductStatus::upToDate);

    manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::excludeFreeProductsFromInstallAll, true,
                                                nullptr);
    controller->populateProductList();
    EXPECT_EQ (view->installAllButton.getButtonText(), "Install All (3)");
    EXPECT_TRUE (view->installAllButton.isEnabled());
    EXPECT_EQ (view->titleLabel.getDescription(), "Here you can manage your 4 purchased products");

    // No populateProductList follows the setting change, yet the caption moves from 3 to 5 and
    // back. It therefore follows the setting as soon as the setting changes.
    manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::excludeFreeProductsFromInstallAll, false,
                                                nullptr);
    EXPECT_EQ (view->installAllButton.getButtonText(), "Install All (5)");

    manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::excludeFreeProductsFromInstallAll, true,
                                                nullptr);
    EXPECT_EQ (view->installAllButton.getButtonText(), "Install All (3)");
}

TEST_F (ProductsPageCatalogueTest, GotoScrollsToTheCardInAnyLetterCaseAndIgnoresEverythingElse)
{
    auto* family = addFamily ("F", 1);

    // The thirty products share one family, so the list is one header followed by cards 1 to 30 in
    // ordering order.
    for (int i = 1; i <= 30; ++i)
        addProduct (i, "Product " + juce::String (i), family, i);

    controller->populateProductList();
    view->updateVisualState();
    auto& viewport = view->productList.viewport;

    // The action goes to every Manager listener, as one from the manager would; the controller is
    // one of those listeners.
    const auto scrollTo = [this] (juce::StringArray action)
    { manager->listeners.call ([&] (Manager::Listener& l) { l.userInterfaceAction (action); }); };

    // Card 20 is the 21st item (after the header): 4 + 35 + 8 + 19 * 108.
    const auto card20Top = 4 + 35 + 8 + 19 * 108;

    // Both the verb and the product name are matched without regard to letter case.
    scrollTo ({ "goto", "PRODUCT 20" });
    EXPECT_EQ (viewport.getViewPositionY(), card20Top);

    // One word alone, three words, another verb and an unknown name all leave the view where card
    // 20 put it.
    for (const auto& ignored : { juce::StringArray { "GOTO" }, juce::StringArray { "GOTO", "Product 3", "x" },
                                 juce::StringArray { "OPEN", "Product 3" }, juce::StringArray { "GOTO", "Nothing" } })
    {
        scrollTo (ignored);
        EXPECT_EQ (viewport.getViewPositionY(), card20Top) << ignored.joinIntoString ("|");
    }

    scrollTo ({ "GoTo", "product 1" });
    // Product 1 is the first card, right after the header, at 4 + 35 + 8 = 47.
    EXPECT_EQ (viewport.getViewPositionY(), 4 + 35 + 8);
}

//==============================================================================
TEST_F (ProductsPageTest, SignInListsTheCatalogueAndEveryCardPointsToALiveProduct)
{
    // Each entry names the notification after which some card's product was missing from the
    // catalogue. A card is listed once for every such product.
    juce::StringArray problems;

    // After each of Manager's notifications, every card's product must be in the catalogue.
    struct Checker final : public Manager::Listener
    {
        Checker (VEXO_MainViewController& c, Manager& m, juce::StringArray& p)
            : controller (c),
              manager (m),
              problems (p)
        {
        }

        void check (const char* when)
        {
            // contains compares pointers, so a card pointing at a replaced Product with the same
            // data still counts as a problem.
            for (auto* card : controller.getCards())
                if (! manager.products.contains (card->product))
                    problems.add (when);
        }

        void productAdded (Product*) override { check ("productAdded"); }
        void userChanged (User*) override { check ("userChanged"); }
        void updateReport (bool) override { check ("updateReport"); }

        VEXO_MainViewController& controller;
        Manager& manager;
        juce::StringArray& problems;
    } checker (*controller, *manager, problems);

    manager->addListener (&checker); // called before the controller

    // The sign-in lists ten cards, and the page is no longer fetching when signInAndList returns.
    signInAndList();
    EXPECT_EQ (controller->getCards().size(), 10);
    EXPECT_FALSE (view->fetching);

    // A second sign-in replaces the whole catalogue on the account worker, a refresh on the
    // message thread.
    signInAndList();
    controller->triggerRefresh();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! view->fetching && controller->getCards().size() == 10; }));

    // The checker lives on the stack, so it has to leave the manager's listeners before the test
    // returns. Otherwise the manager would keep a pointer to it.
    manager->removeListener (&checker);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString (", ");
}

TEST_F (ProductsPageTest, RefreshEmptiesNotificationsShowsFetchingAndEmptiesTheListBeforeTheRequest)
{
    signInAndList();
    manager->notificationManager.addNotification ("n1", "t", "m", {});
    // The flush runs what the sign-in and the notification posted. Clearing afterwards means later
    // counts see only the refresh's requests.
    TestSupport::flushMessageThread();
    backend.clearRequests();

    controller->triggerRefresh();
    // These checks run right after triggerRefresh returns, before the message loop turns.
    // Fetching, the message view and the emptied list are therefore set at once, on the call
    // itself.
    EXPECT_TRUE (view->fetching);
    EXPECT_TRUE (view->updateMessageView.isShowing());
    EXPECT_FALSE (view->productList.isShowing());
    EXPECT_EQ (view->productList.items.size(), 0);
    EXPECT_EQ (countRequests ("installer/families"), 0) << "posted, not run yet";

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! view->fetching && controller->getCards().size() == 10; }));
    EXPECT_EQ (countRequests ("installer/families"), 1);
    for (const auto* notification : manager->notificationManager.notifications)
        EXPECT_NE (notification->identifier, "n1");
}

// A catalogue list that cannot be read takes away only its own cards: the page shows the lists that
// were read, says above them which list could not be read (so that no owned products is not taken
// for an account that owns none), "Install All" counts what is shown, and a good Refresh brings
// every card back and the message goes.
TEST_F (ProductsPageTest, AnUnreadableListTakesAwayOnlyItsCardsAndIsNamedUntilAGoodRefresh)
{
    const auto manyNames = XmlShapes::elementsOfTooManyNames();
    const DevBackend::Reply notXml { 200, "Service unavailable", "text/plain" };
    const DevBackend::Reply cutInATag { 200, "<ravazudarururoru><status>1</st" };

    // endpoints and replies are paired by index. ownedShown and freeShown tell whether the owned
    // or the free products keep their cards.
    const struct
    {
        const char* name;
        std::vector<std::string> endpoints;
        std::vector<DevBackend::Reply> replies;
        const char* message;
        bool ownedShown, freeShown;
    } cases[] = {
        { "families refused",
          { "installer/families" },
          { { 200, DevBackend::envelope (1, {}, manyNames) } },
          "The product families could not be read. Please Refresh to try again.",
          true,
          true },
        { "owned products not XML",
          { "installer/products" },
          { notXml },
          "The owned products could not be read. Please Refresh to try again.",
          false,
          true },
        { "free products cut in a tag",
          { "installer/freeproducts" },
          { cutInATag },
          "The free products could not be read. Please Refresh to try again.",
          true,
          false },
        { "families and free products",
          { "installer/families", "installer/freeproducts" },
          { notXml, cutInATag },
          "The product families and the free products could not be read. Please Refresh to try again.",
          true,
          false },
        { "every list",
          { "installer/families", "installer/products", "installer/freeproducts" },
          { notXml, notXml, cutInATag },
          VEXO_MainView::unreadableCatalogueText,
          false,
          false },
    };

    // Free products are counted in the caption here, matching the tally below, which does not look
    // at isFree.
    manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::excludeFreeProductsFromInstallAll, false,
                                                nullptr);
    signInAndList();

    // These counts come from a full catalogue and are the baseline that each case's cards are
    // compared with.
    int owned = 0, free = 0;

    for (const auto* p : manager->products)
        (p->isFree() ? free : owned)++;

    ASSERT_GT (owned, 0);
    ASSERT_GT (free, 0);

    // Without the owned list, a product that is both owned and free comes from the free list.
    int freeListed = 0;

    // Traced for "owned products not XML": no owned cards remain, and the free cards number
    // freeListed instead of free.
    for (const auto id : DemoCatalogue::freeProducts())
        if (const auto* listed = DemoCatalogue::findProduct (id); listed != nullptr && listed->code != excludedCode)
            ++freeListed;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Overrides stay in place until clearOverrides, so every request to these endpoints gets
        // the bad reply during the refresh.
        for (size_t i = 0; i < c.endpoints.size(); ++i)
            backend.overrideReply (c.endpoints[i], c.replies[i]);

        controller->triggerRefresh();
        // First the refresh has to end, then the cards have to catch up with the manager's
        // products. The final flush lets the layout settle before positions are compared.
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! view->fetching && ! manager->isRefreshRunning(); }));
        ASSERT_TRUE (
            TestSupport::pumpUntil ([this] { return controller->getCards().size() == manager->products.size(); }));
        TestSupport::flushMessageThread();

        EXPECT_TRUE (view->unreadableCatalogueMessage.isShowing());
        EXPECT_EQ (view->unreadableCatalogueMessage.getAttributedText().getText(), juce::String (c.message));
        EXPECT_TRUE (view->productList.isShowing());
        EXPECT_LE (view->unreadableCatalogueMessage.getBottom(), view->productList.getY()) << "above the list";
        EXPECT_FALSE (view->updateMessageView.isShowing());
        EXPECT_TRUE (view->refreshButton.isEnabled());

        int ownedCards = 0, freeCards = 0, installable = 0;

        for (auto* shown : controller->getCards())
        {
            (shown->product->isFree() ? freeCards : ownedCards)++;
            // A shown card counts as installable unless it is up to date or discontinued. With
            // none installable, the caption is plain "Install All".
            installable += shown->product->status != ProductStatus::upToDate &&
                                   shown->product->status != ProductStatus::discontinued
                               ? 1
                               : 0;
        }

        EXPECT_EQ (ownedCards, c.ownedShown ? owned : 0);
        EXPECT_EQ (freeCards, c.freeShown ? (c.ownedShown ? free : freeListed) : 0);
        EXPECT_EQ (view->installAllButton.getButtonText(),
                   installable > 0 ? "Install All (" + juce::String (installable) + ")" : juce::String ("Install All"));

        // The good refresh restores the full catalogue, owned + free cards, so the next case
        // starts from the same baseline.
        backend.clearOverrides();
        controller->triggerRefresh();
        ASSERT_TRUE (TestSupport::pumpUntil (
            [this, owned, free] { return ! view->fetching && controller->getCards().size() == owned + free; }));
        TestSupport::flushMessageThread();

        EXPECT_FALSE (view->unreadableCatalogueMessage.isShowing());
        EXPECT_TRUE (view->productList.isShowing());
    }
}

// While the welcome page is due, both Install All and a card's download open the same settings
// page and queue no job.
TEST_F (ProductsPageTest, InstallAllOpensTheWelcomePageWhileItIsDue)
{
    signInAndList();
    manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, true, nullptr);

    view->installAllButton.triggerClick();
    card ("VLM-GRAND")->downloadButton.onClick();
    TestSupport::flushMessageThread();

    EXPECT_EQ (navigation.pages,
               (juce::StringArray { "Main Menu|Plugins, Formats & Path", "Main Menu|Plugins, Formats & Path" }));
    EXPECT_EQ (manager->productsInstallerManager.getNumJobs(), 0);
}

TEST_F (ProductsPageTest, WhileAJobRunsTheButtonsAreDisabledAndTheCaptionStays)
{
    // The held image keeps VLM-GRAND's job running, so the page can be looked at mid-job.
    holdImage ("VLM-GRAND");
    signInAndList();
    const auto caption = view->installAllButton.getButtonText();
    // Seven products are installable after sign-in; this caption must still read the same while
    // the job runs.
    EXPECT_EQ (caption, "Install All (7)");

    // The job runs once its image is asked for. Its card's "Updating..." is not waited for: the
    // card hears of the queued job through the message loop and of the started download from the
    // job's thread, so on a busy machine "Waiting..." can come last.
    card ("VLM-GRAND")->downloadButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return activeJobs() == 1 && backend.countRequests ("/held/VLM-GRAND.dmg") == 1; }, 20000));
    TestSupport::flushMessageThread();

    EXPECT_EQ (view->installAllButton.getButtonText(), caption);
    EXPECT_FALSE (view->installAllButton.isEnabled());
    EXPECT_FALSE (view->refreshButton.isEnabled());

    // Cancelling ends the job. Refresh comes back first, and Install All is checked only once
    // Refresh is enabled again.
    card ("VLM-GRAND")->cancelButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return view->refreshButton.isEnabled(); }));
    EXPECT_TRUE (view->installAllButton.isEnabled());
}

TEST_F (ProductsPageTest, AnInvalidLinkShowsOpsUnlessAnotherCalloutShows)
{
    signInAndList();
    // Every download request now gets an envelope with status 0 and "No such file", the invalid
    // link that leads to the "Ops.." box.
    backend.overrideReply ("installer/download", DevBackend::Reply { 200, DevBackend::envelope (0, "No such file") });

    // First with the options menu of another card open: the report is dropped.
    card ("ASH-UPRIGHT")->optionsButton.onClick();
    ASSERT_TRUE (presenter.hasCurrentCallout());
    // The menu pointer is kept so that its identity can be checked after the failure.
    const auto* menu = presenter.getCurrentContent();

    manager->downloadAndInstallProduct (product ("VLM-GRAND"));
    // The failed download leaves the card at "Ready To Install" and idle. The menu still showing
    // afterwards means the report was dropped, not queued behind the menu.
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return card ("VLM-GRAND")->getStatusText() == "Ready To Install" && ! card ("VLM-GRAND")->isBusy(); },
        20000));
    TestSupport::flushMessageThread();
    EXPECT_EQ (presenter.getCurrentContent(), menu);

    presenter.hideCurrentCallout();
    manager->downloadAndInstallProduct (product ("VLM-GRAND"));
    // With no callout up, the same failure now brings up the box.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return presenter.hasCurrentCallout(); }, 20000));

    auto* box = dynamic_cast<QV_SimpleMessageBox*> (presenter.getCurrentContent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->titleLabel.getText(), "Ops..");
    EXPECT_EQ (box->confirmButton.getButtonText(), "Ok");
    // The message names the product by its display name, Velmora Grand, not by its code.
    EXPECT_EQ (box->messageText.getAttributedText().getText(),
               "It seems that the download link is not valid or file for Velmora Grand doesn't exist.\nPlease retry. "
               "If the problem persists, contact the Quarvel support.");
}
