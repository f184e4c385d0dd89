#include "services/RecordReading.h"

#include <climits>
#include <cstdlib>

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

int integerValue (const juce::String& text)
{
    const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit<long> (INT_MIN, INT_MAX, value);
}
} // namespace RecordReading
