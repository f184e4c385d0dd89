#include "services/XmlTreeReader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace
{
bool isWhiteSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

juce::String fromUtf8 (const char* data, size_t size)
{
    return juce::String::fromUTF8 (data, (int) size);
}

//==============================================================================
// What the tree takes from the heap, as glibc's allocator hands out blocks: the request and a
// word of its own, rounded up to 16 bytes, 32 at least.
constexpr juce::int64 heapBlock (size_t requested)
{
    return std::max<juce::int64> (32, (juce::int64) ((requested + sizeof (size_t) + 15) & ~(size_t) 15));
}

// A juce::String's text: its holder (a count of references and a count of bytes, then one
// character, each padded to a word) less that character, then the bytes and their end rounded
// up to 4. The empty text is shared and takes nothing.
constexpr size_t stringHolderBytes = 3 * sizeof (size_t);

constexpr juce::int64 textBytes (size_t bytes)
{
    return bytes == 0 ? 0 : heapBlock (stringHolderBytes - 1 + ((bytes + 1 + 3) & ~(size_t) 3));
}

// An element: two list links, its attributes' list and its name (the name's text is shared).
constexpr juce::int64 elementBytes = heapBlock (4 * sizeof (void*));

// An attribute: its link, its name (an identifier, shared) and its value's text.
constexpr juce::int64 attributeBytes (size_t valueBytes)
{
    return heapBlock (3 * sizeof (void*)) + textBytes (valueBytes);
}

// A text element: an element whose one attribute holds the text.
constexpr juce::int64 textElementBytes (size_t bytes)
{
    return elementBytes + attributeBytes (bytes);
}

// A new name is kept three times: in JUCE's string pool, in the document's table and in
// expat's own, each with an entry of a few words.
constexpr juce::int64 nameBytes (size_t bytes)
{
    return 3 * (textBytes (bytes) + heapBlock (4 * sizeof (void*)));
}
} // namespace

//==============================================================================
// expat's callbacks, each handing on to the reader that the parser carries as its user data.
// expat may still make a few calls after it was stopped (the end of an empty element whose
// start was refused, say): the reader takes none of them once it has failed. Every callback
// that marks progress asks the stop check when the parser has moved on far enough.
struct XmlTreeReader::Handlers
{
    static XmlTreeReader* working (void* userData)
    {
        auto* r = static_cast<XmlTreeReader*> (userData);

        if (r->failed)
            return nullptr;

        r->checkStopOnProgress();
        return r->failed ? nullptr : r;
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        if (auto* r = working (userData))
            r->startElement (name, attributes);
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        if (auto* r = working (userData))
            r->endElement();
    }

    // Each line break comes as a piece of its own, so white space between elements comes as
    // millions of one-byte pieces: they are only appended here (see addText()).
    static void XMLCALL characters (void* userData, const XML_Char* data, int size)
    {
        auto* r = static_cast<XmlTreeReader*> (userData);

        if (! r->failed)
            r->addText (data, size);
    }

    static void XMLCALL startCData (void* userData)
    {
        if (auto* r = working (userData))
        {
            r->endText();
            r->inCData = true;
        }
    }

    static void XMLCALL endCData (void* userData)
    {
        if (auto* r = working (userData))
            r->endCData();
    }

    // Comments and instructions give no element; they only mark progress for the stop check.
    static void XMLCALL comment (void* userData, const XML_Char*) { working (userData); }

    static void XMLCALL instruction (void* userData, const XML_Char*, const XML_Char*) { working (userData); }

    static void XMLCALL documentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<XmlTreeReader*> (userData)->refuse ("document type: a declaration is not accepted");
    }

    // Entities are declared only inside a document type, which is refused as soon as it
    // starts; this holds even if a declaration were reported first.
    static void XMLCALL entity (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<XmlTreeReader*> (userData)->refuse ("document type: a declaration is not accepted");
    }
};

//==============================================================================
XmlTreeReader::XmlTreeReader (Limits readerLimits, const char* encoding, std::function<bool()> stopCheck)
    : limits (readerLimits),
      shouldStop (std::move (stopCheck)),
      parser (XML_ParserCreate (encoding)),
      skipsWhiteSpace (encoding != nullptr && std::strcmp (encoding, "UTF-8") == 0)
{
    if (parser == nullptr)
    {
        failed = true;
        error = "no parser could be made";
        return;
    }

    XML_SetUserData (parser, this);
    XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler (parser, Handlers::documentType);
    XML_SetEntityDeclHandler (parser, Handlers::entity);
    XML_SetElementHandler (parser, Handlers::startElement, Handlers::endElement);
    XML_SetCharacterDataHandler (parser, Handlers::characters);
    XML_SetCdataSectionHandler (parser, Handlers::startCData, Handlers::endCData);
    XML_SetCommentHandler (parser, Handlers::comment);
    XML_SetProcessingInstructionHandler (parser, Handlers::instruction);
}

