#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Checks for names that come from outside (the backend, a version file in the shared folder,
    a disk image): such a name is used only as one plain path component, and only when the
    path it gives stays inside the folder it belongs to.
*/
namespace SafePathComponent
{
/** True for a non-empty name without "/", "\\" or control characters that is neither
    "." nor "..". */
bool isPlainPathComponent (const juce::String& name);

/** True when the text holds a C0 or C1 control character or DEL (a line break, for one). */
bool containsControlCharacters (const juce::String& text);

/** The child of the folder with that name, or nothing when the name is not a plain path
    component or the child would not lie directly inside the folder. */
std::optional<juce::File> childInside (const juce::File& folder, const juce::String& name);
} // namespace SafePathComponent
