#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct XML_ParserStruct;

/** Reads one XML document with expat, handed over in pieces, into a juce::XmlElement tree.

    A single pass: the nesting is counted by the parser that reads the tags, as it reads them,
    and the tree is built without recursion, each element linked into its parent when its end
    tag comes. It refuses, and stops reading at once:
    - a document type declaration, and with it every entity declaration (a document may use only
      XML's five predefined entities and character references),
    - an element nested deeper than Limits::maxNesting,
    - an element with more attributes than Limits::maxAttributes: juce::XmlElement appends an
      attribute by walking its list, so their number would make the work grow with its square,
    - more distinct element and attribute names than Limits::maxNames: an attribute name
      becomes a juce::Identifier, which JUCE keeps in its process-wide string pool, one sorted
      array that inserts in place, so thousands of new names cost the square of their number.
      Each distinct name goes to the pool once per document: the document keeps its names in
      a table of its own, looked up for every further element and attribute,
    - more elements than Limits::maxElements, text elements included,
    - a tree that would take more memory than Limits::maxTreeBytes, or more than
      Limits::treeBytesPerByteRead times the bytes read so far and Limits::leastTreeBytes
      besides: an element costs some fifty bytes of the tree for as few as four of text, an
      attribute some thirty for six, so the count of elements alone let a small text make a tree
      of dozens of times its size. What each element, attribute, text and new name takes from
      the heap is added up as it is read (getTreeBytes()), character data not yet made a text
      element included. Measured against what was read so far, a shape whose tree grows faster
      than the bound is refused within its first megabyte or so, before its tree and its work
      have grown with the rest of the text,
    - one piece of markup (a tag with its attributes, a comment, an instruction) longer than
      Limits::maxTokenBytes, as soon as the parser holds that much of it unfinished: see below.
    A text that is not well-formed XML (as expat reads it) gives no tree either, with expat's
    reason (getError()) instead of a refusal.

    The work stays linear in the bytes: expat 2.5.0 scans a token that a piece leaves unfinished
    again from its start with the next piece, so pieces of a fixed size would make one long
    token (an attribute value, a comment, a start tag) cost the square of its length. Callers
    hand over pieces of nextPieceSize(), which is at least as large as what the parser still
    holds unfinished: a long token's bytes are then scanned a bounded number of times (about
    three), and getBytesScanned() counts that work.

    White space between elements costs expat a token and a call for each line break, some ten
    times the work of a byte of text. Where the bytes are known to be UTF-8 (an encoding of
    "UTF-8" given to the constructor), a run of at least leastSkippedRun bytes of white space
    with a line break in it is not handed to the parser when the parser stands between two
    tokens of the top element's content, outside CDATA: the reader takes it as the character
    data the parser would give there (each CR LF or lone CR made a line feed), so the tree is
    the same, and asks the stop check for it. The places of a refusal or an error, and the
    bytes read that the memory budget follows, count the bytes the parser was not handed.

    A stop check given to the constructor is asked before each piece and, from the parser's
    own callbacks, each time it has moved on by stopCheckBytes since the last question; once
    it says yes, the reader stops at once and gives no tree and no refusal (wasStopped()).
    Inside one long token no callback comes, and one call to the parser scans the token so far
    again: the token bound keeps that call to a few megabytes, so the stop is heard within
    milliseconds there too. Character data (text, white space, CDATA) is no such token: expat
    hands it over piece by piece.

    The tree is the one juce::XmlDocument gives for the same text: character data that is not
    white space alone becomes a text element, each CDATA section a text element of its own;
    comments and processing instructions give no element, and the text around one is joined.

    The depth bound also bounds every recursive walk of the tree, its destruction included.
    One document per reader; not for several threads at once.
*/
class XmlTreeReader final
{
public:
    struct Limits
    {
        int maxNesting = 256;
        int maxAttributes = 256;                      ///< Of one element.
        int maxNames = 1024;                          ///< Distinct element and attribute names of the document.
        int maxElements = 1 << 22;                    ///< Of the whole tree, text elements included.
        juce::int64 maxTreeBytes = 256 * 1024 * 1024; ///< The heap the tree and its names take.
        juce::int64 maxTokenBytes = 1024 * 1024;      ///< One tag, comment or instruction.
        juce::int64 treeBytesPerByteRead = 0;         ///< The tree's bound for each byte read so far; 0 for none.
        juce::int64 leastTreeBytes = 0;               ///< What the tree may take besides, with treeBytesPerByteRead.

        /** What the tree may take once `bytesRead` bytes of the text were read. */
        juce::int64 treeBytesAfter (juce::int64 bytesRead) const noexcept
        {
            if (treeBytesPerByteRead <= 0)
                return maxTreeBytes;

            const auto budget = treeBytesPerByteRead * std::max<juce::int64> (bytesRead, 0) + leastTreeBytes;
            return std::min (maxTreeBytes, budget);
        }
    };

    /** The smallest piece to hand over, and how far the parser moves between two questions
        to the stop check. */
    static constexpr size_t basePieceBytes = 64 * 1024;
    static constexpr juce::int64 stopCheckBytes = 64 * 1024;

