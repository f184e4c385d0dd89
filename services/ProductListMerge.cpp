/*
 * Merges product records into one list keyed by identifier. add builds a Product for each item
 * record and drops excluded codes and duplicates. It stores the new product's slot in indexById
 * and sets its upgraded flag at once, or later when its owned target arrives. takeProducts then
 * hands out the compacted list and resets the merge.
 */
#include "services/ProductListMerge.h"

#include "services/ApiIdentifiers.h"
#include "services/ProductType.h"

ProductListMerge::ProductListMerge (const juce::OwnedArray<ProductFamily>& familiesToLink, juce::StringArray codes)
    : families (familiesToLink), excludedCodes (std::move (codes))
{
}

void ProductListMerge::add (const juce::XmlElement* productList, bool freeList, const std::function<bool()>& shouldStop)
{
    if (productList == nullptr)
        return;

    for (const auto* record : productList->getChildIterator())
    {
        if (shouldStop != nullptr && shouldStop())
            return;

        if (! record->getTagName().equalsIgnoreCase (ApiIdentifiers::item))
            continue;

        auto product = std::make_unique<Product> (record, freeList);

        // Checked on the built product, so the code compared is the record's text;
        // StringArray::contains is case-sensitive by default.
        if (excludedCodes.contains (product->code))
            continue;

        if (const auto sameId = indexById.find (product->id); sameId != indexById.end())
        {
            // An owned record keeps its place; a free one gives way to the later record.
            if (products.getUnchecked (sameId->second)->type == ProductType::owned)
                continue;

            // Deletes the earlier free product and leaves its slot null, and the new record goes
            // to the end. Example: free id 7 at slot 2, seen again, empties slot 2 and takes slot
            // 3.
            products.set (sameId->second, nullptr, true);
        }

        const auto index = products.size();
        auto* added = products.add (product.release());
        indexById[added->id] = index;

        markUpgrade (*added, index);

        if (added->type == ProductType::owned)
            markProductsWaitingFor (*added);

        added->linkFamily (families);
    }
}

void ProductListMerge::markUpgrade (Product& product, int index)
{
    if (product.upgradeTo == -1 || product.upgraded)
        return;

    if (const auto target = indexById.find (product.upgradeTo); target != indexById.end())
    {
        const auto* targetProduct = products.getUnchecked (target->second);

        // A product whose upgrade identifier is its own never marks itself upgraded.
        if (targetProduct != &product && targetProduct->type == ProductType::owned)
        {
            product.upgraded = true;
            return;
        }
    }

    // An owned target may still come; owned products never leave the list once in it.
    awaitingOwnedTarget.emplace (product.upgradeTo, index);
}

void ProductListMerge::markProductsWaitingFor (const Product& ownedProduct)
{
    const auto [first, last] = awaitingOwnedTarget.equal_range (ownedProduct.id);

    for (auto waiting = first; waiting != last; ++waiting)
        if (auto* candidate = products.getUnchecked (waiting->second); candidate != nullptr && candidate != &ownedProduct)
            candidate->upgraded = true;

    awaitingOwnedTarget.erase (first, last);
}

juce::OwnedArray<Product> ProductListMerge::takeProducts()
{
    juce::OwnedArray<Product> merged;
    merged.ensureStorageAllocated (products.size());

    for (auto* product : products)
        if (product != nullptr)
            merged.add (product);

    // False because the products now belong to merged; deleting them here would free what is
    // returned.
    products.clear (false);
    indexById.clear();
    awaitingOwnedTarget.clear();
    return merged;
}
