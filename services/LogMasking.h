#pragma once

#include <juce_core/juce_core.h>

/** What the request log may hold of a text from outside (a reply body, an element of it, its
    error text): no secret, in any form a server may echo it in, and no more than a bounded first
    part.

    The text is read once, from its start, as it would stream: no tree is built, so a reply that
    was refused as XML, or is not XML at all, is masked as surely as one that was read. Three
    things are masked, each stretch by one mask:
    - the contents of every element named like the access token (compared ignoring case, at any
      depth, nested ones included), from its start tag to its end tag, or to the end of what is
      read when that tag never comes;
    - every occurrence of a known secret (the access token, the password that was sent) as
      written, and in the character sets a server may echo it in: ISO-8859-1, and its UTF-8
      bytes read as Windows-1252 (how a reply that is not valid UTF-8 becomes text); a reply in
      UTF-16 became text by its byte order mark;
    - every occurrence of those forms in the text's escaped forms: entity and character
      references of any length (`&amp;`, `&#60;`, `&#0000060;`, `&#x3c;`...) read as the
      characters they stand for, and on top of them percent escapes in either case of hex
      (`%2B`, `%c3%a9`), "+" and "%20" both standing for a space, as a form field comes back;
      also when a secret is split over several of them or mixes them with plain characters.

    The three views of the text (as written, with its references read, with its escapes read)
    are made byte by byte as it streams, without looking ahead, and each is matched against the
    few forms of each secret at once, so the work is a few steps per byte read, whatever the
    number of occurrences. A mask that was written is never read again, so a secret of one
    character ("*") costs one mask for each occurrence and no more. The reading stops soon after
    the bound: once the first part is read, only as far as a secret that began in it may reach
    (at most maxSecretBytes times 16 bytes on), so that a secret cut by the bound shows none of
    its first part either; one still open there is masked to the end of what was read.

    Any thread.
*/
namespace LogMasking
{
/** The most that is logged of one text, in bytes (UTF-8); what follows is only counted. */
constexpr int maxLoggedBytes = 16384;

/** A secret longer than this is looked for by its first part, and everything from an occurrence
    of that part to the end of what is read is masked: a real token or password is far shorter. */
constexpr int maxSecretBytes = 4096;

/** What replaces each masked stretch. */
constexpr const char* mask = "********";

/** The text as the request log may hold it: masked as the namespace describes, cut to its first
    maxBytes bytes (at a character's start), followed by " ... (N bytes left out)" when it was
    longer. Empty secrets are ignored. */
juce::String forLog (const juce::String& text, const juce::StringArray& secrets, int maxBytes = maxLoggedBytes);

/** The element as XmlElement::toString() writes it, as forLog() of that text gives it; but
    the text is written out no further than the bound and as far past it as a secret begun in it
    may reach, the rest only counted: a long element costs what the log keeps of it, not what
    its whole text would take (a character written as a reference takes up to ten bytes). */
juce::String forLog (const juce::XmlElement& element, const juce::StringArray& secrets, int maxBytes = maxLoggedBytes);

/** The bytes every call of forLog() has read so far in this process, from every thread, those
    read twice (the names after a '<' or an '&' that turned out to be neither tag nor reference)
    counted twice. Lets tests check that the work follows the bound, not the body. */
juce::int64 bytesExamined() noexcept;
} // namespace LogMasking
