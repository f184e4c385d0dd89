// Real replies of the development backend, read by the catalogue model.

#include "services/Product.h"
#include "services/ProductFamily.h"
#include "services/ProductFamilyIdentifiers.h"
#include "services/ProductIdentifiers.h"
#include "services/RecordReading.h"

#include "tests/support/BackendRequests.h"
#include "tests/support/DevBackendFixture.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoData.h"

#include <gtest/gtest.h>

namespace
{
// Starts a development backend filled with the demo data, reads its real XML replies through
// Product and ProductFamily, and compares each field with the demo tables that produced those
// replies.
class CatalogueRecordsFromBackend : public DevBackendFixture
{
protected:
    // The fixture's hook for filling the server; installing the whole demo data set is what lets
    // the replies be checked against DemoAccounts and DemoCatalogue.
    void serve (DevBackend& server) override { DemoData::install (server); }

    // Sends a GET carrying the backend's API key and the account's token. A non-200 status is a
    // non-fatal failure, so the caller still gets whatever xml() returns and must handle a null
    // result.
    std::unique_ptr<juce::XmlElement> fetch (const juce::String& endpoint, const DemoAccount& account)
    {
        const auto reply = BackendRequests::get (backend.getApiBaseUrl(),
                                                 endpoint,
                                                 BackendRequests::headers (backend.getApiKey(), account.token));
        EXPECT_EQ (reply.status, 200);
        return reply.xml();
    }

    /** The "products" list of a reply: directly below the envelope, or in an "item" wrapper. */
    static const juce::XmlElement* productList (const juce::XmlElement& envelope)
    {
        // The direct list is looked for first, so an envelope holding both forms uses the direct
        // one; if neither exists the result is null and readProducts gives an empty array.
        if (const auto* list = RecordReading::firstChildNamed (envelope, "products"))
            return list;

        if (const auto* wrapper = RecordReading::firstChildNamed (envelope, "item"))
            return RecordReading::firstChildNamed (*wrapper, "products");

        return nullptr;
    }

    juce::OwnedArray<Product> readProducts (const juce::String& endpoint, const DemoAccount& account, bool free)
    {
        juce::OwnedArray<Product> products;
        const auto envelope = fetch (endpoint, account);

        // A missing envelope or list yields an empty array rather than failing here; the count
        // assertions in the tests catch it. Only children with the product tag are read, in reply
        // order.
        if (envelope != nullptr)
            if (const auto* list = productList (*envelope))
                for (const auto* record : list->getChildWithTagNameIterator (ProductIdentifiers::productType))
                    products.add (new Product (record, free));

        return products;
    }

