/*
 * Builds made-up catalogues of any size from DemoCatalogue's families and renders them as an
 * owned-products XML payload. products derives each product's id, code, name and version from its
 * index and cycles through the families. ownedProductsPayload renders each product with
 * DemoCatalogue::productRecord and, when asked, takes the icon URL out of the record.
 */
#include "tools/devbackend/GeneratedCatalogue.h"

#include <algorithm>

namespace GeneratedCatalogue
{
std::vector<DemoProduct> products (int count)
{
    const auto& families = DemoCatalogue::families();
    std::vector<DemoProduct> generated;
    // A negative count reserves nothing, the loop runs zero times, and the list comes back empty.
    generated.reserve ((size_t) std::max (count, 0));

    for (int i = 0; i < count; ++i)
    {
        // Families are assigned by index in turn: with three families, index 4 gets family 1.
        // families() must be non-empty whenever count is positive.
        const auto& family = families[(size_t) i % families.size()];
        generated.push_back ({ 10000 + i,
                               "GEN-" + std::to_string (count) + "-" + std::to_string (i),
                               "Generated Product " + std::to_string (i),
                               family.name,
                               "1.0." + std::to_string (i % 10),
                               1,
                               i,
                               "A product of a generated catalogue.",
                               "Generated",
                               -1,
                               false,
                               {} });
    }

    return generated;
}

std::string ownedProductsPayload (int count, bool withPictures, const std::string& baseUrl)
{
    std::string records;

    for (const auto& product : products (count))
    {
        auto record = DemoCatalogue::productRecord (product, baseUrl);

        if (! withPictures)
        {
            const auto iconUrl = DemoCatalogue::iconUrl (product, baseUrl);
            // Removes the first occurrence of the icon URL's text from the record, which leaves
            // its element in place with empty content.
            record.erase (record.find (iconUrl), iconUrl.size());
        }

        records += record;
    }

    return "<products>" + records + "</products>";
}
} // namespace GeneratedCatalogue