XmlTreeReader::~XmlTreeReader()
{
    if (parser != nullptr)
        XML_ParserFree (parser);
}

bool XmlTreeReader::read (const char* data, size_t size, bool isLast)
{
    if (! skipsWhiteSpace)
        return handOver (data, size, isLast);

    // The LF of a CR LF that a skipped run ended with, in the piece before.
    if (std::exchange (skippedRunEndedWithCr, false) && size > 0 && *data == '\n')
    {
        ++data;
        --size;
        ++skippedBytes;
        ++bytesScanned;
    }

    const auto* end = data + size;

    for (const auto* from = data; from < end && ! failed;)
    {
        const auto* lineBreak = static_cast<const char*> (std::memchr (from, '\n', (size_t) (end - from)));

        if (lineBreak == nullptr)
            break;

        const auto* runStart = lineBreak;
        const auto* runEnd = lineBreak + 1;

        while (runStart > data && isWhiteSpace (runStart[-1]))
            --runStart;

        while (runEnd < end && isWhiteSpace (*runEnd))
            ++runEnd;

        from = runEnd;

        if (runEnd - runStart < (std::ptrdiff_t) leastSkippedRun ||
            ! handOver (data, (size_t) (runStart - data), false))
            continue;

        if (canSkipWhiteSpace())
        {
            if (askStop())
                break;

            skip (runStart, runEnd);
            data = runEnd;
        }
        else
        {
            data = runStart;
        }
    }

    return failed ? false : handOver (data, (size_t) (end - data), isLast);
}

