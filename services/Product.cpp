/*
 * Builds catalogue products from backend XML records and compares their version numbers. The
 * constructor raises a shared counter and checks the record's tag and name child. readRecord then
 * copies each known child into its field, cutting the displayed texts and reading the nested menu
 * links; children that are absent leave the start values. getFamilyName prefers a linked family's
 * name over the record's text, and linkFamily matches against whichever of the two it returns.
 */
#include "services/Product.h"

#include "services/ProductFamily.h"
#include "services/ProductIdentifiers.h"
#include "services/RecordReading.h"
#include "ground/platform/PlatformOpener.h"

#include <tuple>

using namespace RecordReading;

namespace
{
// Raised in the constructor before the record is checked and lowered in the destructor, so
// products from rejected records count too. It is atomic because products are built and released
// on different threads.
std::atomic<int> productsInExistence { 0 };
} // namespace

//==============================================================================
Product::VersionNumber::VersionNumber (int majorNumber, int minorNumber, int patchNumber)
    : major (majorNumber), minor (minorNumber), patch (patchNumber)
{
}

Product::VersionNumber Product::VersionNumber::parse (const juce::String& text)
{
    VersionNumber number;
    number.fromString (text);
    return number;
}

void Product::VersionNumber::fromString (const juce::String& text)
{
    const auto rest = text.removeCharacters ("qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM()");

    juce::StringArray fields;

    if (rest.isNotEmpty())
        fields.addTokens (rest, ".", {}); // keeps empty fields: "1..3" has three

    // Reset first, so a rejected text leaves the version unset rather than a mix of old and new
    // fields.
    major = minor = patch = -1;

    if (fields.size() < 1 || fields.size() > 3)
        return;

    major = integerValue (fields[0]);
    minor = fields.size() > 1 ? integerValue (fields[1]) : 0;
    patch = fields.size() > 2 ? integerValue (fields[2]) : 0;
}

juce::String Product::VersionNumber::toString (bool withPrefix) const
{
    return juce::String (withPrefix ? "V. " : "") + juce::String (major) + "." + juce::String (minor) + "."
         + juce::String (patch);
}

bool Product::VersionNumber::operator== (const VersionNumber& other) const noexcept
{
    return std::tie (major, minor, patch) == std::tie (other.major, other.minor, other.patch);
}

bool Product::VersionNumber::operator< (const VersionNumber& other) const noexcept
{
    // Signed tuple order: an unset version (-1,-1,-1) sorts below any set one, and (1,10,0) sorts
    // above (1,9,5).
    return std::tie (major, minor, patch) < std::tie (other.major, other.minor, other.patch);
}

bool Product::VersionNumber::operator!= (const VersionNumber& other) const noexcept
{
    return ! (*this == other);
}

bool Product::VersionNumber::operator> (const VersionNumber& other) const noexcept
{
    return other < *this;
}

bool Product::VersionNumber::operator<= (const VersionNumber& other) const noexcept
{
    return ! (other < *this);
}

bool Product::VersionNumber::operator>= (const VersionNumber& other) const noexcept
{
    return ! (*this < other);
}

//==============================================================================
Product::Product (const juce::XmlElement* record, bool fromFreeList)
{
    ++productsInExistence;

    // A rejected record returns here with every field at its start value, id -1 included.
    if (record == nullptr
        || ! record->getTagName().equalsIgnoreCase (ProductIdentifiers::productType)
        || record->getNumChildElements() == 0
        || firstChildNamed (*record, ProductIdentifiers::productName) == nullptr)
        return;

    readRecord (*record, fromFreeList);
}

Product::~Product()
{
    --productsInExistence;
}

int Product::getNumInExistence() noexcept
{
    return productsInExistence.load();
}

