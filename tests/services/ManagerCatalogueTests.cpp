// The catalogue refresh: the three requests, the merge of the two product lists, the families,
// the notifications, and the hand-over of the new lists to the message thread.

#include "tests/support/ManagerTestFixture.h"
#include "tests/support/XmlShapes.h"

#include "services/ProductStatus.h"
#include "services/ProductType.h"
#include "services/SafeXml.h"
#include "services/VEXO_SettingsProperties.h"

#include <algorithm>

namespace
{
// The name goes in as given, so callers write its XML escapes themselves, as twoFamilies does with
// "&amp;".
std::string familyRecord (int id, const std::string& name)
{
    return "<item><id_family>" + std::to_string (id) + "</id_family><name>" + name +
           "</name><ordering>1</ordering><active>1</active></item>";
}

// Ids 1 and 2, in that order; later tests link products by family texts found in these names, such
// as "Pianos" or "Strings".
const std::string twoFamilies = familyRecord (1, "Pianos &amp; Keys") + familyRecord (2, "Orchestral Strings");

// Adds to ManagerTest the serving of the three catalogue lists and readers of manager->products in
// catalogue order.
class CatalogueTest : public ManagerTest
{
protected:
    using ManagerTest::serve; // the backend's set-up, which the catalogue variant below would hide

    /** Replaces the three catalogue lists the backend answers with. */
    void serve (const std::string& families, const std::string& owned, const std::string& free)
    {
        // Each list goes to its own endpoint; tests pass an empty string for a list without
        // records.
        serveCatalogue ("installer/families", families);
        serveCatalogue ("installer/products", owned);
        serveCatalogue ("installer/freeproducts", free);
    }

    juce::Array<int> ids() const
    {
        juce::Array<int> list;

        for (const auto* product : manager->products)
            list.add (product->id);

        return list;
    }

    juce::Array<int> types() const
    {
        juce::Array<int> list;

        for (const auto* product : manager->products)
            list.add (product->type);

        return list;
    }

    // The first product with the id, or null; tests that read through the result assume the id is
    // present.
    const Product* productWithId (int id) const
    {
        for (const auto* product : manager->products)
            if (product->id == id)
                return product;

        return nullptr;
    }

    // The four notifications of a refresh in order: report start, families replaced, products
    // replaced, report end, each posted with a null argument instead of one family or product.
    static const juce::StringArray& refreshEvents()
    {
        static const juce::StringArray list{"updateReport(false)", "productFamilyAdded(null)", "productAdded(null)",
                                            "updateReport(true)"};
        return list;
    }
};
} // namespace

//==============================================================================
TEST_F (CatalogueTest, OwnedProductsComeFirstAndAProductInBothListsStaysOwned)
{
    // Worked: owned 10 and 11, then free 11 (named "Eleven Free", wrapped in an item) and 12, give
    // 10, 11, 12, with 11 keeping its owned type and its owned name "Eleven".
    serve (twoFamilies, productList ({{10, "TEN", "Ten"}, {11, "ELEVEN", "Eleven"}}),
           "<item>" + productList ({{11, "ELEVEN", "Eleven Free"}, {12, "TWELVE", "Twelve"}}) + "</item>");

    refresh();

    EXPECT_EQ (ids(), juce::Array<int> ({10, 11, 12}));
    EXPECT_EQ (types(), juce::Array<int> ({ProductType::owned, ProductType::owned, ProductType::free}));
    EXPECT_EQ (productWithId (11)->name, "Eleven");
    // Exactly the four refresh notifications, all heard on the message thread.
    EXPECT_EQ (events.events, refreshEvents());
    EXPECT_TRUE (events.allOnMessageThread);
}

TEST_F (CatalogueTest, TheRequestsCarryTheAccountsTokenAndAreLogged)
{
    // Signing in runs a refresh, so the three catalogue requests are already in the backend's
    // record.
    signIn (demoAccount (1));

    for (const auto* endpoint : {"installer/families", "installer/products", "installer/freeproducts"})
    {
        SCOPED_TRACE (endpoint);
        const auto requests = backend.getRequests();
        const auto request =
            std::find_if (requests.begin(), requests.end(), [&] (const auto& r) { return r.endpoint == endpoint; });
        ASSERT_NE (request, requests.end());
        EXPECT_EQ (request->method, "GET");
        // The account's token goes in Authorization and the fixture's key in Api-Key.
        EXPECT_EQ (request->header ("Authorization"), demoAccount (1).token);
        EXPECT_EQ (request->header ("Api-Key"), testKey);
    }

    const auto log = requestLogMessages();
    // The request log must show families, then owned products, then free products.
    const auto families = log.indexOf ("Request Families List");
    const auto owned = log.indexOf ("Request User Products List");
    const auto free = log.indexOf ("Request Free Products List");
    EXPECT_GE (families, 0);
    EXPECT_GT (owned, families);
    EXPECT_GT (free, owned);
}