bool XmlTreeReader::handOver (const char* data, size_t size, bool isLast)
{
    if (size == 0 && ! isLast)
        return ! failed;

    // What the parser is handed now stands between a skipped CR and any LF after it.
    skippedRunEndedWithCr = skippedRunEndedWithCr && size == 0;

    // expat takes a length of int: a larger piece goes in several.
    constexpr size_t largestPiece = INT_MAX / 2;

    while (! failed)
    {
        if (askStop())
            break;

        const auto piece = std::min (size, largestPiece);
        const auto last = isLast && piece == size;

        // expat scans what it still holds unfinished again, from its start, with the new bytes.
        bytesScanned += unfinishedBytes + (juce::int64) piece;
        bytesHandedOver += (juce::int64) piece;

        if (XML_Parse (parser, data, (int) piece, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
        {
            if (! failed)
            {
                error = XML_ErrorString (XML_GetErrorCode (parser));
                place = currentPlace();
            }

            failed = true;
            break;
        }

        // Between two calls the parser's position is the start of the token it holds unfinished.
        const auto position = XML_GetCurrentByteIndex (parser);
        unfinishedBytes = position >= 0 ? bytesHandedOver - position : unfinishedBytes + (juce::int64) piece;

        // Each further piece would scan the token again, in one call that hears no stop.
        if (unfinishedBytes > limits.maxTokenBytes)
        {
            refuse ("token: one tag, comment or instruction longer than " + juce::String (limits.maxTokenBytes) +
                    " bytes");
            break;
        }

        data += piece;
        size -= piece;

        if (size == 0)
            break;
    }

    return ! failed;
}

// Between two tokens of the top element's content, outside a CDATA section: there the parser
// would give white space as character data, line breaks made "\n", and nothing else.
bool XmlTreeReader::canSkipWhiteSpace() const
{
    return ! failed && unfinishedBytes == 0 && ! open.empty() && ! inCData;
}

void XmlTreeReader::skip (const char* runStart, const char* runEnd)
{
    Skip skipped;
    skipped.bytes = runEnd - runStart;
    skipped.parserLine = (juce::int64) XML_GetCurrentLineNumber (parser);
    skipped.parserColumn = (juce::int64) XML_GetCurrentColumnNumber (parser);

    for (const auto* c = runStart; c < runEnd; ++c)
    {
        // CR LF is one line break, as a lone CR is.
        if (*c == '\n' || (*c == '\r' && (c + 1 == runEnd || c[1] != '\n')))
        {
            ++skipped.lines;
            skipped.columnAfter = 0;
        }
        else
        {
            ++skipped.columnAfter;
        }
    }

    skippedBytes += skipped.bytes;
    skippedLines += skipped.lines;
    bytesScanned += skipped.bytes;
    lastSkip = skipped;
    skippedRunEndedWithCr = runEnd[-1] == '\r';

    // The character data the parser would have given for the run.
    if (std::memchr (runStart, '\r', (size_t) skipped.bytes) == nullptr)
    {
        addText (runStart, (int) skipped.bytes);
        return;
    }

    std::string normalised;
    normalised.reserve ((size_t) skipped.bytes);

    for (const auto* c = runStart; c < runEnd; ++c)
    {
        normalised.push_back (*c == '\r' ? '\n' : *c);

        if (*c == '\r' && c + 1 < runEnd && c[1] == '\n')
            ++c;
    }

    addText (normalised.data(), (int) normalised.size());
}

size_t XmlTreeReader::nextPieceSize() const noexcept
{
    return std::max (basePieceBytes, (size_t) unfinishedBytes);
}

std::unique_ptr<juce::XmlElement> XmlTreeReader::takeDocument()
{
    return failed ? nullptr : std::move (document);
}

//==============================================================================
juce::String XmlTreeReader::currentPlace() const
{
    // expat knows no place before its first token (an empty text): the end of what it was given.
    const auto byteIndex = XML_GetCurrentByteIndex (parser);
    const auto line = (juce::int64) XML_GetCurrentLineNumber (parser);
    auto column = (juce::int64) XML_GetCurrentColumnNumber (parser);

    // Places in the text, not in what the parser was handed: every skipped run lies before the
    // parser's place, and the last one starts the line the parser is on unless it moved on.
    if (skippedLines > 0 && line == lastSkip.parserLine)
        column = lastSkip.columnAfter + column - lastSkip.parserColumn;

    return "line " + juce::String (line + skippedLines) + ", column " + juce::String (column + 1) + ", byte offset " +
           juce::String ((byteIndex >= 0 ? (juce::int64) byteIndex : bytesHandedOver) + skippedBytes);
}

void XmlTreeReader::refuse (const juce::String& reason)
{
    if (failed)
        return;

    refusal = reason;
    place = currentPlace();
    failed = true;
    XML_StopParser (parser, XML_FALSE);
}

bool XmlTreeReader::askStop()
{
    if (failed || shouldStop == nullptr || ! shouldStop())
        return false;

    stopped = true;
    failed = true;
    XML_StopParser (parser, XML_FALSE);
    return true;
}

void XmlTreeReader::checkStopOnProgress()
{
    if (shouldStop == nullptr)
        return;

    const auto position = XML_GetCurrentByteIndex (parser);

    if (position - lastStopCheck < stopCheckBytes)
        return;

    lastStopCheck = position;
    askStop();
}

bool XmlTreeReader::takeTreeBytes (juce::int64 bytes)
{
    treeBytes += bytes;
    return fitsTreeBytes (treeBytes);
}

// The character data held for the next text element counts as it comes: a long text grows
// its buffer up to twice its length before it becomes a text element.
bool XmlTreeReader::fitsWithPendingText()
{
    return fitsTreeBytes (treeBytes + (juce::int64) text.capacity());
}

bool XmlTreeReader::fitsTreeBytes (juce::int64 bytes)
{
    // Read so far: up to the end of what the parser reports now.
    const auto read = (juce::int64) XML_GetCurrentByteIndex (parser) + XML_GetCurrentByteCount (parser) + skippedBytes;
    const auto allowed = limits.treeBytesAfter (read);

    if (bytes <= allowed)
        return true;

    if (allowed == limits.maxTreeBytes)
        refuse ("memory: the tree would take more than " + juce::String (allowed) + " bytes");
    else
        refuse ("memory: the tree would take more than " + juce::String (allowed) + " bytes after " +
                juce::String (read) + " bytes of text");

    return false;
}

bool XmlTreeReader::countElement()
{
    if (++elements <= limits.maxElements)
        return true;

    refuse ("elements: more than " + juce::String (limits.maxElements) + " in one document");
    return false;
}

// The document's own table of names: a name goes to JUCE's pool once, when it is first used.
const juce::Identifier* XmlTreeReader::name (const char* text)
{
    const std::string_view key (text);

    if (const auto found = names.find (key); found != names.end())
        return &found->second;

    if ((int) names.size() >= limits.maxNames)
    {
        refuse ("names: more than " + juce::String (limits.maxNames) +
                " distinct element and attribute names in one document");
        return nullptr;
    }

    if (! takeTreeBytes (nameBytes (key.size())))
        return nullptr;

    const juce::Identifier identifier (juce::String::fromUTF8 (text, (int) key.size()));
    const std::string_view ownKey (identifier.getCharPointer().getAddress(), key.size());
    return &names.emplace (ownKey, identifier).first->second;
}

void XmlTreeReader::startElement (const char* tagName, const char** attributes)
{
    if ((int) open.size() >= limits.maxNesting)
    {
        refuse ("depth: elements nested " + juce::String (open.size() + 1) + " deep, more than " +
                juce::String (limits.maxNesting));
        return;
    }

    int attributeCount = 0;

    while (attributes[2 * attributeCount] != nullptr)
        ++attributeCount;

    if (attributeCount > limits.maxAttributes)
    {
        refuse ("attributes: " + juce::String (attributeCount) + " on one element, more than " +
                juce::String (limits.maxAttributes));
        return;
    }

    endText();

    if (failed)
        return;

    const auto* tag = name (tagName);

    if (tag == nullptr || ! countElement())
        return;

    auto bytes = elementBytes;

    for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
        bytes += attributeBytes (std::strlen (attribute[1]));

    if (! takeTreeBytes (bytes))
        return;

    auto element = std::make_unique<juce::XmlElement> (*tag);

    // expat has refused a repeated name already: each of these appends.
    for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
    {
        const auto* attributeName = name (attribute[0]);

        if (attributeName == nullptr)
            return;

        element->setAttribute (*attributeName, juce::String::fromUTF8 (attribute[1]));
    }

    if (reversedChildren.size() == open.size())
    {
        static const juce::Identifier holderName ("children");
        reversedChildren.push_back (std::make_unique<juce::XmlElement> (holderName));
    }

    open.push_back (std::move (element));
}

void XmlTreeReader::endElement()
{
    endText();

    if (failed)
        return;

    auto closed = std::move (open.back());
    open.pop_back();

    // Taken from the holder last first and put first in turn: the children come in order.
    auto& holder = *reversedChildren[open.size()];

    while (auto* child = holder.getFirstChildElement())
    {
        holder.removeChildElement (child, false);
        closed->prependChildElement (child);
    }

    if (open.empty())
        document = std::move (closed);
    else
        addChild (closed.release());
}

void XmlTreeReader::addChild (juce::XmlElement* child)
{
    reversedChildren[open.size() - 1]->prependChildElement (child);
}

// The held data's memory changes only when its buffer grows, and the budget only grows as the
// parser moves on: asking the bound at each growth is asking it whenever it could be passed.
// The stop check, which asks the parser where it is, is asked every 16 pieces or 16 KB of
// them: a piece of character data stands for at most one reference or one piece handed over,
// so the stop is still heard within a few stopCheckBytes of progress.
void XmlTreeReader::addText (const char* data, int size)
{
    // expat reports only white space outside the top element.
    if (open.empty())
        return;

    const auto capacity = text.capacity();

    if (size == 1)
    {
        text.push_back (*data);
        textHasMoreThanWhiteSpace = textHasMoreThanWhiteSpace || ! isWhiteSpace (*data);
    }
    else
    {
        text.append (data, (size_t) size);
        textHasMoreThanWhiteSpace = textHasMoreThanWhiteSpace || ! std::all_of (data, data + size, isWhiteSpace);
    }

    if (text.capacity() != capacity && ! fitsWithPendingText())
        return;

    textSinceStopCheck += size;

    if (++textPiecesSinceStopCheck >= textPiecesPerStopCheck || textSinceStopCheck >= stopCheckBytes / 4)
    {
        textPiecesSinceStopCheck = 0;
        textSinceStopCheck = 0;
        checkStopOnProgress();
    }
}

void XmlTreeReader::endText()
{
    if (textHasMoreThanWhiteSpace && countElement() && takeTreeBytes (textElementBytes (text.size())))
        addChild (juce::XmlElement::createTextElement (fromUtf8 (text.data(), text.size())));

    clearText();
}

// A long text's buffer is let go: its bytes would count against the tree's memory again.
void XmlTreeReader::clearText()
{
    textHasMoreThanWhiteSpace = false;

    if (text.capacity() > basePieceBytes)
        std::string().swap (text);
    else
        text.clear();
}

// A CDATA section is a text element of its own, kept even when it is empty or white space.
void XmlTreeReader::endCData()
{
    inCData = false;

    if (countElement() && takeTreeBytes (textElementBytes (text.size())))
        addChild (juce::XmlElement::createTextElement (fromUtf8 (text.data(), text.size())));

    clearText();
}