    /** @param encoding   the text's encoding, which wins over the document's own declaration
                          ("UTF-8" for the bytes of a juce::String), or nullptr to let the
                          document say (a byte order mark, its declaration, UTF-8 without either)
        @param shouldStop asked as the class description says; may be null
    */
    XmlTreeReader (Limits limits, const char* encoding, std::function<bool()> shouldStop = nullptr);
    ~XmlTreeReader();

    /** Reads the next piece; `isLast` with the final one, which may be empty. False once the
        document was refused, found not to be well-formed or stopped, after which further
        pieces are ignored. */
    bool read (const char* data, size_t size, bool isLast);

    /** How many bytes the next piece should hold: basePieceBytes, or more while the parser
        holds a longer unfinished token, so that no byte is scanned again and again. */
    size_t nextPieceSize() const noexcept;

    /** The top element, after the last piece of a document that was accepted; nullptr otherwise. */
    std::unique_ptr<juce::XmlElement> takeDocument();

    /** Why the document was refused by the rules above ("document type: ...", "depth: ...",
        "attributes: ...", "names: ...", "elements: ..."), or an empty string: also for a text
        that is only not well-formed, and for a stopped one. */
    const juce::String& getRefusal() const noexcept { return refusal; }

    /** expat's reason why the text is not well-formed XML ("mismatched tag", ...), or an empty
        string: also for an accepted, refused or stopped text. */
    const juce::String& getError() const noexcept { return error; }

    /** Where the parser stopped for a refusal or an error: "line 3, column 17, byte offset 52"
        (lines and columns from 1); empty otherwise. */
    const juce::String& getPlace() const noexcept { return place; }

    /** True when the stop check said yes before the document was read. */
    bool wasStopped() const noexcept { return stopped; }

    /** The bytes handed to the parser so far, an unfinished token counted again each time the
        parser scanned it again: the work of the parse. */
    juce::int64 getBytesScanned() const noexcept { return bytesScanned; }

    /** What the tree read so far takes from the heap, as the reader counts it: its elements,
        attributes and texts, each new name, and the character data it holds for the next
        text element. */
    juce::int64 getTreeBytes() const noexcept { return treeBytes; }

private:
    //==============================================================================
    struct Handlers;

    void startElement (const char* name, const char** attributes);
    void endElement();
    bool handOver (const char* data, size_t size, bool isLast);
    bool canSkipWhiteSpace() const;
    void skip (const char* runStart, const char* runEnd);
    void addText (const char* data, int size);
    void endText();
    void endCData();
    void clearText();
    void addChild (juce::XmlElement* child);
    void refuse (const juce::String& reason);
    bool countElement();
    bool takeTreeBytes (juce::int64 bytes);
    bool fitsWithPendingText();
    bool fitsTreeBytes (juce::int64 bytes);
    const juce::Identifier* name (const char* text);
    void checkStopOnProgress();
    bool askStop();
    juce::String currentPlace() const;

    const Limits limits;
    const std::function<bool()> shouldStop;
    XML_ParserStruct* parser = nullptr;
    std::vector<std::unique_ptr<juce::XmlElement>> open; // elements whose end tag has not come yet
    // For each open element, a holder of its children so far, the last one first: prepending
    // is the one way to add a child without walking the list, and it keeps no list besides.
    std::vector<std::unique_ptr<juce::XmlElement>> reversedChildren;
    std::unique_ptr<juce::XmlElement> document;
    std::string text; // the character data of the innermost open element since its last child
    std::unordered_map<std::string_view, juce::Identifier> names; // keys are the identifiers' own bytes
    int elements = 0;
    juce::int64 bytesHandedOver = 0;
    juce::int64 unfinishedBytes = 0; // handed over but not yet taken by a whole token
    juce::int64 bytesScanned = 0;
    juce::int64 lastStopCheck = 0; // the parser's position at the last question
    static constexpr int textPiecesPerStopCheck = 16;
    int textPiecesSinceStopCheck = 0;   // pieces of character data since the stop check was last asked
    juce::int64 textSinceStopCheck = 0; // and their bytes
    juce::int64 treeBytes = 0;
    bool failed = false;
    bool stopped = false;
    bool inCData = false;
    bool textHasMoreThanWhiteSpace = false; // of the character data held in text

    // A run of white space the parser was not handed (see read()): its bytes, its line breaks
    // and the bytes after the last one, and the parser's line and column where it was.
    struct Skip
    {
        juce::int64 bytes = 0, lines = 0, columnAfter = 0;
        juce::int64 parserLine = 0, parserColumn = 0;
    };

    static constexpr size_t leastSkippedRun = 256; // shorter runs cost less than a call more to the parser
    const bool skipsWhiteSpace;                    // only where the bytes are known to be UTF-8
    juce::int64 skippedBytes = 0, skippedLines = 0;
    bool skippedRunEndedWithCr = false; // a line break already, which an LF next would only end
    Skip lastSkip;
    juce::String refusal, error, place;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XmlTreeReader)
};