TEST_F (CatalogueTest, OfTwoFamiliesWithOneIdentifierTheFirstStays)
{
    // Worked: records with ids 3, 1, 3 give two families; "Three again" is dropped and the first
    // record with id 3 keeps the first place.
    serve (familyRecord (3, "Three") + familyRecord (1, "One") + familyRecord (3, "Three again"), "", "");

    refresh();

    ASSERT_EQ (manager->families.size(), 2);
    EXPECT_EQ (manager->families[0]->identifier, 3);
    EXPECT_EQ (manager->families[0]->name, "Three");
    EXPECT_EQ (manager->families[1]->identifier, 1);
}

TEST_F (CatalogueTest, ProductsLinkToTheFirstFamilyWhoseNameContainsTheirFamilyText)
{
    // Worked: "string" is found in "Orchestral Strings", so the match ignores letter case. The
    // empty family text of product 2 links to the first family, since every name contains an empty
    // text. "brass" is in neither name, so product 3 links to none.
    serve (twoFamilies,
           productList ({{1, "A", "Strings Product", "string"},
                         {2, "B", "No Family Text", ""},
                         {3, "C", "Brass Product", "brass"}}),
           "");

    refresh();

    ASSERT_EQ (manager->products.size(), 3);
    ASSERT_NE (productWithId (1)->linkedFamily, nullptr);
    EXPECT_EQ (productWithId (1)->linkedFamily->name, "Orchestral Strings");
    EXPECT_EQ (productWithId (2)->linkedFamily, manager->families[0]);
    EXPECT_EQ (productWithId (3)->linkedFamily, nullptr);
}

TEST_F (CatalogueTest, WithoutFamiliesNoProductIsLinked)
{
    // With no families, even an empty family text links to nothing.
    serve ("", productList ({{1, "A", "Any", ""}}), "");

    refresh();

    ASSERT_EQ (manager->products.size(), 1);
    EXPECT_EQ (manager->products[0]->linkedFamily, nullptr);
}

TEST_F (CatalogueTest, OfTwoFreeRecordsWithOneIdTheLaterStays)
{
    // Worked: free records 20, 21, 20 give 21 then 20 named "Second": the later record replaces
    // the earlier and takes the later position.
    serve ("", "", productList ({{20, "X", "First"}, {21, "Y", "Other"}, {20, "X", "Second"}}));

    refresh();

    EXPECT_EQ (ids(), juce::Array<int> ({21, 20}));
    EXPECT_EQ (productWithId (20)->name, "Second");
}

TEST_F (CatalogueTest, OfTwoOwnedRecordsWithOneIdTheFirstStays)
{
    // The two lists are concatenated into one reply body.
    serve ("", productList ({{30, "X", "First"}}) + productList ({{30, "X", "Second"}}), "");

    refresh();

    ASSERT_EQ (ids(), juce::Array<int> ({30}));
    EXPECT_EQ (productWithId (30)->name, "First");
}

TEST_F (CatalogueTest, AProductIsUpgradedOnlyByAnOwnedTarget)
{
    struct UpgradeCase
    {
        const char* name;
        std::vector<ProductRecord> owned, free;
        bool upgraded;
    };

    // Product 5's record refers to id 7, the target that the cases below place in one list or the
    // other; product 7 names no target.
    const ProductRecord five{5, "FIVE", "Five", "", "1.0.0", 1, 7};
    const ProductRecord seven{7, "SEVEN", "Seven"};

    // upgraded is set only when the target is in the owned list, whatever the order of the two and
    // whether product 5 is owned or free.
    const std::vector<UpgradeCase> cases{
        {"target owned, later in the list", {five, seven}, {}, true},
        {"target owned, earlier in the list", {seven, five}, {}, true},
        {"free product, owned target", {seven}, {five}, true},
        {"target free", {five}, {seven}, false},
        {"target missing", {five}, {}, false},
    };

    for (const auto& upgradeCase : cases)
    {
        SCOPED_TRACE (upgradeCase.name);
        // Each case serves its own lists, so each refresh starts from its own catalogue.
        serve ("", productList (upgradeCase.owned), productList (upgradeCase.free));

        refresh();

        ASSERT_NE (productWithId (5), nullptr);
        EXPECT_EQ (productWithId (5)->upgraded, upgradeCase.upgraded);
        // Product 7 is never marked upgraded, and in the last case it is absent.
        EXPECT_FALSE (productWithId (7) != nullptr && productWithId (7)->upgraded);
    }
}

