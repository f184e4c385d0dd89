/*
 * Exercises the development backend serving the demo data over plain HTTP: sign-in, the three
 * catalogue lists, and the tables those replies are built from. The DemoBackend fixture sits on
 * DemoDataFixture's running backend, API base and key, and wraps the sign-in POST and the
 * authorised GET so each test varies only the credentials, token or key. Replies are parsed as XML
 * and checked element by element against DemoAccounts and DemoCatalogue, which holds the backend
 * and those tables to each other. The last test checks the tables alone, without sending any
 * request.
 */
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoData.h"

#include "tests/support/BackendRequests.h"
#include "tests/backend/DemoDataFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
class DemoBackend : public DemoDataFixture
{
protected:
    // Posts the two form fields the sign-in endpoint reads; the key travels in the headers and may
    // be empty or wrong, which the refusal tests use.
    BackendRequests::Reply signIn (const juce::String& user, const juce::String& password, const juce::String& apiKey)
    {
        juce::StringPairArray parameters;
        parameters.set ("username", user);
        parameters.set ("password", password);
        return BackendRequests::post (apiBase, "installer/token", parameters, BackendRequests::headers (apiKey));
    }

    // Token and key go into the headers built by BackendRequests::headers; an empty token is
    // passed on as it is, so the refusal cases can send none.
    BackendRequests::Reply list (const juce::String& endpoint, const juce::String& token, const juce::String& apiKey)
    {
        return BackendRequests::get (apiBase, endpoint, BackendRequests::headers (apiKey, token));
    }

    /** The ids of the "item" records of a "products" list anywhere below the envelope. */
    static std::vector<int> productIds (const juce::XmlElement& envelope)
    {
        std::vector<int> ids;
        // The products list sits either directly under the envelope or inside an "item" wrapper,
        // as the free list comes; both places are searched and ids are appended in document order,
        // so a reply with neither gives an empty vector.
        for (const auto* products : { envelope.getChildByName ("products"),
                                      envelope.getChildByName ("item") != nullptr
                                          ? envelope.getChildByName ("item")->getChildByName ("products")
                                          : nullptr })
            if (products != nullptr)
                for (const auto* item : products->getChildWithTagNameIterator ("item"))
                    ids.push_back (item->getChildElementAllSubText ("id", {}).getIntValue());
        return ids;
    }

};

// The three list endpoints that must all apply the same token and key checks.
const char* const catalogueEndpoints[] { "installer/families", "installer/products", "installer/freeproducts" };

//==============================================================================
TEST_F (DemoBackend, SignsEveryAccountInWithItsDetails)
{
    for (const auto& account : DemoAccounts::all())
    {
        SCOPED_TRACE (account.email);

        // The address is looked up ignoring case; the reply gives it as the account has it.
        const auto reply = signIn (juce::String (account.email).toUpperCase(), account.password, key);
        // A granted sign-in answers 200, but so does a refused one; the outcome is carried by the
        // status element in the body.
        ASSERT_EQ (reply.status, 200);

        const auto xml = reply.xml();
        ASSERT_NE (xml, nullptr);
        // Granted and refused replies alike share this root element name.
        EXPECT_EQ (xml->getTagName(), "ravazudarururoru");
        EXPECT_EQ (childText (*xml, "status"), "1");
        EXPECT_EQ (childText (*xml, "error"), "");
        EXPECT_EQ (childText (*xml, "email"), juce::String (account.email));
        EXPECT_EQ (childText (*xml, "firstname"), juce::String (account.firstName));
        EXPECT_EQ (childText (*xml, "lastname"), juce::String (account.lastName));
        EXPECT_EQ (childText (*xml, "token"), juce::String (account.token));

        // An account without a picture gets no profileImage element at all, not an empty one; with
        // a picture, the stored path is made absolute on the backend's base URL.
        if (account.profileImagePath.empty())
            EXPECT_EQ (xml->getChildByName ("profileImage"), nullptr);
        else
            EXPECT_EQ (childText (*xml, "profileImage"), juce::String (backend.getBaseUrl() + account.profileImagePath));
    }
}

TEST_F (DemoBackend, ShowsAccountsWithAndWithoutAPicture)
{
    // Both branches of the picture check above run only if there is at least one account of each
    // kind; the set of booleans reaches size 2 only then.
    std::set<bool> hasPicture;
    for (const auto& account : DemoAccounts::all())
        hasPicture.insert (! account.profileImagePath.empty());

    EXPECT_EQ (hasPicture.size(), 2u);
}

