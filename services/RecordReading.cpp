/*
 * Reads fields from parsed XML records leniently: tags match ignoring case, a missing child gives
 * an empty string, numbers clamp to int range, and long text is cut.
 */
#include "services/RecordReading.h"

#include <climits>
#include <cstdlib>

namespace
{
// Appends the element's texts while `left` characters may still be taken; false once one was
// cut. The depth of the tree is bounded by its parser.
bool appendLeadingText (const juce::XmlElement& element, juce::String& text, int& left)
{
    if (element.isTextElement())
    {
        const auto start = element.getText().getCharPointer();
        auto end = start;

        // Counts characters, not bytes: with left 3, "abcdef" stops after "abc" and leaves left at
        // 0, so the call reports a cut.
        for (; left > 0 && ! end.isEmpty(); --left)
            ++end;

        text += juce::String (start, end);
        return end.isEmpty();
    }

    // Depth-first, so text is taken in document order, and the first cut skips every later
    // sibling.
    for (const auto* child : element.getChildIterator())
        if (! appendLeadingText (*child, text, left))
            return false;

    return true;
}
} // namespace

namespace RecordReading
{
const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, const juce::String& tagName)
{
    for (const auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tagName))
            return child;

    return nullptr;
}

juce::String childText (const juce::XmlElement& parent, const juce::String& tagName)
{
    const auto* child = firstChildNamed (parent, tagName);
    return child != nullptr ? child->getAllSubText() : juce::String();
}

juce::String leadingText (const juce::XmlElement& element, int maxCharacters)
{
    juce::String text;
    auto left = maxCharacters;

    if (! appendLeadingText (element, text, left))
        text += "...";

    return text;
}

int integerValue (const juce::String& text)
{
    // Reads leading digits only: "12abc" gives 12, and text without digits gives 0; strtol's long
    // limits on overflow are clamped again to int.
    const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit<long> (INT_MIN, INT_MAX, value);
}
} // namespace RecordReading
