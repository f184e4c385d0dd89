#pragma once

#include <unordered_map>

#include "services/Manager.h"

/** The parts of Manager shared by its source files. */

//==============================================================================
/** Lets an event from another thread run unless the Manager is being destroyed; the
    destructor waits until every scope that got in has ended. */
class Manager::HandlerScope final
{
public:
    explicit HandlerScope (Manager& managerToUse);
    ~HandlerScope();

    explicit operator bool() const noexcept { return entered; }

private:
    Manager& manager;
    bool entered = false;

    JUCE_DECLARE_NON_COPYABLE (HandlerScope)
};

//==============================================================================
/** The lists one refresh builds before they replace Manager's own. */
struct Manager::Catalogue
{
    juce::OwnedArray<ProductFamily> families;

    /** While the lists merge, a product replaced by a later record leaves an empty slot, so
        that the places of the others, which index it by identifier, stay put;
        removeReplacedProducts() closes the gaps once every list is merged. */
    juce::OwnedArray<Product> products;

    std::unordered_map<int, int> productIndexById; // identifier -> place in products
    std::unordered_multimap<int, int> awaitingOwnedTarget; // upgradeTo -> place of a product not marked yet

    void removeReplacedProducts();
};
