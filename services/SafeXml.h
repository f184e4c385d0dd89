#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The one way the system parses XML it reads: backend replies, settings files, version data.

    Every text goes through one parser, expat (see XmlTreeReader), which counts the nesting as
    it reads the tags and builds the juce::XmlElement tree as it goes. A text that declares a
    document type (and so any entity), nests elements deeper than maxNesting, gives one element
    more than maxAttributes attributes, uses more than maxNames distinct element and attribute
    names, makes a tree of more than maxElements elements, makes a tree that would take more
    memory than treeBytesFor() the bytes read so far, holds one tag, comment or instruction
    longer than maxTokenBytes or is longer than maxTextBytes is treated exactly like a text that
    is not well-formed XML: the result is nullptr. The parse stops where the text is refused, so
    the work and the memory of a hostile text end there.

    The work is linear in the text's bytes whatever its shape (XmlTreeReader: about three scans
    of a byte at most, one long token included), and a parse that can be stopped hears its stop
    every XmlTreeReader::stopCheckBytes of progress, and inside one long token at the next
    piece, which the token bound keeps within a few megabytes of scanning.

    The memory bound is what the tree's elements, attributes, texts and names take from the
    heap, counted as they are read: at any moment at most treeBytesPerTextByte times the bytes
    read so far and leastTreeBytes besides, and never more than maxTreeBytes whatever the text
    (so that no reply under the size bound lifts the process's peak past 500 MB). A catalogue's
    tree takes about 4 times its reply (records of some 900 bytes), so a catalogue of up to
    about 70,000 products is read; an empty element takes 48 bytes for its 4 bytes of text, so a
    text of them is refused within its first 300 KB or so, whatever its length, and a text
    element of one character and its element (160 bytes for 5) within its first 50 KB. An
    element costs expat and the heap about as much as fifty bytes of plain text, so markup
    denser than a catalogue's cannot be read as cheaply as text: bounding the tree by the bytes
    read leaves such a text after its start, with the work of that start alone.

    The name bound is far above the 30 or so names a catalogue uses; the depth bound keeps
    every recursive walk of the tree (its destruction, toString(), getAllSubText()) shallow;
    the attribute bound is above the few that a reply puts on any element (none), and keeps
    the work of juce::XmlElement, which walks the list of an element's attributes to add each
    one, linear in the bytes. The token bound is far above the longest tag a real reply holds
    (a few hundred bytes).

    A settings file is the program's own, and everything in it is the user's: a newer
    version's properties, a user's addition, another namespace declaration. parseSettingsFile()
    reads it with the bounds that fit it, so that only a file that is not well-formed or is
    longer than maxSettingsBytes gives no tree (see there).
*/
namespace SafeXml
{
constexpr int maxNesting = 256;
constexpr int maxAttributes = 8;
constexpr int maxNames = 1024;
constexpr int maxElements = 6000000;
constexpr juce::int64 maxTextBytes = 128 * 1024 * 1024;
constexpr juce::int64 maxTokenBytes = 1024 * 1024;
constexpr juce::int64 treeBytesPerTextByte = 8;
constexpr juce::int64 maxTreeBytes = 256 * 1024 * 1024;
constexpr juce::int64 leastTreeBytes = 1024 * 1024;

/** The longest settings file read: a real one is a few hundred bytes to a few kilobytes, so
    hundreds of times that leaves room for every property a newer version or a user may add,
    while the costliest file of this size (elements of as many attributes as the name bound
    lets them have, which JUCE's element adds by walking its list) is read and written back in
    a quarter of a second, and the densest makes a tree far below maxTreeBytes. */
constexpr juce::int64 maxSettingsBytes = 1024 * 1024;

/** The memory the tree may take once `bytesRead` bytes of its text were read. */
juce::int64 treeBytesFor (juce::int64 bytesRead) noexcept;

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

/** The top element of a settings file, read as it streams, or nullptr when the file is
    missing, unreadable, longer than maxSettingsBytes or not well-formed XML. Its encoding is
    what the file says (a byte order mark, its declaration, UTF-8 without either).

    A settings file keeps all it holds: it is held to none of the bounds of a reply on its
    attributes, elements, tokens or tree memory, which the size bound keeps small instead (the
    tree of the densest file it lets through takes less than 32 times its bytes, some 32 MB). What stays refused is what no settings file of ours holds and
    what would make the work unsafe: a document type (and so any entity), nesting deeper than
    maxNesting (the settings trees are walked by recursion) and more than maxNames distinct
    names (JUCE's string pool inserts each one in place), which also holds the attributes of
    one element to maxNames: an element's attribute names differ. */
std::unique_ptr<juce::XmlElement> parseSettingsFile (const juce::File& file);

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
