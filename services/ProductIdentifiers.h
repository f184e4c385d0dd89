/*
 * Names the XML elements that Product's constructor and readRecord look up in a backend record,
 * one constant per field.
 */
#pragma once

#include <juce_core/juce_core.h>

/** The element names of a product record ("item") in the backend's product lists.
    Readers compare them ignoring case.
*/
namespace ProductIdentifiers
{
    /* A record with another tag, or one without a productName child, yields a product with start
       values only. */
    inline const juce::String productType { "item" };
    inline const juce::String productIdentifier { "id" };
    inline const juce::String productCode { "ProductCode" };
    inline const juce::String productName { "ProductName" };
    inline const juce::String productVersion { "version" };
    inline const juce::String productBuildNumber { "build_number" };
    inline const juce::String productFamily { "family" };
    inline const juce::String productImageUrl { "icon_url" };
    inline const juce::String productDescription { "description" };
    inline const juce::String productShortDescription { "short_description" };
    inline const juce::String productPageUrl { "product_page_url" };
    inline const juce::String productDiscontinued { "discontinued" };
    inline const juce::String productOrdering { "ordering" };
    inline const juce::String productUpgradeTo { "upgrade_to" };
    inline const juce::String productContextMenu { "context_menu_items" };
    /* This is the same tag as a product record; only the children of the context_menu_items
       element are read as links. */
    inline const juce::String productContextMenuItem { "item" };
    inline const juce::String productContextMenuFileName { "name" };
    inline const juce::String productContextMenuFileURL { "url" };
    inline const juce::String productContextMenuFileType { "type" };
}
