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

    // A reference longer than this ("&#0000000060;" has 13 bytes) is taken for plain text.
    constexpr size_t maxReferenceBytes = 16;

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

    /** The length of the entity or character reference at `at` (an '&'), with the bytes it stands
        for in `decoded`; 0 when it is none, the '&' then standing for itself. */
    size_t readReference (const char* text, size_t at, size_t size, std::string& decoded, juce::int64& examined)
    {
        const auto limit = std::min (size, at + maxReferenceBytes);
        auto end = at + 1;

        while (end < limit && text[end] != ';' && text[end] != '&' && text[end] != '<')
            ++end;

        examined += (juce::int64) (end - at);

        if (end >= limit || text[end] != ';' || end == at + 1)
            return 0;

        const std::string name (text + at + 1, end - at - 1);
        decoded.clear();

        static const std::pair<const char*, char> entities[] = {
            { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
        };

        for (const auto& [entity, character] : entities)
        {
            if (name == entity)
            {
                decoded.push_back (character);
                return end - at + 1;
            }
        }

        if (name[0] != '#' || name.size() < 2)
            return 0;

        const auto hex = name[1] == 'x' || name[1] == 'X';
        const auto digits = name.substr (hex ? 2 : 1);

        if (digits.empty() || digits.size() > 10)
            return 0;

        unsigned long long value = 0;

        for (const auto digit : digits)
        {
            const auto u = static_cast<unsigned char> (digit);

            if (hex ? std::isxdigit (u) == 0 : std::isdigit (u) == 0)
                return 0;

            value = value * (hex ? 16 : 10) + (unsigned long long) juce::CharacterFunctions::getHexDigitValue (digit);
        }

        if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return 0;

        appendUtf8 ((juce::juce_wchar) value, decoded);
        return end - at + 1;
    }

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
    std::vector<SecretSearch> searchesFor (const juce::StringArray& secrets)
    {
        std::vector<SecretSearch> searches;
        juce::StringArray distinct;

        for (const auto& secret : secrets)
            if (secret.isNotEmpty())
                distinct.addIfNotAlreadyThere (secret);

        for (const auto& secret : distinct)
        {
            const auto* bytes = secret.toRawUTF8();
            const auto size = secret.getNumBytesAsUTF8();
            const auto kept = size > (size_t) maxSecretBytes ? characterStartAtOrBefore (bytes, maxSecretBytes) : size;

            if (kept == 0)
                continue;

            // One search reads the text as written, the other as the characters its references
            // stand for.
            searches.emplace_back (std::string (bytes, kept), kept < size);
            searches.emplace_back (std::string (bytes, kept), kept < size);
        }

        return searches;
    }

    bool anyPendingBefore (const std::vector<SecretSearch>& searches, size_t position)
    {
        return std::any_of (searches.begin(), searches.end(),
                            [position] (const SecretSearch& s) { return s.pendingStart() < position; });
    }

    /** Reads the text from its start as far as its first `shown` bytes and every secret begun in
        them reach; the stretches to mask, and how far it read. */
    std::vector<Span> findMasked (const char* text, size_t size, size_t shown, const juce::StringArray& secrets,
                                  size_t& readTo, juce::int64& examined)
    {
        auto searches = searchesFor (secrets);
        TokenElements elements;
        std::vector<Span> spans;
        std::string decoded;
        Span found;
        size_t at = 0;

        while (at < size && (at < shown || anyPendingBefore (searches, shown)))
        {
            auto length = text[at] == '&' ? readReference (text, at, size, decoded, examined) : 0;

            if (length == 0)
            {
                length = 1;
                decoded.assign (1, text[at]);
            }

            for (auto byte = at; byte < at + length; ++byte)
            {
                elements.take (text, byte, size, spans, examined);

                for (size_t i = 0; i < searches.size(); i += 2)
                    if (searches[i].take (text[byte], byte, byte + 1, found))
                        spans.push_back (found);
            }

            for (const auto byte : decoded)
                for (size_t i = 1; i < searches.size(); i += 2)
                    if (searches[i].take (byte, at, at + length, found))
                        spans.push_back (found);

            examined += (juce::int64) length;
            at += length;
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

//==============================================================================
juce::String forLog (const juce::String& text, const juce::StringArray& secrets, int maxBytes)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);
    const auto room = (size_t) std::max (0, maxBytes);
    const auto shown = size > room ? characterStartAtOrBefore (bytes, room) : size;

    juce::int64 examined = 0;
    size_t readTo = 0;
    auto found = findMasked (bytes, size, shown, secrets, readTo, examined);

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
        copyUpTo (size);

    auto result = juce::String::fromUTF8 (out.data(), (int) out.size());

    if (position < size)
        result << " ... (" << juce::String ((juce::int64) (size - position)) << " bytes left out)";

    return result;
}

juce::int64 bytesExamined() noexcept
{
    return examinedSoFar.load();
}
} // namespace LogMasking
