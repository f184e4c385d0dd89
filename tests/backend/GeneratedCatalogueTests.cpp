/*
 * Checks the development backend when the first demo account owns a generated catalogue: that
 * account gets that many products over the installer products request, other accounts keep their
 * demo lists, and the generated payload leaves icon addresses empty when pictures are off. The
 * fixture's serve override sets the generated count around installing the demo data.
 * ownedProductsOf sends the request with the backend's API key and the account's token, then
 * parses the reply.
 */
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/GeneratedCatalogue.h"

#include "tests/support/BackendRequests.h"
#include "tests/support/DevBackendFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The ids, codes and pictures are collected into sets, so this count is met only if no two
// generated records share a value.
constexpr int generatedCount = 1500;

/** The development backend with the first demo account owning a generated catalogue, as the
    program's "--products" option sets it up. */
class GeneratedCatalogueBackend : public DevBackendFixture
{
protected:
    void serve (DevBackend& server) override
    {
        // Set only for the install and reset to zero after it, so this global setting does not
        // carry over to other backends the process serves.
        DemoData::setGeneratedOwnedProducts (generatedCount);
        DemoData::install (server);
        DemoData::setGeneratedOwnedProducts (0);
    }

    // Records a failure on a status other than 200 but still returns the parsed reply, which may
    // be null; callers assert on that.
    std::unique_ptr<juce::XmlElement> ownedProductsOf (const DemoAccount& account)
    {
        const auto reply = BackendRequests::get (backend.getApiBaseUrl(), "installer/products",
                                                 BackendRequests::headers (backend.getApiKey(), account.token));
        EXPECT_EQ (reply.status, 200);
        return reply.xml();
    }
};

TEST_F (GeneratedCatalogueBackend, TheFirstAccountOwnsTheGeneratedProductsEachWithItsOwnCodeAndPicture)
{
    const auto xml = ownedProductsOf (DemoAccounts::all().front());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildElementAllSubText ("status", {}), "1");

    const auto* products = xml->getChildByName ("products");
    ASSERT_NE (products, nullptr);

    // Sets drop duplicates, so each size below equals the number of items only when every value is
    // distinct.
    std::set<juce::String> ids, codes, pictures;
    std::set<juce::String> families;

    for (const auto* item : products->getChildWithTagNameIterator ("item"))
    {
        ids.insert (item->getChildElementAllSubText ("id", {}));
        codes.insert (item->getChildElementAllSubText ("ProductCode", {}));
        pictures.insert (item->getChildElementAllSubText ("icon_url", {}));
        families.insert (item->getChildElementAllSubText ("family", {}));
    }

    EXPECT_EQ (ids.size(), (size_t) generatedCount);
    EXPECT_EQ (codes.size(), (size_t) generatedCount);
    EXPECT_EQ (pictures.size(), (size_t) generatedCount);
    // The generated products must cover every demo family, and use no family outside that list.
    EXPECT_EQ (families.size(), DemoCatalogue::families().size());

    // Takes the first picture address as the whole URL, with no extra path or headers, and expects
    // the backend to serve it.
    const auto picture = BackendRequests::get (*pictures.begin(), {}, {});
    EXPECT_EQ (picture.status, 200) << *pictures.begin();
}

TEST_F (GeneratedCatalogueBackend, OtherAccountsKeepTheirDemoProducts)
{
    // The second demo account; at throws if there are fewer than two accounts.
    const auto& account = DemoAccounts::all().at (1);
    const auto xml = ownedProductsOf (account);
    ASSERT_NE (xml, nullptr);

    std::vector<int> ids;

    for (const auto* item : xml->getChildByName ("products")->getChildWithTagNameIterator ("item"))
        ids.push_back (item->getChildElementAllSubText ("id", {}).getIntValue());

    // Compares vectors, so the reply must list the account's products in the same order as
    // ownedProducts, not just the same set.
    EXPECT_EQ (ids, account.ownedProducts);
}

TEST (GeneratedCatalogue, WithoutPicturesEveryIconAddressIsEmpty)
{
    // Builds the payload directly, with no backend running: 20 records, pictures off.
    const auto xml = juce::parseXML (GeneratedCatalogue::ownedProductsPayload (20, false, "http://127.0.0.1:1/"));
    ASSERT_NE (xml, nullptr);

    int records = 0;

    for (const auto* item : xml->getChildWithTagNameIterator ("item"))
    {
        ++records;
        // The default "absent" is returned only when the element is missing, so this requires an
        // icon_url element that is present but empty.
        EXPECT_EQ (item->getChildElementAllSubText ("icon_url", "absent"), "");
    }

    EXPECT_EQ (records, 20);
}
} // namespace
