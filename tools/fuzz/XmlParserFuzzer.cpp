// libFuzzer's entry into the one parsing path of XML from outside (replies, settings, version
// data): whatever the bytes, the parser gives a tree within its bounds or none, and the tree can
// be walked, written and let go of.

#include "services/SafeXml.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
// The least an element and an attribute take from the heap: a tree that needs more than the
// text's budget by these alone was not held to it.
constexpr juce::int64 leastElementBytes = 48;
constexpr juce::int64 leastAttributeBytes = 32;

// Walks the tree once, with a list of its own, not by recursion, so that only the parser's
// bounds keep the walk short, and with work linear in the tree: each name is looked up in a
// hash set, and each element's attributes are read once.
void checkBounds (const juce::XmlElement& top, juce::int64 textBytes)
{
    std::vector<std::pair<const juce::XmlElement*, int>> waiting { { &top, 1 } };
    std::unordered_set<std::string> names;
    int elements = 0;
    juce::int64 leastTreeBytes = 0;

    const auto checkName = [&names] (const juce::String& name)
    {
        if (name.getNumBytesAsUTF8() > (size_t) SafeXml::maxTokenBytes)
            std::abort();

        names.insert (name.toStdString());
    };

    while (! waiting.empty())
    {
        const auto [element, depth] = waiting.back();
        waiting.pop_back();
        const auto attributes = element->getNumAttributes();

        if (depth > SafeXml::maxNesting || attributes > SafeXml::maxAttributes || ++elements > SafeXml::maxElements)
            std::abort();

        checkName (element->getTagName());
        leastTreeBytes += leastElementBytes + leastAttributeBytes * attributes;

        for (int i = 0; i < attributes; ++i)
        {
            checkName (element->getAttributeName (i));

            if (element->getAttributeValue (i).getNumBytesAsUTF8() > (size_t) SafeXml::maxTokenBytes)
                std::abort();
        }

        for (auto* child : element->getChildIterator())
        {
            if (child->isTextElement())
            {
                ++elements;
                leastTreeBytes += leastElementBytes + leastAttributeBytes;
            }
            else
            {
                waiting.push_back ({ child, depth + 1 });
            }
        }

        if ((int) names.size() > SafeXml::maxNames)
            std::abort();
    }

    if (leastTreeBytes > SafeXml::treeBytesFor (textBytes))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    SafeXml::Failure failure;
    const auto element = SafeXml::parseUnlessStopped (text, &failure, nullptr);

    // A text gives a tree or says why not, never both.
    if ((element != nullptr) == failure.describe().isNotEmpty())
        std::abort();

    if (element != nullptr)
    {
        checkBounds (*element, (juce::int64) text.getNumBytesAsUTF8());
        (void) element->toString();
        (void) element->getAllSubText();
    }

    return 0;
}