void Product::readRecord (const juce::XmlElement& record, bool fromFreeList)
{
    namespace ids = ProductIdentifiers;

    // Each reader writes its field only when that child exists, so a missing element keeps the
    // field's start value.
    auto readText = [&record] (const juce::String& tagName, auto&& store)
    {
        if (const auto* element = firstChildNamed (record, tagName))
            store (element->getAllSubText());
    };

    // Texts shown in the window are cut here, once, so that every view gets them bounded.
    auto readShownText = [&record] (const juce::String& tagName, int maxCharacters, juce::String& field)
    {
        if (const auto* element = firstChildNamed (record, tagName))
            field = leadingText (*element, maxCharacters);
    };

    readText (ids::productIdentifier, [this] (const juce::String& text) { id = integerValue (text); });
    readText (ids::productCode, [this] (const juce::String& text) { code = text; });
    readShownText (ids::productName, maxNameCharacters, name);
    readShownText (ids::productFamily, maxNameCharacters, familyText);
    readText (ids::productVersion, [this] (const juce::String& text) { version.fromString (text); });
    readText (ids::productBuildNumber, [this] (const juce::String& text) { buildNumber = integerValue (text); });
    readText (ids::productOrdering, [this] (const juce::String& text) { ordering = integerValue (text); });
    readText (ids::productImageUrl, [this] (const juce::String& text) { imageUrl = juce::URL (text); });
    readText (ids::productPageUrl, [this] (const juce::String& text) { productPageUrl = juce::URL (text); });
    readShownText (ids::productDescription, maxDescriptionCharacters, description);
    readShownText (ids::productShortDescription, maxDescriptionCharacters, shortDescription);

    readText (ids::productUpgradeTo, [this] (const juce::String& text)
    {
        // An empty element means no successor (-1) rather than whatever integerValue makes of
        // empty text.
        upgradeTo = text.isNotEmpty() ? integerValue (text) : -1;
    });

    // Otherwise type stays owned, so every product not built from the free list counts as owned.
    if (fromFreeList)
        type = ProductType::free;

    readText (ids::productDiscontinued, [this] (const juce::String& text)
    {
        // Only a nonzero value marks the product; otherwise the status stays notInstalled.
        if (integerValue (text) != 0)
            setStatus (ProductStatus::discontinued);
    });

    if (const auto* links = firstChildNamed (record, ids::productContextMenu))
        readContextMenuItems (*links);
}

void Product::readContextMenuItems (const juce::XmlElement& list)
{
    namespace ids = ProductIdentifiers;
    contextMenuItems.clear();

    for (const auto* link : list.getChildIterator())
    {
        // The link tag is the same "item" as a product record, but only the children of the menu
        // element are read here.
        if (! link->getTagName().equalsIgnoreCase (ids::productContextMenuItem))
            continue;

        auto* item = contextMenuItems.add (new ContextMenuItem());
        item->name = childText (*link, ids::productContextMenuFileName);
        item->url = juce::URL (childText (*link, ids::productContextMenuFileURL));
        item->type = childText (*link, ids::productContextMenuFileType);
    }
}

//==============================================================================
void Product::setStatus (int newStatus)
{
    status = newStatus;
    sendChangeMessage();
}

juce::String Product::getFamilyName() const
{
    // Once linked, the family's own name wins, so a later linkFamily matches against that name and
    // not the record's text.
    return linkedFamily != nullptr ? linkedFamily->name : familyText;
}

void Product::linkFamily (const juce::OwnedArray<ProductFamily>& families)
{
    const auto familyName = getFamilyName();
    ProductFamily* match = nullptr;

    // The first match in list order wins. A family text "Synth" links to "Synth Classics" if that
    // family comes first, and no match leaves linkedFamily null, dropping any earlier link.
    for (auto* family : families)
    {
        if (family->name.containsIgnoreCase (familyName))
        {
            match = family;
            break;
        }
    }

    linkedFamily = match;
}

void Product::openContextMenuItemLink (const juce::String& linkType) const
{
    for (const auto* item : contextMenuItems)
    {
        // Only the first link of the type is opened; later links of the same type are never
        // reached.
        if (item->type.equalsIgnoreCase (linkType))
        {
            // Only http and https addresses leave the application: the address comes from the
            // backend and must not be able to start a local file or another handler.
            PlatformOpener::openWebPage (item->url);
            return;
        }
    }
}
