#include "services/SafeXml.h"

#include <cstring>

namespace SafeXml
{
int deepestNesting (const std::string& text)
{
    const auto skipPast = [&text] (size_t from, const char* marker)
    {
        const auto found = text.find (marker, from);
        return found == std::string::npos ? text.size() : found + std::strlen (marker);
    };

    int depth = 0, deepest = 0;
    size_t i = 0;

    while ((i = text.find ('<', i)) != std::string::npos)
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

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > maxTextBytes || text.containsIgnoreCase ("<!DOCTYPE"))
        return nullptr;

    if (deepestNesting (text.toStdString()) > maxNesting)
        return nullptr;

    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> parse (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxTextBytes)
        return nullptr;

    return parse (file.loadFileAsString());
}
} // namespace SafeXml
