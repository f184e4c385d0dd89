#include "services/LogMasking.h"

#include "services/ApiIdentifiers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace LogMasking
{
namespace
{
    std::atomic<juce::int64> examinedSoFar { 0 };

    constexpr auto npos = std::numeric_limits<size_t>::max();

    // How far past its first part a text is read for a secret that began in it: far enough for
    // the longest form of the longest secret looked for (a reference or an escape for each of
    // its bytes). A secret still open there is masked to the end of what was read.
    constexpr size_t maxReadPastBound = 16 * (size_t) maxSecretBytes;

    /** A stretch of the text that one mask replaces; `end` may be npos: as far as was read. */
    struct Span
    {
        size_t start = 0, end = 0;
    };

    bool isContinuationByte (char c)
    {
        return (static_cast<unsigned char> (c) & 0xc0) == 0x80;
    }

    bool isNameByte (char c)
    {
        const auto u = static_cast<unsigned char> (c);
        return std::isalnum (u) != 0 || c == '-' || c == '_' || c == '.' || c == ':' || u >= 0x80;
    }

    /** The start of the character at or before `position`. */
    size_t characterStartAtOrBefore (const char* text, size_t position)
    {
        while (position > 0 && isContinuationByte (text[position]))
            --position;

        return position;
    }

    //==============================================================================
    /** Knuth, Morris and Pratt's search for one secret in a stream of bytes, each byte coming from a
        stretch of the text (a reference gives several bytes from one stretch): no byte is read twice,
        however many times the secret or its first part occurs. */
    struct SecretSearch
    {
        SecretSearch (std::string secret, bool cutFromLonger)
            : pattern (std::move (secret)),
              truncated (cutFromLonger),
              fallback (pattern.size(), 0),
              startOfByte (pattern.size(), 0)
        {
            for (size_t i = 1, k = 0; i < pattern.size(); ++i)
            {
                while (k > 0 && pattern[i] != pattern[k])
                    k = fallback[k - 1];

                if (pattern[i] == pattern[k])
                    ++k;

                fallback[i] = k;
            }
        }

        /** True, with the stretch to mask, when this byte completes an occurrence. */
        bool take (char byte, size_t stretchStart, size_t stretchEnd, Span& found)
        {
            const auto length = pattern.size();
            startOfByte[taken % length] = stretchStart;
            ++taken;

            while (matched > 0 && pattern[matched] != byte)
                matched = fallback[matched - 1];

            if (pattern[matched] == byte)
                ++matched;

            if (matched < length)
                return false;

            found = { startOfByte[(taken - length) % length], truncated ? npos : stretchEnd };
            matched = fallback[length - 1];
            return true;
        }

        /** Where the bytes that may yet become an occurrence began; npos when there are none. */
        size_t pendingStart() const { return matched == 0 ? npos : startOfByte[(taken - matched) % pattern.size()]; }

        const std::string pattern;
        const bool truncated;
        std::vector<size_t> fallback;
        std::vector<size_t> startOfByte; // of the last pattern.size() bytes taken
        size_t matched = 0;
        size_t taken = 0;
    };

    //==============================================================================
    void appendUtf8 (juce::juce_wchar c, std::string& out)
    {
        char bytes[8] = {};
        const auto count = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
        juce::CharPointer_UTF8 (bytes).write (c);
        out.append (bytes, count);
    }

    // A server that echoes a form field decodes or re-encodes it as it likes: "+" and "%20" both
    // stand for a space there, and "+" itself may come back as "+" or "%2B". In the view of the
    // text with its percent escapes read, and in the forms of the secret looked for in it, both
    // are one byte, so that every combination matches.
    char sameInForms (char byte)
    {
        return byte == '+' ? ' ' : byte;
    }

    std::string inFormView (std::string bytes)
    {
        std::transform (bytes.begin(), bytes.end(), bytes.begin(), sameInForms);
        return bytes;
    }

    /** One form of a secret as the bytes looked for; `cut` when they are only its first part. */
    struct SecretForm
    {
        std::string bytes;
        bool cut = false;

        bool operator<(const SecretForm& other) const { return bytes < other.bytes; }
        bool operator== (const SecretForm& other) const { return bytes == other.bytes; }
    };

    /** The secret as bytes in the character sets a server may echo it in: UTF-8; ISO-8859-1
        (one byte per character, for a secret whose characters all have one); and its UTF-8 bytes
        read as Windows-1252, which is how a reply that is not valid UTF-8 becomes text (a reply
        holding another echo in ISO-8859-1, say). UTF-16 needs no form of its own: a reply in
        UTF-16 becomes text by its byte order mark, and one without it ends at its first zero
        byte. Distinct forms only, each cut to maxSecretBytes. */
    std::vector<SecretForm> formsOf (const juce::String& secret)
    {
        // Recoded from its first characters only: a secret is never worth more than its first part.
        const auto head = secret.substring (0, maxSecretBytes);
        const auto headIsAll = head.length() == secret.length();

        const auto keep = [headIsAll] (std::string bytes)
        {
            const auto longer = bytes.size() > (size_t) maxSecretBytes;

            if (longer)
                bytes.resize (characterStartAtOrBefore (bytes.data(), (size_t) maxSecretBytes));

            return SecretForm { std::move (bytes), longer || ! headIsAll };
        };

        std::vector<SecretForm> forms { keep (head.toStdString()) };

        if (head.toStdString().size() == (size_t) head.length()) // ASCII: every form is the same
            return forms;

        std::string latin1;

        for (auto c : head)
        {
            if (c > 0xff)
            {
                latin1.clear();
                break;
            }

            latin1.push_back ((char) c);
        }

        if (! latin1.empty())
            forms.push_back (keep (latin1));

        // An invalid byte makes JUCE read the whole of it as Windows-1252; it is dropped again.
        const auto utf8 = head.toStdString() + "\xff";
        const auto misread = juce::String::createStringFromData (utf8.data(), (int) utf8.size()).dropLastCharacters (1);
        forms.push_back (keep (misread.toStdString()));

        std::sort (forms.begin(), forms.end());
        forms.erase (std::unique (forms.begin(), forms.end()), forms.end());
        return forms;
    }

    bool isHexDigit (char c)
    {
        return std::isxdigit (static_cast<unsigned char> (c)) != 0;
    }

    //==============================================================================
    /** Reads entity and character references as the characters they stand for, byte by byte as
        the text streams, without looking ahead: a reference may be of any length ("&#0000065;"),
        its leading zeros costing one step each. Each byte it gives comes with the stretch of the
        text it stands for. What turns out to be no reference is given as written. */
    class ReferenceReader
    {
    public:
        /** Takes the byte at `at`; `give (byte, start, end)` receives what it stands for. */
        template <typename Give>
        void take (const char* text, size_t at, Give&& give, juce::int64& examined)
        {
            const auto c = text[at];

            if (state == State::none)
            {
                if (c == '&')
                    begin (at);
                else
                    give (c, at, at + 1);

                return;
            }

            if (advance (c))
                return;

            if (c == ';' && state != State::amp && state != State::hash)
            {
                std::string decoded;

                if (standsFor (decoded))
                {
                    state = State::none;

                    for (const auto byte : decoded)
                        give (byte, start, at + 1);

                    return;
                }
            }

            giveAsWritten (text, at, give, examined);
            take (text, at, give, examined);
        }

        /** The text ended: what was held is no reference. */
        template <typename Give>
        void finish (const char* text, size_t end, Give&& give, juce::int64& examined)
        {
            if (state != State::none)
                giveAsWritten (text, end, give, examined);
        }

        /** Where the reference being read began; npos when none is. */
        size_t pendingStart() const { return state == State::none ? npos : start; }

    private:
        enum class State
        {
            none,
            amp,
            hash,
            decimal,
            hex,
            name
        };

        void begin (size_t at)
        {
            state = State::amp;
            start = at;
            value = 0;
            digits = 0;
            name.clear();
        }

        /** False when `c` cannot continue the reference. */
        bool advance (char c)
        {
            const auto u = static_cast<unsigned char> (c);

            switch (state)
            {
                case State::amp:
                    if (c == '#')
                        state = State::hash;
                    else if (std::isalpha (u) != 0)
                        state = State::name;
                    else
                        return false;

                    if (state == State::name)
                        name.push_back (c);

                    return true;

                case State::hash:
                    if (c == 'x' || c == 'X')
                        state = State::hex;
                    else if (std::isdigit (u) != 0)
                        return addDigit (State::decimal, c);
                    else
                        return false;

                    return true;

                case State::decimal:
                    return std::isdigit (u) != 0 && addDigit (State::decimal, c);

                case State::hex:
                    return isHexDigit (c) && addDigit (State::hex, c);

                case State::name:
                    if (std::isalpha (u) == 0 || name.size() >= 4) // "quot" and "apos" are the longest
                        return false;

                    name.push_back (c);
                    return true;

                case State::none:
                    break;
            }

            return false;
        }

        bool addDigit (State base, char digit)
        {
            state = base;
            ++digits;
            value = value * (base == State::hex ? 16u : 10u) +
                    (juce::uint32) juce::CharacterFunctions::getHexDigitValue (digit);

            // Past every character: no reference, however many digits follow.
            value = std::min (value, (juce::uint32) 0x110000);
            return true;
        }

        bool standsFor (std::string& decoded) const
        {
            if (state == State::name)
            {
                static const std::pair<const char*, char> entities[] = {
                    { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
                };

                for (const auto& [entity, character] : entities)
                    if (name == entity)
                        decoded.push_back (character);

                return ! decoded.empty();
            }

            if (digits == 0 || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;

            appendUtf8 ((juce::juce_wchar) value, decoded);
            return true;
        }

        // Only the '&' at its start could have begun a reference, so the rest is given as
        // written without being read for one again.
        template <typename Give>
        void giveAsWritten (const char* text, size_t end, Give&& give, juce::int64& examined)
        {
            state = State::none;
            examined += (juce::int64) (end - start);

            for (auto position = start; position < end; ++position)
                give (text[position], position, position + 1);
        }

        State state = State::none;
        size_t start = 0;
        juce::uint32 value = 0;
        size_t digits = 0;
        std::string name;
    };

    //==============================================================================
    /** Reads percent escapes ("%2B", either case of hex) as the bytes they stand for, in the
        view of the text that ReferenceReader gives, and gives every byte with sameInForms(). */
    class PercentReader
    {
    public:
        template <typename Give>
        void take (char byte, size_t start, size_t end, Give&& give)
        {
            if (held == 0 && byte != '%')
            {
                give (sameInForms (byte), start, end);
                return;
            }

            if (held == 0 || (isHexDigit (byte) && held < 3))
            {
                hold (byte, start, end);

                if (held == 3)
                {
                    const auto value =
                        juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) heldBytes[1].byte) * 16 +
                        juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) heldBytes[2].byte);
                    held = 0;
                    give (sameInForms ((char) value), heldBytes[0].start, end);
                }

                return;
            }

            finish (give);
            take (byte, start, end, give);
        }

        /** What is held is no escape: given as written. */
        template <typename Give>
        void finish (Give&& give)
        {
            for (size_t i = 0; i < held; ++i)
                give (sameInForms (heldBytes[i].byte), heldBytes[i].start, heldBytes[i].end);

            held = 0;
        }

        size_t pendingStart() const { return held == 0 ? npos : heldBytes[0].start; }

    private:
        struct Held
        {
            char byte;
            size_t start, end;
        };

        void hold (char byte, size_t start, size_t end) { heldBytes[held++] = { byte, start, end }; }

        Held heldBytes[3] {};
        size_t held = 0;
    };
    //==============================================================================
    /** Follows the tags as they stream by, for the contents of the elements named like the token. */
    struct TokenElements
    {
        /** Called for every byte of the text, in order. */
        void take (const char* text, size_t at, size_t size, std::vector<Span>& spans, juce::int64& examined)
        {
            const auto c = text[at];

            if (inStartTag)
            {
                takeInStartTag (c, at);
                return;
            }

            if (openingLeft > 0)
            {
                --openingLeft;
                return;
            }

            if (skipped != nullptr)
            {
                takeInSkipped (c);
                return;
            }

            if (c != '<')
                return;

            // Inside the contents, an end tag written in a CDATA section or a comment ends
            // nothing: what follows it is still the token's.
            if (depth > 0 && at + 1 < size && text[at + 1] == '!')
            {
                for (const auto& [opening, closing] : skippedSections)
                {
                    if (startsWith (text, at, size, opening, examined))
                    {
                        skipped = closing;
                        matchedOfSkipped = 0;
                        openingLeft = std::strlen (opening) - 1;
                        return;
                    }
                }
            }

            const auto closing = at + 1 < size && text[at + 1] == '/';

            if (! isTokenName (text, at + (closing ? 2 : 1), size, examined))
                return;

            if (! closing)
            {
                inStartTag = true;
                quote = 0;
                previous = 0;
            }
            else if (depth > 0 && --depth == 0 && contentStart < at)
            {
                spans.push_back ({ contentStart, at });
            }
        }

        /** The contents still open where the reading stopped. */
        void finish (std::vector<Span>& spans) const
        {
            if (depth > 0)
                spans.push_back ({ contentStart, npos });
        }

    private:
        static constexpr std::pair<const char*, const char*> skippedSections[] = { { "<![CDATA[", "]]>" },
                                                                                   { "<!--", "-->" } };

        static bool startsWith (const char* text, size_t at, size_t size, const char* prefix, juce::int64& examined)
        {
            const auto length = std::strlen (prefix);
            const auto available = std::min (length, size - at);
            examined += (juce::int64) available;
            return available == length && std::memcmp (text + at, prefix, length) == 0;
        }

        // Both ends are two equal characters and '>': a third of those characters keeps two
        // of them matched ("]]]>" ends a CDATA section too).
        void takeInSkipped (char c)
        {
            if (c == skipped[matchedOfSkipped])
                ++matchedOfSkipped;
            else if (c == skipped[0])
                matchedOfSkipped = matchedOfSkipped == 2 ? 2 : 1;
            else
                matchedOfSkipped = 0;

            if (skipped[matchedOfSkipped] == 0)
                skipped = nullptr;
        }

        bool isTokenName (const char* text, size_t at, size_t size, juce::int64& examined) const
        {
            const auto& name = ApiIdentifiers::token;
            const auto length = (size_t) name.length();
            const auto available = std::min (length + 1, size - std::min (size, at));
            examined += (juce::int64) available;

            if (available < length)
                return false;

            for (size_t i = 0; i < length; ++i)
                if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) text[at + i]) !=
                    juce::CharacterFunctions::toLowerCase (name[(int) i]))
                    return false;

            return available == length || ! isNameByte (text[at + length]);
        }

        void takeInStartTag (char c, size_t at)
        {
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;

                return;
            }

            if (c == '"' || c == '\'')
            {
                quote = c;
                return;
            }

            if (c != '>')
            {
                if (! juce::CharacterFunctions::isWhitespace (c))
                    previous = c;

                return;
            }

            inStartTag = false;

            if (previous == '/')
                return;

            if (depth++ == 0)
                contentStart = at + 1;
        }

        int depth = 0;
        size_t contentStart = 0;
        const char* skipped = nullptr; // the end of the CDATA section or comment being passed
        size_t matchedOfSkipped = 0;
        size_t openingLeft = 0; // bytes of the section's opening still to pass
        bool inStartTag = false;
        char quote = 0;
        char previous = 0;
    };

    //==============================================================================
    /** Every form of every secret, looked for in one of the text's views. */
    struct ViewSearches
    {
        std::vector<SecretSearch> searches;

        void take (char byte, size_t start, size_t end, std::vector<Span>& spans)
        {
            Span found;

            for (auto& search : searches)
                if (search.take (byte, start, end, found))
                    spans.push_back (found);
        }

        bool anyPendingBefore (size_t position) const
        {
            return std::any_of (searches.begin(), searches.end(),
                                [position] (const SecretSearch& s) { return s.pendingStart() < position; });
        }

        size_t earliestPending() const
        {
            auto earliest = npos;

            for (const auto& search : searches)
                earliest = std::min (earliest, search.pendingStart());

            return earliest;
        }
    };

    /** The three views of the text that a secret is looked for in: as written; with its
        references read; and with its references and then its percent escapes read. */
    struct Views
    {
        ViewSearches written, referencesRead, escapesRead;
    };

    Views searchesFor (const juce::StringArray& secrets)
    {
        Views views;
        juce::StringArray distinct;

        for (const auto& secret : secrets)
            if (secret.isNotEmpty())
                distinct.addIfNotAlreadyThere (secret);

        for (const auto& secret : distinct)
        {
            for (const auto& form : formsOf (secret))
            {
                views.written.searches.emplace_back (form.bytes, form.cut);
                views.referencesRead.searches.emplace_back (form.bytes, form.cut);
                views.escapesRead.searches.emplace_back (inFormView (form.bytes), form.cut);
            }
        }

        return views;
    }

    /** Reads the text from its start as far as its first `shown` bytes and every secret begun in
        them reach, but no further than `size` bytes (all there is of it, or a first part of a
        longer text) and no more than maxReadPastBound past `shown`; the stretches to mask, and how
        far it read. A secret still open where the reading stopped short of the text's end is
        masked from its start to there. */
    std::vector<Span> findMasked (const char* text, size_t size, size_t fullSize, size_t shown,
                                  const juce::StringArray& secrets, size_t& readTo, juce::int64& examined)
    {
        auto views = searchesFor (secrets);
        TokenElements elements;
        ReferenceReader references;
        PercentReader escapes;
        std::vector<Span> spans;

        const auto giveEscapeRead = [&] (char byte, size_t start, size_t end)
        { views.escapesRead.take (byte, start, end, spans); };

        const auto giveReferenceRead = [&] (char byte, size_t start, size_t end)
        {
            views.referencesRead.take (byte, start, end, spans);
            escapes.take (byte, start, end, giveEscapeRead);
        };

        const auto pendingBefore = [&] (size_t position)
        {
            return views.written.anyPendingBefore (position) || views.referencesRead.anyPendingBefore (position) ||
                   views.escapesRead.anyPendingBefore (position) || references.pendingStart() < position ||
                   escapes.pendingStart() < position;
        };

        const auto end = std::min (size, shown + maxReadPastBound);
        size_t at = 0;

        while (at < end && (at < shown || pendingBefore (shown)))
        {
            elements.take (text, at, size, spans, examined);
            views.written.take (text[at], at, at + 1, spans);
            references.take (text, at, giveReferenceRead, examined);
            ++examined;
            ++at;
        }

        if (at < fullSize && pendingBefore (shown))
        {
            const auto earliest =
                std::min ({ views.written.earliestPending(), views.referencesRead.earliestPending(),
                            views.escapesRead.earliestPending(), references.pendingStart(), escapes.pendingStart() });
            spans.push_back ({ earliest, npos });
        }
        else if (at == fullSize)
        {
            references.finish (text, at, giveReferenceRead, examined);
            escapes.finish (giveEscapeRead);
        }

        elements.finish (spans);
        readTo = at;
        return spans;
    }

    /** The spans in order, those that touch or overlap joined, none reaching past `readTo`. */
    std::vector<Span> joined (std::vector<Span> spans, size_t readTo)
    {
        std::sort (spans.begin(), spans.end(), [] (const Span& a, const Span& b) { return a.start < b.start; });
        std::vector<Span> result;

        for (auto span : spans)
        {
            span.end = std::min (span.end, readTo);

            if (! result.empty() && span.start <= result.back().end)
                result.back().end = std::max (result.back().end, span.end);
            else if (span.start < span.end)
                result.push_back (span);
        }

        return result;
    }
} // namespace