TEST_F (CatalogueTest, ExcludedCodesNeverEnterTheCatalogueComparedWithLetterCase)
{
    // Both records carrying excludedCode, the owned one and the free one, are dropped; only the
    // record named "Lower Case" stays.
    serve ("", productList ({{1, excludedCode, "Installer"}, {2, "qv-installer", "Lower Case"}}),
           productList ({{3, excludedCode, "Free Installer"}}));

    refresh();

    EXPECT_EQ (productNames(), juce::StringArray ("Lower Case"));
}

TEST_F (CatalogueTest, OwnedProductsWrappedInItemsGiveTheSameCatalogue)
{
    const std::vector<ProductRecord> owned{{1, "A", "One"}, {2, "B", "Two"}};

    serve ("", productList (owned), "");
    refresh();
    const auto direct = productNames();

    // The same two records each wrapped in an item, with an item holding no product between them,
    // must give the same names as the direct list.
    serve ("",
           "<item>" + productList ({owned[0]}) + "</item><item><other/></item><item>" + productList ({owned[1]}) +
               "</item>",
           "");
    refresh();

    EXPECT_EQ (productNames(), direct);
    EXPECT_EQ (direct, juce::StringArray ({"One", "Two"}));
}

TEST_F (CatalogueTest, OnlyTheFreeListIsReadUnderAnotherRootElement)
{
    // The reply's root is "reply" and not the envelope the backend otherwise sends: the families
    // and owned lists give nothing under it, while the free list is still read.
    const auto otherRoot = [] (const std::vector<ProductRecord>& records)
    { return "<reply><status>1</status><error></error>" + productList (records) + "</reply>"; };

    serveCatalogueBody ("installer/families", "<reply>" + familyRecord (1, "Pianos") + "</reply>");
    serveCatalogueBody ("installer/products", otherRoot ({{1, "OWNED", "Owned"}}));
    serveCatalogueBody ("installer/freeproducts", otherRoot ({{2, "FREE", "Free"}}));

    refresh();

    EXPECT_TRUE (manager->families.isEmpty());
    EXPECT_EQ (productNames(), juce::StringArray ("Free"));
}

TEST_F (CatalogueTest, AListThatCannotBeUsedContributesNothingAndTheRefreshGoesOn)
{
    // Makes OWNED's status upToDate; each case checks that the status survives a broken free list.
    writeVersionFile ("OWNED", "Owned\n1.0.0-1");

    struct ReplyCase
    {
        const char* name;
        DevBackend::Reply reply;
    };

    // Replies that still parse: status 0, an error text, an HTTP 500 and an empty body. Each takes
    // away only the free list, and the refresh still posts its four notifications.
    const std::vector<ReplyCase> cases{
        {"status 0", {200, DevBackend::envelope (0, {}, productList ({{2, "FREE", "Free"}}))}},
        {"error text", {200, DevBackend::envelope (1, "Broken", productList ({{2, "FREE", "Free"}}))}},
        {"server error", {500, DevBackend::envelope (1, {}, productList ({{2, "FREE", "Free"}}))}},
        {"empty body", {200, ""}},
    };

    serve (twoFamilies, productList ({{1, "OWNED", "Owned"}}), "");

    for (const auto& replyCase : cases)
    {
        SCOPED_TRACE (replyCase.name);
        // Only the free list is overridden; the families and the owned list come from serve above.
        backend.overrideReply ("installer/freeproducts", replyCase.reply);
        events.clear();

        refresh();

        EXPECT_EQ (productNames(), juce::StringArray ("Owned"));
        EXPECT_EQ (manager->products[0]->status.load(), ProductStatus::upToDate);
        EXPECT_EQ (manager->families.size(), 2);
        EXPECT_EQ (events.events, refreshEvents());
    }
}