TEST_F (DemoBackend, RefusesWrongCredentialsWithTheBackendsErrorText)
{
    const auto& account = DemoAccounts::all().front();
    // A wrong password, an empty one, the right password in upper case (unlike the address, it is
    // compared with case), an unknown address, and nothing at all.
    const std::pair<std::string, std::string> attempts[] {
        { account.email, "wrong" },
        { account.email, "" },
        { account.email, juce::String (account.password).toUpperCase().toStdString() },
        { "nobody@example.com", account.password },
        { "", "" },
    };

    for (const auto& [user, password] : attempts)
    {
        SCOPED_TRACE (user + " / " + password);
        const auto reply = signIn (user, password, key);
        // Wrong credentials are refused in the body, not by HTTP status: 200 with status 0, the
        // backend's fixed error text and no token element.
        ASSERT_EQ (reply.status, 200);

        const auto xml = reply.xml();
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (childText (*xml, "status"), "0");
        EXPECT_EQ (childText (*xml, "error"), juce::String (DemoAccounts::wrongCredentialsError));
        EXPECT_EQ (xml->getChildByName ("token"), nullptr);
    }
}

TEST_F (DemoBackend, SignInNeedsTheApiKey)
{
    const auto& account = DemoAccounts::all().front();

    // An empty key and a key the backend does not know; both get 403 with an XML body of status 0,
    // and the account's token must appear nowhere in that body.
    for (const auto* apiKey : { "", "00000000-0000-0000-0000-000000000000" })
    {
        SCOPED_TRACE (apiKey);
        const auto reply = signIn (account.email, account.password, apiKey);
        EXPECT_EQ (reply.status, 403);
        ASSERT_NE (reply.xml(), nullptr);
        EXPECT_EQ (childText (*reply.xml(), "status"), "0");
        EXPECT_FALSE (reply.body.contains (account.token));
    }
}

TEST_F (DemoBackend, CatalogueListsNeedAKnownTokenAndTheApiKey)
{
    const auto& token = DemoAccounts::all().front().token;
    // Each case gives a label, token, key and expected status: token faults answer 401, key faults
    // 403 even with a valid token, and a "Bearer " prefix is refused, so the token must be sent
    // bare.
    const std::tuple<const char*, juce::String, juce::String, int> cases[] {
        { "no token", "", key, 401 },
        { "unknown token", "dv1-00000000000000000000000000000000", key, 401 },
        { "token with a scheme word", "Bearer " + juce::String (token), key, 401 },
        { "no api key", token, "", 403 },
        { "wrong api key", token, "7c1e4b2a-0000-4f60-a8b7-2e6d0c9f5a13", 403 },
        { "known token and key", token, key, 200 },
    };

    for (const auto* endpoint : catalogueEndpoints)
    {
        for (const auto& [label, requestToken, apiKey, status] : cases)
        {
            SCOPED_TRACE (juce::String (endpoint) + ": " + label);
            const auto reply = list (endpoint, requestToken, apiKey);
            EXPECT_EQ (reply.status, status);

            const auto xml = reply.xml();
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getTagName(), "ravazudarururoru");
            // Every reply, whatever its HTTP status, keeps the same envelope; the error text is
            // empty exactly when the request was granted.
            EXPECT_EQ (childText (*xml, "status"), status == 200 ? "1" : "0");
            EXPECT_EQ (childText (*xml, "error").isEmpty(), status == 200);
        }
    }
}

TEST_F (DemoBackend, OwnedProductsDependOnTheAccount)
{
    // Each account's id list goes into a set, which ends with one entry per account only if no two
    // accounts own the same list.
    std::set<std::vector<int>> lists;

    for (const auto& account : DemoAccounts::all())
    {
        SCOPED_TRACE (account.email);
        const auto reply = list ("installer/products", account.token, key);
        ASSERT_EQ (reply.status, 200);

        const auto xml = reply.xml();
        ASSERT_NE (xml, nullptr);
        // Vectors compare element by element, so the ids must also come in the order of the
        // account's table.
        EXPECT_EQ (productIds (*xml), account.ownedProducts);
        lists.insert (productIds (*xml));
    }

    EXPECT_EQ (lists.size(), DemoAccounts::all().size());
}

