#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The one way the system parses XML it reads: backend replies, settings files, version data.

    Every text goes through one parser, expat (see XmlTreeReader), which counts the nesting as
    it reads the tags and builds the juce::XmlElement tree as it goes. A text that declares a
    document type (and so any entity), nests elements deeper than maxNesting, gives one element
    more than maxAttributes attributes or is longer than maxTextBytes is treated exactly like a
    text that is not well-formed XML: the result is nullptr. The parse stops where the text is
    refused, so the work of a hostile text ends there. The size bound leaves room for a
    catalogue reply of 100,000 products (records of about 700 bytes, with room for twice that)
    while keeping the memory a hostile reply can take in bounds; the depth bound keeps every
    recursive walk of the tree (its destruction, toString(), getAllSubText()) shallow.
*/
namespace SafeXml
{
constexpr int maxNesting = 256;
constexpr int maxAttributes = 256;
constexpr juce::int64 maxTextBytes = 128 * 1024 * 1024;

/** The refusal of a text of `bytes` bytes, longer than maxTextBytes; a negative count when
    the length is not known, only that it is past the bound. */
juce::String sizeRefusal (juce::int64 bytes);

/** The top element of the text, or nullptr when it is not XML or is refused; the reason
    of a refusal goes into `refusal` when one is given (empty otherwise, also for a text
    that is only not well-formed). */
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* refusal = nullptr);

/** Like parse(), but asks `shouldStop` before it starts and after every piece of
    readPieceBytes it reads, and gives up, with nullptr and without a refusal, as soon as it
    returns true: a long reply whose request is cancelled while it is parsed is left there. */
std::unique_ptr<juce::XmlElement> parseUnlessStopped (const juce::String& text, juce::String* refusal,
                                                      std::function<bool()> shouldStop);

/** The top element of the file, read as it streams, or nullptr when the file is missing,
    unreadable, longer than maxTextBytes, not XML or refused. Its encoding is what the file
    says (a byte order mark, its declaration, UTF-8 without either). */
std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

/** How much of a text is read between two questions to parseUnlessStopped()'s stop check. */
constexpr int readPieceBytes = 64 * 1024;

/** How many texts the parser has begun to read in this process so far, from every thread
    (texts over the size bound and those stopped before they began are not counted). Lets
    tests and benchmarks check that a reply is parsed only once. */
juce::int64 textsParsed() noexcept;
} // namespace SafeXml
