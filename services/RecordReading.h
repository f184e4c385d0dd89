#pragma once

#include <juce_core/juce_core.h>

/** Reading the backend's XML records: element names are compared ignoring case, texts are
    taken whole, and numbers are read the way C's atoi reads them.
*/
namespace RecordReading
{
    /** The first child element with this tag name, ignoring case; null when there is none. */
    const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, const juce::String& tagName);

    /** The text of every descendant of the first child with this tag name, concatenated and not
        trimmed; empty when there is no such child. */
    juce::String childText (const juce::XmlElement& parent, const juce::String& tagName);

    /** The text of every descendant, concatenated as getAllSubText() does, but no more than its
        first `maxCharacters` characters, followed by "..." when there was more. Copies no more
        than it keeps, however long the text. */
    juce::String leadingText (const juce::XmlElement& element, int maxCharacters);

    /** The bounds of the reply texts that reach the window, far above any real one: the window
        lays out and paints every text it is given, so a name or description of a megabyte would
        hold it for seconds at each paint. A name (a product's, a family's, a person's) is a few
        words; a description a paragraph or two. */
    constexpr int maxNameCharacters = 256;
    constexpr int maxDescriptionCharacters = 4096;

    /** The integer at the start of the text: leading white space and a sign allowed, digits up
        to the first other character, 0 when there are none. Values beyond int are clamped. */
    int integerValue (const juce::String& text);
}
