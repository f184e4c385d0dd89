#pragma once

#include "services/BuildSettings.h"
#include "services/ProductListMerge.h"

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
    juce::ReferenceCountedArray<Product> products;

    ProductListMerge merge { families, BuildSettings::current().excludedProductCodes };

    /** The lists whose replies were refused as XML or were not XML: they give nothing, and the
        page says which, while the lists that were read are published. */
    UnreadableLists unreadable;
};
