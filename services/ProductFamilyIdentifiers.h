#pragma once

#include <juce_core/juce_core.h>

/** The element names of a family record ("item") in the backend's families list.
    Readers compare them ignoring case.
*/
namespace ProductFamilyIdentifiers
{
    inline const juce::String familyType { "item" };
    inline const juce::String familyIdentifier { "id_family" };
    inline const juce::String familyName { "name" };
    inline const juce::String familyActive { "active" };
    inline const juce::String familyOrdering { "ordering" };
}