// A list that cannot be read at all (refused as XML, or not XML) takes away only what it carries:
// the lists that were read are published, with which one could not be read (so that no owned
// products is not taken for an account that owns none), until a refresh reads every list again.
TEST_F (CatalogueTest, AListThatCannotBeReadTakesAwayOnlyItsOwnAndIsToldUntilAGoodRefresh)
{
    // The body of the families reply in the case "families refused", which the refresh refuses to
    // read.
    const auto manyNames = XmlShapes::elementsOfTooManyNames();
    // A 200 reply typed text/plain whose body is no XML at all.
    const DevBackend::Reply notXml { 200, "Service temporarily unavailable", "text/plain" };

    const struct
    {
        const char* name;
        std::string endpoint;
        DevBackend::Reply reply;
        Manager::UnreadableLists unreadable;
        juce::StringArray products;
        int families;
    } cases[] = {
        { "families refused",
          "installer/families",
          { 200, DevBackend::envelope (1, {}, manyNames) },
          { true, false, false },
          { "Owned", "Free" },
          0 },
        { "owned products not XML", "installer/products", notXml, { false, true, false }, { "Free" }, 2 },
        { "free products not XML", "installer/freeproducts", notXml, { false, false, true }, { "Owned" }, 2 },
        { "free products cut in a tag",
          "installer/freeproducts",
          { 200, "<ravazudarururoru><status>1</st" },
          { false, false, true },
          { "Owned" },
          2 },
    };

    // Install All takes the free products too, so that what it takes is what was read.
    manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::excludeFreeProductsFromInstallAll, false,
                                                nullptr);

    // Each case breaks one list and checks that getUnreadableLists names just it, that the other
    // lists are published and that the four notifications still come. A refresh without overrides
    // then clears the flag and brings back both products and both families.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        serve (twoFamilies, productList ({ { 1, "OWNED", "Owned", "Strings" } }),
               productList ({ { 2, "FREE", "Free", "Pianos" } }));
        backend.overrideReply (c.endpoint, c.reply);
        events.clear();

        refresh();

        const auto unreadable = manager->getUnreadableLists();
        EXPECT_EQ (unreadable.families, c.unreadable.families);
        EXPECT_EQ (unreadable.ownedProducts, c.unreadable.ownedProducts);
        EXPECT_EQ (unreadable.freeProducts, c.unreadable.freeProducts);
        EXPECT_TRUE (manager->isCatalogueUnreadable());
        EXPECT_EQ (productNames(), c.products);
        EXPECT_EQ (manager->families.size(), c.families);
        // Neither product is installed, so each product that was read counts as one available
        // update.
        EXPECT_EQ (manager->getNumberOfAvailableUpdates(), c.products.size()) << "Install All takes what was read";
        EXPECT_EQ (events.events, refreshEvents());

        // Without the families, a product keeps its family text and links to none.
        for (const auto* product : manager->products)
            EXPECT_EQ (product->linkedFamily == nullptr, c.unreadable.families) << product->name;

        backend.clearOverrides();
        refresh();

        EXPECT_FALSE (manager->isCatalogueUnreadable());
        EXPECT_EQ (productNames(), juce::StringArray ({ "Owned", "Free" }));
        EXPECT_EQ (manager->families.size(), 2);
    }
}

