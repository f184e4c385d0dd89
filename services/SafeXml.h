#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string_view>

/** The one way the system parses XML it reads: backend replies, settings files, version data.

    juce::XmlDocument expands the entities of a document type declaration recursively without
    limit and recurses once per nesting level, so a few hundred hostile bytes could hang the
    process or overflow its stack. A text that declares a document type, nests elements deeper
    than maxNesting or is longer than maxTextBytes is therefore treated exactly like a text
    that is not XML: the result is nullptr. The size bound leaves room for a catalogue reply of
    100,000 products (records of about 700 bytes, with room for twice that) while keeping the
    memory a hostile reply can take in bounds.
*/
namespace SafeXml
{
    constexpr int maxNesting = 256;
    constexpr juce::int64 maxTextBytes = 128 * 1024 * 1024;

    /** Why the text would be refused (its document type, nesting or size), or an empty
        string when it would not. */
    juce::String refusalReason (const juce::String& text);

    /** The top element of the text, or nullptr when it is not XML or is refused; the reason
        of a refusal goes into `refusal` when one is given (empty otherwise). */
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* refusal = nullptr);

    /** Like parse(), but asks `shouldStop` now and then while it checks the text for a refusal,
        and once more before the parse itself, and gives up, with nullptr and without a refusal,
        as soon as it returns true: a long reply whose request is cancelled while it is checked
        is not parsed. A parse under way is read to its end. */
    std::unique_ptr<juce::XmlElement> parseUnlessStopped (const juce::String& text, juce::String* refusal,
                                                          std::function<bool()> shouldStop);

    /** The top element of the file's text, or nullptr when the file is missing, unreadable,
        too large, not XML or refused. */
    std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

    /** How many texts parse() has handed to the XML parser in this process so far, from every
        thread (refused texts are not counted). Lets tests and benchmarks check that a reply is
        parsed only once. */
    juce::int64 textsParsed() noexcept;

    /** The deepest element nesting of a text, read with a scanner that knows just enough of
        XML to skip comments, CDATA sections, processing instructions and quoted attribute values. */
    int deepestNesting (std::string_view text);
}