TEST_F (DemoBackend, FreeProductsAndFamiliesAreTheSameForEveryAccount)
{
    for (const auto& account : DemoAccounts::all())
    {
        SCOPED_TRACE (account.email);

        const auto free = list ("installer/freeproducts", account.token, key).xml();
        ASSERT_NE (free, nullptr);
        // The free list is read through productIds, which finds it inside that wrapper.
        ASSERT_NE (free->getChildByName ("item"), nullptr) << "the free list comes in an item wrapper";
        EXPECT_EQ (productIds (*free), DemoCatalogue::freeProducts());

        const auto families = list ("installer/families", account.token, key).xml();
        ASSERT_NE (families, nullptr);
        std::vector<int> familyIds;
        // Families carry their id in id_family, not id, so productIds cannot read them; the ids
        // must follow the catalogue's order one for one.
        for (const auto* item : families->getChildWithTagNameIterator ("item"))
            familyIds.push_back (item->getChildElementAllSubText ("id_family", {}).getIntValue());

        ASSERT_EQ (familyIds.size(), DemoCatalogue::families().size());
        for (size_t i = 0; i < familyIds.size(); ++i)
            EXPECT_EQ (familyIds[i], DemoCatalogue::families()[i].id);
    }
}

TEST_F (DemoBackend, SendsProductRecordsInTheCatalogueElementNames)
{
    const auto xml = list ("installer/products", DemoAccounts::all().front().token, key).xml();
    ASSERT_NE (xml, nullptr);
    // Only the first record of the first account is checked, and only that each element is
    // present, whatever its content.
    const auto* record = xml->getChildByName ("products")->getChildByName ("item");
    ASSERT_NE (record, nullptr);

    for (const auto* name : { "id", "ProductCode", "ProductName", "family", "version", "build_number", "ordering",
                              "icon_url", "product_page_url", "description", "short_description", "upgrade_to",
                              "discontinued", "context_menu_items" })
        EXPECT_NE (record->getChildByName (name), nullptr) << name;

    // Each product's links sit as "item" records inside context_menu_items; the first one must
    // carry all three fields.
    const auto* link = record->getChildByName ("context_menu_items")->getChildByName ("item");
    ASSERT_NE (link, nullptr);
    for (const auto* name : { "name", "url", "type" })
        EXPECT_NE (link->getChildByName (name), nullptr) << name;

    // Icon addresses are sent absolute, on the running backend's base URL.
    EXPECT_TRUE (childText (*record, "icon_url").startsWith (backend.getBaseUrl()));
}

//==============================================================================
TEST (DemoCatalogueTables, HoldWhatTheDemoPromises)
{
    // One pass over the tables gathers what the demo needs to show: known ids everywhere, a
    // discontinued product, an upgrade, and a free product that someone also owns.
    std::set<std::string> linkTypes;
    std::set<int> owned;
    int discontinued = 0, upgrades = 0;

    for (const auto& account : DemoAccounts::all())
        for (const int id : account.ownedProducts)
        {
            // Every owned id must resolve in the catalogue, or the products list would name
            // unknown products.
            EXPECT_NE (DemoCatalogue::findProduct (id), nullptr) << id;
            owned.insert (id);
        }

    for (const auto& product : DemoCatalogue::products())
    {
        discontinued += product.discontinued ? 1 : 0;

        // A negative upgradeTo means no upgrade; any other value must name a catalogue product.
        if (product.upgradeTo >= 0)
        {
            ++upgrades;
            EXPECT_NE (DemoCatalogue::findProduct (product.upgradeTo), nullptr) << product.name;
        }

        for (const auto& link : product.links)
            linkTypes.insert (juce::String (link.type).toLowerCase().toStdString());
    }

    int freeAndOwned = 0;
    for (const int id : DemoCatalogue::freeProducts())
    {
        EXPECT_NE (DemoCatalogue::findProduct (id), nullptr) << id;
        // Counts free products that some account also owns; at least one must exist.
        freeAndOwned += owned.count (id) > 0 ? 1 : 0;
    }

    EXPECT_GE (DemoCatalogue::families().size(), 3u);
    EXPECT_EQ (discontinued, 1);
    EXPECT_GE (upgrades, 1);
    EXPECT_GE (freeAndOwned, 1);
    // Exactly these four link types, no more and no fewer, in any case.
    EXPECT_EQ (linkTypes, (std::set<std::string> { "manual", "release_notes", "support", "tutorial" }));
}
} // namespace
