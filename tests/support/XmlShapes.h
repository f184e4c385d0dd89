#pragma once

#include "services/SafeXml.h"

#include <string>

/** Texts of valid XML that are costly to read, shared by the parser's tests and its benchmark.
    Built as std::string: juce::String reallocates at every append, which made a text's making
    cost the square of its length. */
namespace XmlShapes
{
/** Copies of `piece` up to `bytes` bytes or a little more. */
inline std::string repeated (const std::string& piece, size_t bytes)
{
    std::string text;
    text.reserve (bytes + piece.size());

    while (text.size() < bytes)
        text += piece;

    return text;
}

/** An empty element with `count` attributes named `prefix` and a number, each of `value`. */
inline std::string elementWithAttributes (int count, const std::string& prefix, const std::string& value)
{
    std::string element ("<e");

    for (int i = 0; i < count; ++i)
        element += " " + prefix + std::to_string (i) + "='" + value + "'";

    return element + "/>";
}

/** A top element holding `count` empty elements of distinct names, in ascending or descending order. */
inline juce::String distinctNames (int count, bool ascending)
{
    std::string names ("<r>");
    names.reserve ((size_t) count * 10 + 8);

    for (int i = 0; i < count; ++i)
        names += "<n" + juce::String (ascending ? i : count - 1 - i).paddedLeft ('0', 6).toStdString() + "/>";

    return juce::String::fromUTF8 ((names + "</r>").c_str());
}

/** Empty elements of one distinct name more than the parser takes in one text: a reply that
    holds them is well-formed but refused as XML. */
inline std::string elementsOfTooManyNames()
{
    std::string names;

    for (int i = 0; i <= SafeXml::maxNames; ++i)
        names += "<n" + std::to_string (i) + "/>";

    return names;
}
} // namespace XmlShapes
