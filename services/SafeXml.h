#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The one way the system parses XML it reads: backend replies, settings files, version data.

    Every text goes through one parser, expat (see XmlTreeReader), which counts the nesting as
    it reads the tags and builds the juce::XmlElement tree as it goes. A text that declares a
    document type (and so any entity), nests elements deeper than maxNesting, gives one element
    more than maxAttributes attributes, uses more than maxNames distinct element and attribute
    names, makes a tree of more than maxElements elements or is longer than maxTextBytes is
    treated exactly like a text that is not well-formed XML: the result is nullptr. The parse
    stops where the text is refused, so the work of a hostile text ends there.

    The work is linear in the text's bytes whatever its shape (XmlTreeReader: about three scans
    of a byte at most, one long token included), and a parse that can be stopped hears its stop
    every XmlTreeReader::stopCheckBytes of progress, and inside one long token at the next
    piece. The size bound leaves room for a catalogue reply of 100,000 products (records of
    about 700 bytes, with room for twice that). The element bound leaves room for the tree of
    such a catalogue (about 30 to 60 elements a record with its links, text elements included,
    some 4 million in all) with room to spare, and keeps the tree of a hostile text within about
    290 MB (48 bytes an empty element), a small multiple of the text it may be read from. The
    name bound is far above the 30 or so names a catalogue uses; the depth bound keeps every
    recursive walk of the tree (its destruction, toString(), getAllSubText()) shallow.
*/
namespace SafeXml
{
constexpr int maxNesting = 256;
constexpr int maxAttributes = 256;
constexpr int maxNames = 1024;
constexpr int maxElements = 6000000;
constexpr juce::int64 maxTextBytes = 128 * 1024 * 1024;

/** Why a text gave no tree: refused by a bound, or not well-formed XML, and where the parser
    stopped. Empty for a text that was read, and for a parse that was stopped. */
struct Failure
{
    juce::String refusal; ///< As parse() gives it: "depth: ...", "size: ...", ...
    juce::String error;   ///< expat's reason why the text is not well-formed XML.
    juce::String place;   ///< "line 3, column 17, byte offset 52"; empty for a size refusal.

    /** The reason and its place, as one text ("mismatched tag (line 1, column 9, byte offset 8)"). */
    juce::String describe() const;
};

/** The refusal of a text of `bytes` bytes, longer than maxTextBytes; a negative count when
    the length is not known, only that it is past the bound. */
juce::String sizeRefusal (juce::int64 bytes);

/** The top element of the text, or nullptr when it is not XML or is refused; the reason
    of a refusal goes into `refusal` when one is given (empty otherwise, also for a text
    that is only not well-formed). */
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* refusal = nullptr);

/** Like parse(), but asks `shouldStop` before it starts, before each piece it hands to the
    parser and every XmlTreeReader::stopCheckBytes of progress inside one, and gives up, with
    nullptr and an empty failure, as soon as it returns true: a long reply whose request is
    cancelled while it is parsed is left there. Why a text gave no tree otherwise goes into
    `failure` when one is given. */
std::unique_ptr<juce::XmlElement> parseUnlessStopped (const juce::String& text, Failure* failure,
                                                      std::function<bool()> shouldStop);

/** The top element of the file, read as it streams, or nullptr when the file is missing,
    unreadable, longer than maxTextBytes, not XML or refused. Its encoding is what the file
    says (a byte order mark, its declaration, UTF-8 without either). */
std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

/** How many texts the parser has begun to read in this process so far, from every thread
    (texts over the size bound and those stopped before they began are not counted). Lets
    tests and benchmarks check that a reply is parsed only once. */
juce::int64 textsParsed() noexcept;

/** The work of every parse in this process so far, from every thread: the bytes handed to
    the parser, those it scanned again counted again (XmlTreeReader::getBytesScanned()). */
juce::int64 bytesScanned() noexcept;

/** Tests only: called on the parsing thread when a parse that can be stopped begins, with its
    stop check, so that a test can hold the parse there until something asks it to stop.
    Null (the default) calls nothing. */
void setParseStartHookForTesting (std::function<void (const std::function<bool()>& shouldStop)> hook);
} // namespace SafeXml