namespace
{
    /** The text's first `size` bytes as the request log may hold them; the text is `fullSize`
        bytes long, and what was not read of it is only counted. */
    juce::String maskedAndCut (const char* bytes, size_t size, size_t fullSize, const juce::StringArray& secrets,
                               int maxBytes)
    {
        const auto room = (size_t) std::max (0, maxBytes);
        const auto shown = fullSize > room ? characterStartAtOrBefore (bytes, room) : fullSize;

        juce::int64 examined = 0;
        size_t readTo = 0;
        auto found = findMasked (bytes, size, fullSize, shown, secrets, readTo, examined);

        // What begins past the first part is never shown, not even as a mask, and does not lengthen
        // a mask that is: how much of it was found depends on how far the reading went.
        found.erase (std::remove_if (found.begin(), found.end(), [shown] (const Span& s) { return s.start >= shown; }),
                     found.end());
        const auto spans = joined (std::move (found), readTo);
        examinedSoFar += examined;

        // Only the first `shown` bytes may appear as they are; a mask may stand for more.
        std::string out;
        out.reserve (std::min (size, room) + 64);
        size_t position = 0;

        const auto copyUpTo = [&] (size_t end)
        {
            const auto last = std::min (end, shown);
            const auto fits = last > position ? std::min (last - position, room - out.size()) : 0;
            const auto stop = position + fits < size ? characterStartAtOrBefore (bytes, position + fits) : size;

            if (stop > position)
                out.append (bytes + position, stop - position);

            position = std::max (position, stop);
            return position == end;
        };

        auto complete = true;

        for (const auto& span : spans)
        {
            const auto maskLength = std::strlen (mask);

            if (! copyUpTo (span.start) || out.size() + maskLength > room)
            {
                complete = false;
                break;
            }

            out += mask;
            position = span.end;
        }

        if (complete)
            copyUpTo (fullSize);

        auto result = juce::String::fromUTF8 (out.data(), (int) out.size());

        if (position < fullSize)
            result << " ... (" << juce::String ((juce::int64) (fullSize - position)) << " bytes left out)";

        return result;
    }