TEST_F (CatalogueTest, AReplyOfTenMebibytesIsReadWholeAndARefusedOneIsLogged)
{
    // 15,000 owned products of about 700 bytes each, as a large account's catalogue looks.
    constexpr int count = 15000;
    // A 600-byte description in each record takes the reply past 10 MiB, which the assertion
    // checks before the refresh.
    const std::string description (600, 'd');
    std::string records;

    for (int id = 1; id <= count; ++id)
        records += "<item><id>" + std::to_string (id) + "</id><ProductCode>P" + std::to_string (id)
                 + "</ProductCode><ProductName>Product " + std::to_string (id) + "</ProductName><description>"
                 + description + "</description></item>";

    const auto reply = DevBackend::envelope (1, {}, "<products>" + records + "</products>");
    ASSERT_GT (reply.size(), 10u * 1024 * 1024);

    serve (twoFamilies, "", "");
    backend.overrideReply ("installer/products", {200, reply});
    refresh();

    // On failure, the start of the request log is printed, where a refused reply would show.
    ASSERT_EQ (manager->products.size(), count) << requestLogMessages().joinIntoString ("\n").substring (0, 3000);
    EXPECT_EQ (manager->products.getLast()->name, "Product " + juce::String (count));

    // A reply nested too deep to be read says so in the log, instead of vanishing silently.
    const auto deep = juce::String::repeatedString ("<e>", SafeXml::maxNesting + 1) + juce::String::repeatedString ("</e>", SafeXml::maxNesting + 1);
    // One level deeper than SafeXml::maxNesting, so the reply is refused and the owned list ends
    // empty.
    backend.overrideReply ("installer/products", {200, DevBackend::envelope (1, {}, deep.toStdString())});
    refresh();

    EXPECT_TRUE (manager->products.isEmpty());
    // The log line must begin with this text; the column number after it is not compared.
    const auto refusedLine = ">> Reply refused as XML - depth: elements nested " + juce::String (SafeXml::maxNesting + 1)
                             + " deep, more than " + juce::String (SafeXml::maxNesting) + " (line 2, column ";
    const auto log = requestLogMessages();
    EXPECT_TRUE (std::any_of (log.begin(), log.end(), [&] (const juce::String& line) { return line.startsWith (refusedLine); }))
        << log.joinIntoString ("\n");
}

TEST_F (CatalogueTest, EachOfTheThreeRepliesIsParsedOnceOnItsWayFromTheEnvelopeToTheRecords)
{
    serve (twoFamilies, productList ({{10, "TEN", "Ten", "Strings"}}), productList ({{12, "TWELVE", "Twelve"}}));
    // textsParsed is cumulative; a difference of three over the refresh means each reply was
    // parsed once on its way from the envelope to the records.
    const auto parsesBefore = SafeXml::textsParsed();

    refresh();

    EXPECT_EQ (SafeXml::textsParsed() - parsesBefore, 3);
    EXPECT_EQ (ids(), juce::Array<int> ({10, 12}));
    EXPECT_EQ (manager->families.size(), 2);
    ASSERT_NE (productWithId (10)->linkedFamily, nullptr);
    // The family text "Strings" links product 10 to the second family, id 2.
    EXPECT_EQ (productWithId (10)->linkedFamily->identifier, 2);
}

TEST_F (CatalogueTest, ARefreshWhileOfflinePostsItsFourNotificationsAndEmptiesTheLists)
{
    serve (twoFamilies, productList ({{1, "A", "One"}}), "");
    refresh();
    ASSERT_EQ (manager->products.size(), 1);
    events.clear();

    // With the backend stopped every request fails, yet the refresh empties both lists and still
    // posts all four notifications.
    backend.stop();
    refresh();

    EXPECT_TRUE (manager->products.isEmpty());
    EXPECT_TRUE (manager->families.isEmpty());
    EXPECT_EQ (events.events, refreshEvents());
}

TEST_F (CatalogueTest, EveryProductGetsItsStatusAndNotificationBeforeTheListIsAnnounced)
{
    serve ("",
           productList ({{1, "CURRENT", "Current", "", "1.0.0", 5},
                         {2, "OUTDATED", "Outdated", "", "2.0.0", 5},
                         {3, "MISSING", "Missing"}}),
           "");
    // Worked: CURRENT's installed 1.0.0-5 equals its catalogue version, so it is upToDate.
    // OUTDATED has 1.9.0-5 against 2.0.0-5, so updateAvailable. MISSING has no version file, so
    // notInstalled.
    writeVersionFile ("CURRENT", "Current\n1.0.0-5");
    writeVersionFile ("OUTDATED", "Outdated\n1.9.0-5");

    juce::Array<int> statusesAtAnnouncement;
    // Reads every product's status at the moment productAdded is heard, so statuses must be set
    // before the list is announced.
    struct Probe final : Manager::Listener
    {
        std::function<void()> onProductsReplaced;
        void productAdded (Product*) override { onProductsReplaced(); }
    } probe;

    probe.onProductsReplaced = [&]
    {
        for (const auto* product : manager->products)
            statusesAtAnnouncement.add (product->status);
    };

    manager->addListener (&probe);
    refresh();
    manager->removeListener (&probe);

    EXPECT_EQ (statusesAtAnnouncement, juce::Array<int> ({ProductStatus::upToDate, ProductStatus::updateAvailable,
                                                          ProductStatus::notInstalled}));
    ASSERT_EQ (manager->notificationManager.notifications.size(), 1);
    // Only the outdated product gets a notification, named "update_" followed by its code.
    EXPECT_EQ (manager->notificationManager.notifications[0]->identifier, "update_OUTDATED");
}

