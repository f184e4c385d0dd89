/*
 * Checks that a name from outside is one plain path component (not empty, not "." or "..", with no
 * "/", "\\" or control character) and builds the child of a folder from such a name. childInside
 * joins the strings itself and then checks that the resulting File has the folder as its parent
 * and the name as its file name.
 */
#include "services/platform/SafePathComponent.h"

namespace
{
bool isControlCharacter (juce::juce_wchar c)
{
    // C0 is below 0x20, DEL is 0x7f and C1 is 0x80 to 0x9f; 0xa0 and above pass.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}
} // namespace

namespace SafePathComponent
{
bool containsControlCharacters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (isControlCharacter (*p))
            return true;

    return false;
}

bool isPlainPathComponent (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\")
        && ! containsControlCharacters (name);
}

std::optional<juce::File> childInside (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || ! isPlainPathComponent (name))
        return std::nullopt;

    // Not getChildFile: it takes a name starting with "~" for the home folder.
    const auto parentPath = folder.getFullPathName();
    // A folder path that already ends in the separator, such as "/", gets no second one: "/" and
    // "a" give "/a".
    const juce::String separator (parentPath.endsWithChar (juce::File::getSeparatorChar()) ? "" : "/");
    const juce::File child (parentPath + separator + name);

    // Compares the File as built, not the joined string, so any rewrite the File constructor makes
    // to the path shows up as a mismatch and gives nothing.
    if (child.getParentDirectory() != folder || child.getFileName() != name)
        return std::nullopt;

    return child;
}
} // namespace SafePathComponent