    //==============================================================================
    /** An element written out as XmlElement::toString() writes it with its default format (an
        XML declaration, then the element on several lines), but kept no further than its first
        `limit` bytes: beyond them only the length is counted, character by character, without
        anything being made. */
    class LeadingXml
    {
    public:
        explicit LeadingXml (size_t limitToUse)
            : limit (limitToUse)
        {
        }

        void writeDocument (const juce::XmlElement& element)
        {
            write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
            write (newLine);
            write (newLine);
            writeElement (element, 0);
            write (newLine);
        }

        std::string text;
        size_t fullSize = 0;

    private:
        static constexpr const char* newLine = "\r\n";
        static constexpr int lineWrapLength = 60;

        void write (const char* bytes, size_t count)
        {
            fullSize += count;

            if (text.size() < limit)
                text.append (bytes, std::min (count, limit - text.size()));
        }

        void write (const char* bytes) { write (bytes, std::strlen (bytes)); }
        void write (const juce::String& s) { write (s.toRawUTF8(), s.getNumBytesAsUTF8()); }

        void writeSpaces (size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                write (" ", 1);
        }

        static bool isLegal (juce::juce_wchar c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   (c < 128 && c != 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
        }

        void writeEscaped (const juce::String& s, bool changeNewLines)
        {
            for (auto t = s.getCharPointer();;)
            {
                const auto c = t.getAndAdvance();

                if (c == 0)
                    break;

                if (isLegal (c) || (! changeNewLines && (c == '\n' || c == '\r')))
                {
                    const auto byte = (char) c;
                    write (&byte, 1);
                }
                else if (c == '&')
                    write ("&amp;");
                else if (c == '"')
                    write ("&quot;");
                else if (c == '>')
                    write ("&gt;");
                else if (c == '<')
                    write ("&lt;");
                else
                    writeReference (c);
            }
        }

        void writeReference (juce::juce_wchar c)
        {
            if (text.size() >= limit)
            {
                fullSize += 3; // "&#" and ";"

                for (auto rest = (juce::uint32) c; rest > 0; rest /= 10)
                    ++fullSize;

                return;
            }

            char reference[16];
            const auto count = std::snprintf (reference, sizeof (reference), "&#%d;", (int) c);
            write (reference, (size_t) count);
        }

        void writeElement (const juce::XmlElement& element, int indentation)
        {
            writeSpaces ((size_t) indentation);

            if (element.isTextElement())
            {
                writeEscaped (element.getText(), false);
                return;
            }

            write ("<");
            write (element.getTagName());
            writeAttributes (element, indentation);

            auto* child = element.getFirstChildElement();

            if (child == nullptr)
            {
                write ("/>");
                return;
            }

            write (">");
            auto lastWasText = false;

            for (; child != nullptr; child = child->getNextElement())
            {
                if (child->isTextElement())
                {
                    writeEscaped (child->getText(), false);
                    lastWasText = true;
                    continue;
                }

                if (! lastWasText)
                    write (newLine);

                writeElement (*child, lastWasText ? 0 : indentation + 2);
                lastWasText = false;
            }

            if (! lastWasText)
            {
                write (newLine);
                writeSpaces ((size_t) indentation);
            }

            write ("</");
            write (element.getTagName());
            write (">");
        }

        // A reply's element holds a few attributes (the parser's bound), so reaching each by
        // its index costs little.
        void writeAttributes (const juce::XmlElement& element, int indentation)
        {
            const auto indent = (size_t) (indentation + element.getTagName().length() + 1);
            size_t lineLength = 0;

            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                if (lineLength > (size_t) lineWrapLength)
                {
                    write (newLine);
                    writeSpaces (indent);
                    lineLength = 0;
                }

                const auto before = fullSize;
                write (" ");
                write (element.getAttributeName (i));
                write ("=\"");
                writeEscaped (element.getAttributeValue (i), true);
                write ("\"");
                lineLength += fullSize - before;
            }
        }

        const size_t limit;
    };
} // namespace

//==============================================================================
juce::String forLog (const juce::String& text, const juce::StringArray& secrets, int maxBytes)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);
    return maskedAndCut (bytes, size, size, secrets, maxBytes);
}

juce::String forLog (const juce::XmlElement& element, const juce::StringArray& secrets, int maxBytes)
{
    LeadingXml xml ((size_t) std::max (0, maxBytes) + maxReadPastBound);
    xml.writeDocument (element);
    return maskedAndCut (xml.text.data(), xml.text.size(), xml.fullSize, secrets, maxBytes);
}

juce::int64 bytesExamined() noexcept
{
    return examinedSoFar.load();
}
} // namespace LogMasking
