#include "services/XmlTreeReader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
bool isWhitespaceOnly (const std::string& text)
{
    return std::all_of (text.begin(), text.end(),
                        [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

juce::String::CharPointerType utf8 (const char* text)
{
    return juce::String::CharPointerType (text);
}

juce::String fromUtf8 (const char* data, size_t size)
{
    return juce::String::fromUTF8 (data, (int) size);
}
} // namespace

//==============================================================================
// expat's callbacks, each handing on to the reader that the parser carries as its user data.
// expat may still make a few calls after it was stopped (the end of an empty element whose
// start was refused, say): the reader takes none of them once it has failed.
struct XmlTreeReader::Handlers
{
    static XmlTreeReader* working (void* userData)
    {
        auto* r = static_cast<XmlTreeReader*> (userData);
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

    static void XMLCALL characters (void* userData, const XML_Char* data, int size)
    {
        if (auto* r = working (userData))
            r->addText (data, size);
    }

    static void XMLCALL startCData (void* userData)
    {
        if (auto* r = working (userData))
            r->endText();
    }

    static void XMLCALL endCData (void* userData)
    {
        if (auto* r = working (userData))
            r->endCData();
    }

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
XmlTreeReader::XmlTreeReader (Limits readerLimits, const char* encoding)
    : limits (readerLimits),
      parser (XML_ParserCreate (encoding))
{
    if (parser == nullptr)
    {
        failed = true;
        return;
    }

    XML_SetUserData (parser, this);
    XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler (parser, Handlers::documentType);
    XML_SetEntityDeclHandler (parser, Handlers::entity);
    XML_SetElementHandler (parser, Handlers::startElement, Handlers::endElement);
    XML_SetCharacterDataHandler (parser, Handlers::characters);
    XML_SetCdataSectionHandler (parser, Handlers::startCData, Handlers::endCData);
}

XmlTreeReader::~XmlTreeReader()
{
    if (parser != nullptr)
        XML_ParserFree (parser);
}

bool XmlTreeReader::read (const char* data, size_t size, bool isLast)
{
    // expat takes a length of int: a larger piece goes in several.
    constexpr size_t largestPiece = INT_MAX / 2;

    while (! failed)
    {
        const auto piece = std::min (size, largestPiece);
        const auto last = isLast && piece == size;

        if (XML_Parse (parser, data, (int) piece, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            failed = true;

        data += piece;
        size -= piece;

        if (size == 0)
            break;
    }

    return ! failed;
}

std::unique_ptr<juce::XmlElement> XmlTreeReader::takeDocument()
{
    return failed ? nullptr : std::move (document);
}

//==============================================================================
void XmlTreeReader::refuse (const juce::String& reason)
{
    if (failed)
        return;

    refusal = reason;
    failed = true;
    XML_StopParser (parser, XML_FALSE);
}

void XmlTreeReader::startElement (const char* name, const char** attributes)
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
    // Names are looked up in JUCE's pool straight from expat's bytes: most are there already.
    auto element = std::make_unique<juce::XmlElement> (utf8 (name), utf8 (name + std::strlen (name)));

    // expat has refused a repeated name already: each of these appends.
    for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
        element->setAttribute (juce::Identifier (utf8 (attribute[0]), utf8 (attribute[0] + std::strlen (attribute[0]))),
                               juce::String::fromUTF8 (attribute[1]));

    open.push_back ({ std::move (element), {} });
}

void XmlTreeReader::endElement()
{
    endText();
    auto closed = std::move (open.back());
    open.pop_back();

    // Each child goes first in turn, from the last one: appending would walk the list each time.
    for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
        closed.element->prependChildElement (child->release());

    if (open.empty())
        document = std::move (closed.element);
    else
        open.back().children.push_back (std::move (closed.element));
}

void XmlTreeReader::addText (const char* data, int size)
{
    // expat reports only white space outside the top element.
    if (! open.empty())
        text.append (data, (size_t) size);
}

void XmlTreeReader::endText()
{
    if (! text.empty() && ! isWhitespaceOnly (text))
        open.back().children.emplace_back (juce::XmlElement::createTextElement (fromUtf8 (text.data(), text.size())));

    text.clear();
}

// A CDATA section is a text element of its own, kept even when it is empty or white space.
void XmlTreeReader::endCData()
{
    open.back().children.emplace_back (juce::XmlElement::createTextElement (fromUtf8 (text.data(), text.size())));
    text.clear();
}
