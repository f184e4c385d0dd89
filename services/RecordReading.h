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

    /** The integer at the start of the text: leading white space and a sign allowed, digits up
        to the first other character, 0 when there are none. Values beyond int are clamped. */
    int integerValue (const juce::String& text);
}
