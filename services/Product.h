#pragma once

#include "services/ProductStatus.h"
#include "services/ProductType.h"

#include <juce_events/juce_events.h>

#include <atomic>

struct ProductFamily;

/** One product of the catalogue, built from an "item" record of the backend's owned-products
    or free-products list.

    After it is built only status, upgraded, linkedFamily and installFolder change. Every write
    of the status goes through setStatus(), which sends a change message even when the value
    stays the same; the change listeners (the product cards) hear it asynchronously on the
    message thread, several writes before the delivery giving one callback.

    Reference counted: the catalogue holds its products through Ptr, and so does every job of
    the installation queue, so a product a job uses outlives the refresh that replaces it (see
    Manager for the rule). Its last reference may therefore go on any thread. A product that a
    refresh replaced keeps its own fields but loses its family (linkedFamily is null).
*/
class Product final : public juce::ChangeBroadcaster,
                      public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Product>;

    //==============================================================================
    /** A version as major.minor.patch; -1 in every field means unset. */
    struct VersionNumber
    {
        int major = -1;
        int minor = -1;
        int patch = -1;

        VersionNumber() = default;
        VersionNumber (int majorNumber, int minorNumber, int patchNumber);

        /** A version number read from text with fromString(). */
        static VersionNumber parse (const juce::String& text);

        /** Reads a version text: ASCII letters and parentheses are dropped, the rest is split at
            every "."; one to three numbers fill major, minor and patch (missing ones 0), any
            other count (none, or four and more) sets all three to -1. */
        void fromString (const juce::String& text);

        /** "1.2.3", or "V. 1.2.3" with the prefix. */
        juce::String toString (bool withPrefix) const;

        /** Ordered by major, then minor, then patch, each as a signed number. */
        bool operator== (const VersionNumber& other) const noexcept;
        bool operator!= (const VersionNumber& other) const noexcept;
        bool operator< (const VersionNumber& other) const noexcept;
        bool operator> (const VersionNumber& other) const noexcept;
        bool operator<= (const VersionNumber& other) const noexcept;
        bool operator>= (const VersionNumber& other) const noexcept;
    };

    /** One link of the product's options menu. */
    struct ContextMenuItem
    {
        juce::String name; ///< The link's label.
        juce::URL url;     ///< The address opened in the browser.
        juce::String type; ///< One of ProductContextMenuIdentifiers, in any letter case.
    };

    //==============================================================================
    /** Builds a product from one "item" record; fromFreeList is true for the records of the
        free-products list. Never fails: a null element, one that is not an "item" or one
        without a "ProductName" child gives a product with every field at its start value. */
    Product (const juce::XmlElement* record, bool fromFreeList);

    ~Product() override;

    /** How many products exist at the moment, on all threads together: what shows that the
        products a refresh replaced have been let go. */
    static int getNumInExistence() noexcept;

    /** Stores the status (a ProductStatus value) and sends a change message, also when the
        value does not change. May be called from any thread. */
    void setStatus (int newStatus);

    /** The name of the linked family when there is one, otherwise the record's family text. */
    juce::String getFamilyName() const;

    /** Links the product to the first family whose name contains getFamilyName(), ignoring
        case (an empty family text links the first family); null when none matches. */
    void linkFamily (const juce::OwnedArray<ProductFamily>& families);

    /** Opens the first link of that type (ignoring case) in the default web browser, if its
        address is an http or https one. Nothing happens without such a link. */
    void openContextMenuItemLink (const juce::String& linkType) const;

    bool isFree() const noexcept { return type == ProductType::free; }

    //==============================================================================
    int id = -1; ///< Backend identifier; -1 when the record has none or is unusable.
    juce::String code;
    juce::String name;
    juce::String familyText; ///< The record's "family" text, matched against the family names.
    VersionNumber version;   ///< The version offered by the catalogue.
    int buildNumber = -1;    ///< The build offered by the catalogue.
    int ordering = -1;       ///< Sort key within the family on the products page.
    juce::String description;
    juce::String shortDescription;
    juce::URL productPageUrl;
    juce::URL imageUrl;
    int type = ProductType::owned;

    /** A ProductStatus value. Read it freely from any thread; write it only through setStatus(). */
    std::atomic<int> status { ProductStatus::notInstalled };

    int upgradeTo = -1;    ///< id of the product that supersedes this one; -1 for none.
    bool upgraded = false; ///< Set by the catalogue merge when that product is an owned one.
    juce::OwnedArray<ContextMenuItem> contextMenuItems;
    ProductFamily* linkedFamily = nullptr; ///< Not owned; set by the catalogue merge.
    juce::File installFolder;              ///< Set from the product's version file.

private:
    void readRecord (const juce::XmlElement& record, bool fromFreeList);
    void readContextMenuItems (const juce::XmlElement& list);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Product)
};
