#pragma once

#include "services/Product.h"
#include "services/ProductFamily.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <unordered_map>

/** The merge of the catalogue's product lists into one list without duplicates.

    Lists are added in the order the refresh reads them (owned products, then free ones); each
    record becomes a Product. A record whose code is excluded never enters. Of two records with
    one identifier, an owned one listed first stays and the new one is dropped; a free one
    gives way to the new record, which goes to the end. A product is marked upgraded once an
    owned product other than itself has its upgrade identifier. Each product is linked to its
    family among the given families.

    Records are looked up by identifier, so the merge takes time in proportion to the records.
    One thread at a time; the families must outlive the merge.
*/
class ProductListMerge final
{
public:
    ProductListMerge (const juce::OwnedArray<ProductFamily>& families, juce::StringArray excludedCodes);

    /** Merges the "item" children of a product list (nothing for null), as free products when
        freeList is true. When given, `shouldStop` is asked before each record, and the records
        from the first one it answers true for on are left out: a refresh that is left does
        not read the rest of a long list. */
    void add (const juce::XmlElement* productList, bool freeList, const std::function<bool()>& shouldStop = {});

    /** The merged products in list order; the merge is empty afterwards. */
    juce::OwnedArray<Product> takeProducts();

private:
    void markUpgrade (Product& product, int index);
    void markProductsWaitingFor (const Product& ownedProduct);

    const juce::OwnedArray<ProductFamily>& families;
    const juce::StringArray excludedCodes;

    // A product replaced by a later record leaves an empty slot until takeProducts(), so
    // that the places of the others, which are indexed by identifier, stay put.
    juce::OwnedArray<Product> products;
    std::unordered_map<int, int> indexById;               // identifier -> place in products
    std::unordered_multimap<int, int> awaitingOwnedTarget; // upgradeTo -> place of a product not marked yet

    JUCE_DECLARE_NON_COPYABLE (ProductListMerge)
};
