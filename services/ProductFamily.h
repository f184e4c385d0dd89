#pragma once

#include <juce_core/juce_core.h>

/** One product family of the backend's families list. Owned by Manager's family list;
    products refer to their family without owning it.
*/
struct ProductFamily final
{
    int identifier = -1; ///< Unique in the family list; -1 when the record has none.
    juce::String name;   ///< Display name, matched against the products' family text.
    bool active = false; ///< Stored only; nothing reads it.
    int ordering = -1;   ///< Sort key of the family's section on the products page.

    /** A family read from one "item" record of the families reply: "id_family", "name",
        "ordering" and "active", each from the first child of that name (ignoring case).
        A missing element leaves its field at the start value above. */
    static ProductFamily fromRecord (const juce::XmlElement& record);
};
