#include "services/SafeXml.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>

namespace SafeXml
{
namespace
{
std::atomic<juce::int64> parsedTextCount { 0 };

/** deepestNesting(), asking `shouldStop` every few thousand elements; nullopt when it said so. */
std::optional<int> deepestNestingUnlessStopped (std::string_view text, const std::function<bool()>& shouldStop)
{
    const auto skipPast = [&text] (size_t from, const char* marker)
    {
        const auto found = text.find (marker, from);
        return found == std::string_view::npos ? text.size() : found + std::strlen (marker);
    };

    int depth = 0, deepest = 0, elements = 0;
    size_t i = 0;

    while ((i = text.find ('<', i)) != std::string_view::npos)
    {
        ++i;

        if (++elements % 4096 == 0 && shouldStop != nullptr && shouldStop())
            return std::nullopt;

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

/** Whether the text holds "<!DOCTYPE" in any case: a search over the bytes, which a catalogue
    reply of many megabytes goes through much faster than juce::String's character by character
    comparison. */
bool declaresDocumentType (std::string_view text)
{
    constexpr std::string_view keyword = "!doctype";
    const auto sameLetter = [] (char k, char c) { return k == (char) std::tolower ((unsigned char) c); };

    for (auto i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i + 1))
        if (text.size() - i - 1 >= keyword.size() &&
            std::equal (keyword.begin(), keyword.end(), text.begin() + (std::ptrdiff_t) i + 1, sameLetter))
            return true;

    return false;
}

/** refusalReason(); nullopt when `shouldStop` said so on the way. */
std::optional<juce::String> refusalReasonUnlessStopped (const juce::String& text,
                                                        const std::function<bool()>& shouldStop)
{
    const auto bytes = (juce::int64) text.getNumBytesAsUTF8();

    if (bytes > maxTextBytes)
        return "size: " + juce::String (bytes) + " bytes, more than " + juce::String (maxTextBytes);

    const std::string_view utf8 (text.toRawUTF8(), (size_t) bytes);

    if (declaresDocumentType (utf8))
        return "document type: a declaration is not accepted";

    const auto depth = deepestNestingUnlessStopped (utf8, shouldStop);

    if (! depth.has_value())
        return std::nullopt;

    if (*depth > maxNesting)
        return "depth: elements nested " + juce::String (*depth) + " deep, more than " + juce::String (maxNesting);

    return juce::String();
}
} // namespace

int deepestNesting (std::string_view text)
{
    return *deepestNestingUnlessStopped (text, nullptr);
}

juce::String refusalReason (const juce::String& text)
{
    return *refusalReasonUnlessStopped (text, nullptr);
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* refusal)
{
    return parseUnlessStopped (text, refusal, nullptr);
}

std::unique_ptr<juce::XmlElement> parseUnlessStopped (const juce::String& text, juce::String* refusal,
                                                      std::function<bool()> shouldStop)
{
    const auto reason = refusalReasonUnlessStopped (text, shouldStop);

    if (! reason.has_value())
        return nullptr;

    if (refusal != nullptr)
        *refusal = *reason;

    if (reason->isNotEmpty())
        return nullptr;

    if (shouldStop != nullptr && shouldStop())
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