    // free selects the expected ProductType because the same flag is passed when the Product is
    // read.
    void expectReadAsInTheTable (const Product& product, const DemoProduct& expected, bool free)
    {
        SCOPED_TRACE (expected.name);
        // Link URLs are expected as the backend's base address plus each link's path, while image
        // and page URLs come from DemoCatalogue helpers given that same base.
        const juce::String base (backend.getBaseUrl());

        EXPECT_EQ (product.id, expected.id);
        EXPECT_EQ (product.code, juce::String (expected.code));
        EXPECT_EQ (product.name, juce::String (expected.name));
        EXPECT_EQ (product.familyText, juce::String (expected.family));
        EXPECT_EQ (product.version, Product::VersionNumber::parse (expected.version));
        // A version that fails to parse on both sides would compare equal, so it must also differ
        // from a default-constructed one.
        EXPECT_NE (product.version, Product::VersionNumber());
        EXPECT_EQ (product.buildNumber, expected.build);
        EXPECT_EQ (product.ordering, expected.ordering);
        EXPECT_EQ (product.shortDescription, juce::String (expected.shortDescription));
        EXPECT_EQ (product.description, juce::String (expected.description));
        EXPECT_EQ (product.upgradeTo, expected.upgradeTo);
        EXPECT_EQ (product.type, free ? ProductType::free : ProductType::owned);
        // The expected status depends only on the discontinued flag; every other product must read
        // as notInstalled.
        EXPECT_EQ (product.status, expected.discontinued ? ProductStatus::discontinued : ProductStatus::notInstalled);
        EXPECT_EQ (product.imageUrl.toString (true), juce::String (DemoCatalogue::iconUrl (expected, backend.getBaseUrl())));
        EXPECT_EQ (product.productPageUrl.toString (true), juce::String (DemoCatalogue::pageUrl (expected, backend.getBaseUrl())));

        // The assertion stops this check on a count mismatch, so the loop never indexes past
        // either list; links must also be in table order.
        ASSERT_EQ ((size_t) product.contextMenuItems.size(), expected.links.size());
        for (size_t i = 0; i < expected.links.size(); ++i)
        {
            const auto& link = *product.contextMenuItems[(int) i];
            EXPECT_EQ (link.type, juce::String (expected.links[i].type));
            EXPECT_EQ (link.name, juce::String (expected.links[i].name));
            EXPECT_EQ (link.url.toString (true), base + expected.links[i].path);
        }
    }
};

// Each demo account makes its own request with its own token, and its products must come back in
// the order of its ownedProducts list.
TEST_F (CatalogueRecordsFromBackend, OwnedProductsOfEachAccountReadAsTheDemoTable)
{
    for (const auto& account : DemoAccounts::all())
    {
        SCOPED_TRACE (account.email);
        const auto products = readProducts ("installer/products", account, false);

        ASSERT_EQ ((size_t) products.size(), account.ownedProducts.size());
        for (size_t i = 0; i < account.ownedProducts.size(); ++i)
            expectReadAsInTheTable (*products[(int) i], *DemoCatalogue::findProduct (account.ownedProducts[i]), false);
    }
}

// Uses only the first account's token; the reply must hold every free product of the catalogue, in
// table order, each read with the free type.
TEST_F (CatalogueRecordsFromBackend, FreeProductsReadFromTheirWrapperAsFree)
{
    const auto products = readProducts ("installer/freeproducts", DemoAccounts::all().front(), true);

    ASSERT_EQ ((size_t) products.size(), DemoCatalogue::freeProducts().size());
    for (size_t i = 0; i < DemoCatalogue::freeProducts().size(); ++i)
        expectReadAsInTheTable (*products[(int) i], *DemoCatalogue::findProduct (DemoCatalogue::freeProducts()[i]), true);
}

// Families are read straight from their reply and checked against the table, then some of the
// first account's owned products are linked to them and the resolved family names checked.
TEST_F (CatalogueRecordsFromBackend, ProductsLinkToTheFamiliesOfTheFamiliesReply)
{
    const auto& account = DemoAccounts::all().front();
    const auto envelope = fetch ("installer/families", account);
    ASSERT_NE (envelope, nullptr);

    juce::OwnedArray<ProductFamily> families;
    // Family records sit directly under the envelope, with no list element or wrapper.
    for (const auto* record : envelope->getChildWithTagNameIterator (ProductFamilyIdentifiers::familyType))
        families.add (new ProductFamily (ProductFamily::fromRecord (*record)));

    ASSERT_EQ ((size_t) families.size(), DemoCatalogue::families().size());
    for (size_t i = 0; i < DemoCatalogue::families().size(); ++i)
    {
        const auto& expected = DemoCatalogue::families()[i];
        EXPECT_EQ (families[(int) i]->identifier, expected.id);
        EXPECT_EQ (families[(int) i]->name, juce::String (expected.name));
        EXPECT_EQ (families[(int) i]->ordering, expected.ordering);
        EXPECT_EQ (families[(int) i]->active, expected.active);
    }

    // Family texts are parts of the family names in other letter cases ("pianos", "strings").
    const std::pair<int, const char*> expectedFamilies[] {
        { 101, "Pianos & Keys" }, { 102, "Pianos & Keys" }, { 103, "Orchestral Strings" },
        { 201, "Orchestral Strings" }, { 301, "Synthesizers" }, { 401, "Drums & Percussion" },
        { 502, "Studio Effects" },
    };

    // Each id in the table must be one of the first account's owned products, because the element
    // find_if returns is used directly.
    auto products = readProducts ("installer/products", account, false);
    for (const auto& [id, familyName] : expectedFamilies)
    {
        SCOPED_TRACE (id);
        // Before C++20 a structured binding cannot be captured by name, so id is copied with an
        // init-capture.
        auto* product = *std::find_if (products.begin(), products.end(), [id = id] (auto* p) { return p->id == id; });
        // Linking must succeed and getFamilyName must then give the full family name from the
        // table, e.g. product 201 gives "Orchestral Strings".
        product->linkFamily (families);

        ASSERT_NE (product->linkedFamily, nullptr);
        EXPECT_EQ (product->getFamilyName(), familyName);
    }
}
} // namespace