TEST_F (CatalogueTest, ListenersHearEachNotificationMostRecentlyAddedFirst)
{
    std::vector<juce::String> order;
    // A second listener, added after the fixture's one, writing to the same ordered log.
    ManagerEventLog second ("second");
    addListenerSharingTheLog (second, order);

    serve ("", "", "");
    refresh();
    manager->removeListener (&second);

    // The listener added later, "second", hears each notification before "events".
    EXPECT_EQ (order, (std::vector<juce::String>{"second:updateReport(false)", "events:updateReport(false)",
                                                 "second:productFamilyAdded(null)", "events:productFamilyAdded(null)",
                                                 "second:productAdded(null)", "events:productAdded(null)",
                                                 "second:updateReport(true)", "events:updateReport(true)"}));
}

//==============================================================================
TEST_F (CatalogueTest, TheListsChangeOnlyWhenAnnouncedAndReplacedOnesStayReadableUntilThen)
{
    serve (twoFamilies, productList ({{1, "A", "One", "Pianos"}}), "");
    refresh();

    // A raw pointer to the first product, read again after the lists are replaced; it must stay
    // valid until the announcements end.
    const Product* oldProduct = manager->products[0].get();
    serve (familyRecord (5, "Synthesizers"), productList ({{2, "B", "Two", "Synth"}}), "");

    juce::StringArray seen;
    struct Probe final : Manager::Listener
    {
        std::function<void (const juce::String&, bool)> onEvent;
        void updateReport (bool ended) override { onEvent (ended ? "end" : "start", !ended); }
        void productFamilyAdded (ProductFamily*) override { onEvent ("families", true); }
        void productAdded (Product*) override { onEvent ("products", true); }
    } probe;

    // Each notification records the current first product, its family and the first family;
    // readReplaced also reads the old product, which every notification but the last must still
    // find intact.
    probe.onEvent = [&] (const juce::String& event, bool readReplaced)
    {
        // The expected lines show families swapped at productFamilyAdded and products only at
        // productAdded, so between the two the old product still reads its old family, outside the
        // new list.
        auto line = event + ": " + manager->products[0]->name + " in " + manager->products[0]->linkedFamily->name +
                    ", first family " + manager->families[0]->name;

        // A page may still hold the replaced product until it has heard productAdded (nullptr).
        if (readReplaced)
            line << ", replaced " << oldProduct->name << " in " << oldProduct->linkedFamily->name;

        seen.add (line);
    };

    manager->addListener (&probe);
    // Starts the refresh and returns; the lists stay as they are until its notifications run on
    // the message loop.
    manager->requestProductsList();

    EXPECT_EQ (manager->products[0].get(), oldProduct); // nothing changes before the notifications run

    waitForRefresh();
    manager->removeListener (&probe);

    EXPECT_EQ (seen, juce::StringArray (
                         {"start: One in Pianos & Keys, first family Pianos & Keys, replaced One in Pianos & Keys",
                          "families: One in Pianos & Keys, first family Synthesizers, replaced One in Pianos & Keys",
                          "products: Two in Synthesizers, first family Synthesizers, replaced One in Pianos & Keys",
                          "end: Two in Synthesizers, first family Synthesizers"}));
}

TEST_F (CatalogueTest, TheCatalogueLetsGoOfEveryReplacedProductAfterTheAnnouncement)
{
    serve (twoFamilies, productList ({{1, "A", "One", "Pianos"}, {2, "B", "Two", "Pianos"}}), "");
    refresh();

    // A second reference, as a job would hold one, keeps the old product alive after the catalogue
    // lets it go.
    const Product::Ptr heldElsewhere = manager->products[1]; // as a job would hold it
    refresh();

    // replacedProducts holds the old products until after the announcement; once it is empty, only
    // this test's reference must remain.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return manager->replacedProducts.isEmpty(); }));
    EXPECT_EQ (heldElsewhere->getReferenceCount(), 1) << "the catalogue still holds a replaced product";
    EXPECT_EQ (heldElsewhere->name, "Two");
    // The new catalogue holds a new Product object for the same record.
    EXPECT_NE (manager->products[1].get(), heldElsewhere.get());
}

