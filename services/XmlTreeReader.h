#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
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
      attribute by walking its list, so their number would make the work grow with its square.
    A text that is not well-formed XML (as expat reads it) gives no tree either, without a
    refusal of its own.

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
        int maxAttributes = 256; ///< Of one element.
    };

    /** @param encoding the text's encoding, which wins over the document's own declaration
                        ("UTF-8" for the bytes of a juce::String), or nullptr to let the document
                        say (a byte order mark, its declaration, UTF-8 without either)
    */
    XmlTreeReader (Limits limits, const char* encoding);
    ~XmlTreeReader();

    /** Reads the next piece; `isLast` with the final one, which may be empty. False once the
        document was refused or found not to be well-formed, after which further pieces are
        ignored. */
    bool read (const char* data, size_t size, bool isLast);

    /** The top element, after the last piece of a document that was accepted; nullptr otherwise. */
    std::unique_ptr<juce::XmlElement> takeDocument();

    /** Why the document was refused by the rules above ("document type: ...", "depth: ...",
        "attributes: ..."), or an empty string: also for a text that is only not well-formed. */
    const juce::String& getRefusal() const noexcept { return refusal; }

private:
    //==============================================================================
    struct Handlers;

    /** An element whose end tag has not come yet, with the children it has so far. */
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    void startElement (const char* name, const char** attributes);
    void endElement();
    void addText (const char* data, int size);
    void endText();
    void endCData();
    void refuse (const juce::String& reason);

    const Limits limits;
    XML_ParserStruct* parser = nullptr;
    std::vector<OpenElement> open;
    std::unique_ptr<juce::XmlElement> document;
    std::string text; // the character data of the innermost open element since its last child
    bool failed = false;
    juce::String refusal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XmlTreeReader)
};
