#pragma once

#include <juce_core/juce_core.h>

/** The kinds of link a product's options menu asks for (the "type" of a context-menu link). */
namespace ProductContextMenuIdentifiers
{
    inline const juce::String tutorial { "tutorial" };
    inline const juce::String releaseNotes { "release_notes" };
    inline const juce::String manual { "manual" };
    inline const juce::String support { "support" };
}