TEST_F (CatalogueTest, ARefreshOnTheAccountWorkerNeverChangesTheListsUnderAReaderOnTheMessageThread)
{
    signIn (demoAccount (1));

    // The old list's pointers, so identity is compared and not only names.
    const juce::Array<Product*> oldProducts (manager->products.begin(), manager->products.size());
    const auto oldNames = productNames();
    ASSERT_FALSE (oldProducts.isEmpty());

    // A slow free-products reply keeps the worker in the middle of its refresh for a while.
    backend.overrideReply (
        "installer/freeproducts",
        DevBackend::Reply{200, DevBackend::envelope (1, {}, productList ({{901, "LATE", "Late"}})), "text/xml", 400});
    events.clear();
    // Signing in as another account runs a refresh on the account worker while this test reads on
    // the message thread.
    manager->accountManager.logIn (demoAccount (0).email, demoAccount (0).password);

    int reads = 0;
    juce::StringArray problems;

    // The reader walks the lists the way the products page does, between every run of the loop.
    const auto finished = TestSupport::pumpUntil (
        [&]
        {
            ++reads;
            const auto announced = events.count ("productAdded(null)") > 0;

            if (!announced)
            {
                if (juce::Array<Product*> (manager->products.begin(), manager->products.size()) != oldProducts)
                    problems.addIfNotAlreadyThere ("products replaced before the announcement");

                if (productNames() != oldNames)
                    problems.addIfNotAlreadyThere ("names changed before the announcement");
            }

            for (const auto* product : manager->products)
                if (product->linkedFamily != nullptr && !manager->families.contains (product->linkedFamily) &&
                    announced)
                    problems.addIfNotAlreadyThere ("a product links to a family outside the list");

            // Done when the account request has ended and exactly one report end has been posted.
            return !manager->accountManager.isRequestRunning() && events.count ("updateReport(true)") == 1;
        },
        20000);

    ASSERT_TRUE (finished);
    TestSupport::flushMessageThread();

    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString (", ");
    // More than twenty reads show that the reader ran many times during the slow refresh.
    EXPECT_GT (reads, 20);
    EXPECT_TRUE (productNames().contains ("Late"));
    EXPECT_NE (productNames(), oldNames);
}

TEST_F (CatalogueTest, ARefreshAskedForOnTheMessageThreadWhileAnotherRunsIsDropped)
{
    // The families reply is slowed, so the sign-in's refresh is still running when the second
    // request comes.
    backend.overrideReply ("installer/families",
                           DevBackend::Reply{200, DevBackend::envelope (1, {}, twoFamilies), "text/xml", 400});

    manager->accountManager.logIn (demoAccount (1).email, demoAccount (1).password);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return countRequests ("installer/families") == 1; }, 10000));

    manager->requestProductsList(); // returns at once: the sign-in's refresh is running

    EXPECT_EQ (countRequests ("installer/families"), 1);

    waitForAccountWorker();

    // Even after the worker ends there is no second families request and only one report start and
    // end: the dropped refresh is not queued for later.
    EXPECT_EQ (countRequests ("installer/families"), 1);
    EXPECT_EQ (events.count ("updateReport(false)"), 1);
    EXPECT_EQ (events.count ("updateReport(true)"), 1);
    EXPECT_EQ (manager->families.size(), 2);
}

//==============================================================================
// A refresh asked for on the message thread runs on the refresh worker: the message thread is
// free while its requests wait for the backend, and a sign-out stops it where it stands.
namespace
{
/** Holds every reply of one catalogue endpoint, after its headers, until released. */
struct HeldCatalogueReply
{
    // Every reply of the endpoint sends its headers and then waits until released is set or twenty
    // seconds have passed.
    HeldCatalogueReply (DevBackend& backend, const std::string& endpoint)
    {
        DevBackend::Reply held { 200, DevBackend::envelope (1, {}, twoFamilies), "text/xml", 0, true };
        // Let go after twenty seconds in any case, so that a test that fails still ends.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        // The lambda holds its own copy of the shared pointer, so the flag stays valid should the
        // backend check it after this object is gone.
        held.stallUntil = [flag = released, giveUp]
        { return flag->load() || std::chrono::steady_clock::now() > giveUp; };
        backend.overrideReply (endpoint, held);
    }

