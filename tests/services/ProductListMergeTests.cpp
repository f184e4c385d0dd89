#include "services/ProductListMerge.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
/** A product list of `count` records with the identifiers 1 to count. */
std::unique_ptr<juce::XmlElement> productList (int count)
{
    auto list = std::make_unique<juce::XmlElement> ("products");

    for (int id = 1; id <= count; ++id)
    {
        auto* record = list->createNewChildElement ("item");
        record->createNewChildElement ("id")->addTextElement (juce::String (id));
        record->createNewChildElement ("ProductCode")->addTextElement ("CODE" + juce::String (id));
        record->createNewChildElement ("ProductName")->addTextElement ("Product " + juce::String (id));
    }

    return list;
}

std::vector<int> identifiers (const juce::OwnedArray<Product>& products)
{
    std::vector<int> ids;

    for (const auto* product : products)
        ids.push_back (product->id);

    return ids;
}
} // namespace

// A refresh that is left (a quit, a sign-out) must not read the rest of a list of many
// thousands of products first.
TEST (ProductListMerge, LeavesOutTheRecordsFromTheFirstOneItsStopCheckRefuses)
{
    constexpr int records = 50;
    const juce::OwnedArray<ProductFamily> families;
    const auto list = productList (records);

    for (const int recordsBeforeStop : { 0, 3, records - 1, records + 10 })
    {
        SCOPED_TRACE ("stop check says yes after " + juce::String (recordsBeforeStop) + " records");
        ProductListMerge merge (families, {});
        int asked = 0;
        merge.add (list.get(), false, [&] { return ++asked > recordsBeforeStop; });

        std::vector<int> expected;

        for (int id = 1; id <= std::min (recordsBeforeStop, records); ++id)
            expected.push_back (id);

        EXPECT_EQ (identifiers (merge.takeProducts()), expected);
    }
}
