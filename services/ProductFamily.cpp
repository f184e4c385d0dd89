/*
 * Reads one family record into a ProductFamily value, each field from the first child of its name.
 * Children that are absent leave the defaults, and the name is cut to the same limit as product
 * names.
 */
#include "services/ProductFamily.h"

#include "services/ProductFamilyIdentifiers.h"
#include "services/RecordReading.h"

ProductFamily ProductFamily::fromRecord (const juce::XmlElement& record)
{
    using namespace RecordReading;
    ProductFamily family;

    if (const auto* element = firstChildNamed (record, ProductFamilyIdentifiers::familyIdentifier))
        family.identifier = integerValue (element->getAllSubText());

    if (const auto* element = firstChildNamed (record, ProductFamilyIdentifiers::familyName))
        family.name = leadingText (*element, maxNameCharacters); // shown as its section's title

    if (const auto* element = firstChildNamed (record, ProductFamilyIdentifiers::familyOrdering))
        family.ordering = integerValue (element->getAllSubText());

    // Active is true only for a nonzero number.
    if (const auto* element = firstChildNamed (record, ProductFamilyIdentifiers::familyActive))
        family.active = integerValue (element->getAllSubText()) != 0;

    return family;
}