    // Releasing on destruction lets every test end without leaving the backend's reply held.
    ~HeldCatalogueReply() { *released = true; }

    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>> (false);
};

// Counts timer callbacks every 10 ms; juce::Timer calls back on the message thread, so a rising
// count shows that thread is running its loop.
struct TickCounter final : private juce::Timer
{
    TickCounter() { startTimer (10); }
    ~TickCounter() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};
} // namespace

TEST_F (CatalogueTest, ARefreshAskedForOnTheMessageThreadLeavesItFreeWhileTheBackendIsHeld)
{
    signIn (demoAccount (1));
    backend.clearRequests();
    events.clear();
    HeldCatalogueReply held (backend, "installer/families");

    manager->requestProductsList();

    // Returned while the request is held: timers run meanwhile, nothing has been announced.
    TickCounter timer;
    // Both the request and more than two ticks must be seen: the message thread kept running
    // timers while the families reply was held.
    ASSERT_TRUE (
        TestSupport::pumpUntil ([&] { return countRequests ("installer/families") == 1 && timer.ticks > 2; }, 10000));
    EXPECT_TRUE (manager->isRefreshRunning());
    // While the reply is held, only the report start has been posted.
    EXPECT_EQ (events.events, juce::StringArray ({ "updateReport(false)" }));

    *held.released = true;
    waitForRefresh();

    EXPECT_EQ (events.events, juce::StringArray ({ "updateReport(false)", "productFamilyAdded(null)",
                                                   "productAdded(null)", "updateReport(true)" }));
    EXPECT_EQ (manager->families.size(), 2);
}

TEST_F (CatalogueTest, ASignOutStopsARefreshWhoseRequestIsHeldAndTheCatalogueStaysForTheNextSignIn)
{
    signIn (demoAccount (1));
    const auto kept = productNames();
    ASSERT_FALSE (kept.isEmpty());
    backend.clearRequests();
    HeldCatalogueReply held (backend, "installer/families");

    manager->requestProductsList();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return countRequests ("installer/families") == 1; }, 10000));
    events.clear();

    // Signing out while the families reply is held must end the refresh without the reply being
    // released.
    manager->accountManager.logOut();
    waitForAccountWorker();

    // Ended without the held reply being let go, and nothing more asked for or announced.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! manager->isRefreshRunning(); }, 5000));
    TestSupport::flushMessageThread();
    // The owned and free requests were never sent and no products were announced, yet the report
    // end still came and the catalogue stays for the next sign-in.
    EXPECT_EQ (countRequests ("installer/products"), 0);
    EXPECT_EQ (countRequests ("installer/freeproducts"), 0);
    EXPECT_EQ (events.count ("productAdded(null)"), 0);
    EXPECT_EQ (events.count ("updateReport(true)"), 1);
    EXPECT_EQ (productNames(), kept);
}

TEST_F (CatalogueTest, ARefreshAskedForAfterASignOutSendsNoCatalogueRequestAndKeepsTheCatalogue)
{
    signIn (demoAccount (1));
    const auto kept = productNames();
    manager->accountManager.logOut();
    waitForAccountWorker();
    backend.clearRequests();

    // After a sign-out the refresh sends no request and leaves the old catalogue in place.
    refresh();

    EXPECT_EQ (countRequests ("installer/families"), 0);
    EXPECT_EQ (countRequests ("installer/products"), 0);
    EXPECT_EQ (countRequests ("installer/freeproducts"), 0);
    EXPECT_EQ (productNames(), kept);
}

TEST_F (CatalogueTest, TheManagerGoesWithoutWaitingForARefreshWhoseRequestIsHeld)
{
    signIn (demoAccount (1));
    backend.clearRequests();
    HeldCatalogueReply held (backend, "installer/families");

    const auto start = std::chrono::steady_clock::now();
    manager->requestProductsList();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return countRequests ("installer/families") == 1; }, 10000));
    // Destroying the manager while its families request is held must cancel the request instead of
    // waiting for the twenty-second release.
    destroyManager();

    // The reply would be held for twenty seconds; cancelling the request takes about one.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
}
