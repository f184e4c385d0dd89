#include "services/SafeXml.h"

#include <atomic>
#include <cstring>

namespace SafeXml
{
namespace
{
std::atomic<juce::int64> parsedTextCount { 0 };
} // namespace

int deepestNesting (std::string_view text)
{
    const auto skipPast = [&text] (size_t from, const char* marker)
    {
        const auto found = text.find (marker, from);
        return found == std::string_view::npos ? text.size() : found + std::strlen (marker);
    };

    int depth = 0, deepest = 0;
    size_t i = 0;

    while ((i = text.find ('<', i)) != std::string_view::npos)
    {
        ++i;

        if (text.compare (i, 3, "!--") == 0)
            i = skipPast (i, "-->");
        else if (text.compare (i, 8, "![CDATA[") == 0)
            i = skipPast (i, "]]>");
        else if (text.compare (i, 1, "?") == 0)
            i = skipPast (i, "?>");
        else if (text.compare (i, 1, "!") == 0)
            i = skipPast (i, ">");
        else if (text.compare (i, 1, "/") == 0)
        {
            --depth;
            i = skipPast (i, ">");
        }
        else
        {
            char quote = 0, previous = 0;

            for (; i < text.size() && (quote != 0 || text[i] != '>'); ++i)
            {
                const char c = text[i];

                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;

                previous = c;
            }

            if (previous != '/')
                deepest = std::max (deepest, ++depth);
        }
    }

    return deepest;
}

juce::String refusalReason (const juce::String& text)
{
    const auto bytes = (juce::int64) text.getNumBytesAsUTF8();

    if (bytes > maxTextBytes)
        return "size: " + juce::String (bytes) + " bytes, more than " + juce::String (maxTextBytes);

    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return "document type: a declaration is not accepted";

    const auto depth = deepestNesting (std::string_view (text.toRawUTF8(), (size_t) bytes));

    if (depth > maxNesting)
        return "depth: elements nested " + juce::String (depth) + " deep, more than " + juce::String (maxNesting);

    return {};
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* refusal)
{
    const auto reason = refusalReason (text);

    if (refusal != nullptr)
        *refusal = reason;

    if (reason.isNotEmpty())
        return nullptr;

    parsedTextCount.fetch_add (1, std::memory_order_relaxed);
    return juce::XmlDocument::parse (text);
}

juce::int64 textsParsed() noexcept
{
    return parsedTextCount.load (std::memory_order_relaxed);
}

std::unique_ptr<juce::XmlElement> parse (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxTextBytes)
        return nullptr;

    return parse (file.loadFileAsString());
}
} // namespace SafeXml
