#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

/** The forms in which a server may echo a secret it was sent (escaped for XML, as character
    references, percent-escaped, form-encoded, in another character set), and a search for a
    secret in every one of them in a text such as the request log. Written apart from the
    masking, by what each form is, so that the tests check the masking instead of repeating it.
    Secrets are given as UTF-8. */
namespace EchoedForms
{
inline std::vector<juce::juce_wchar> characters (const std::string& utf8)
{
    std::vector<juce::juce_wchar> result;

    for (auto c : juce::String::fromUTF8 (utf8.data(), (int) utf8.size()))
        result.push_back (c);

    return result;
}

/** One byte per character; empty when a character has none. */
inline std::string latin1 (const std::string& utf8)
{
    std::string bytes;

    for (const auto c : characters (utf8))
    {
        if (c > 0xff)
            return {};

        bytes.push_back ((char) c);
    }

    return bytes;
}

/** Without a byte order mark. */
inline std::string utf16 (const std::string& utf8, bool bigEndian)
{
    std::string bytes;

    for (const auto c : characters (utf8))
    {
        const auto high = (char) ((c >> 8) & 0xff), low = (char) (c & 0xff);
        bytes += bigEndian ? std::string { high, low } : std::string { low, high };
    }

    return bytes;
}

/** The UTF-8 bytes read as Windows-1252 (as JUCE reads a text that is not valid UTF-8), in UTF-8. */
inline std::string misread (const std::string& utf8)
{
    const auto invalid = utf8 + "\xff";
    return juce::String::createStringFromData (invalid.data(), (int) invalid.size())
        .dropLastCharacters (1)
        .toStdString();
}

inline std::string xmlEscaped (const std::string& text)
{
    std::string result;

    for (const auto c : text)
    {
        switch (c)
        {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            case '\'':
                result += "&apos;";
                break;
            default:
                result += c;
        }
    }

    return result;
}

inline std::string references (const std::string& utf8, const char* format)
{
    std::string result;

    for (const auto c : characters (utf8))
    {
        char reference[32];
        std::snprintf (reference, sizeof (reference), format, (unsigned) c);
        result += reference;
    }

    return result;
}

/** Every byte but the unreserved ones of an address as "%" and two hex digits. */
inline std::string percentEscaped (const std::string& bytes, bool upperCase, bool spaceAsPlus = false)
{
    std::string result;

    for (const auto c : bytes)
    {
        const auto u = static_cast<unsigned char> (c);

        if (std::isalnum (u) != 0 || c == '-' || c == '_' || c == '.' || c == '~')
        {
            result += c;
        }
        else if (c == ' ' && spaceAsPlus)
        {
            result += '+';
        }
        else
        {
            char escape[4];
            std::snprintf (escape, sizeof (escape), upperCase ? "%%%02X" : "%%%02x", u);
            result += escape;
        }
    }

    return result;
}

struct Form
{
    const char* name;
    std::function<std::string (const std::string& utf8)> encode;
};

/** The forms a secret may be echoed in inside a UTF-8 text. */
inline std::vector<Form> textForms()
{
    return {
        { "escaped for XML", xmlEscaped },
        { "as decimal references", [] (const std::string& s) { return references (s, "&#%u;"); } },
        { "as decimal references with leading zeros",
          [] (const std::string& s) { return references (s, "&#0000%u;"); } },
        { "as hex references with leading zeros", [] (const std::string& s) { return references (s, "&#x00%X;"); } },
        { "as lower-case hex references", [] (const std::string& s) { return references (s, "&#X%x;"); } },
        { "percent-escaped, upper-case hex", [] (const std::string& s) { return percentEscaped (s, true); } },
        { "percent-escaped, lower-case hex", [] (const std::string& s) { return percentEscaped (s, false); } },
        { "form-encoded", [] (const std::string& s) { return percentEscaped (s, true, true); } },
        { "ISO-8859-1, percent-escaped",
          [] (const std::string& s) { return percentEscaped (latin1 (s), true, true); } },
        { "misread as Windows-1252", misread },
    };
}

//==============================================================================
/** The text with its entity and character references (of any length) read. */
inline std::string referencesRead (const std::string& text)
{
    std::string result;

    for (size_t i = 0; i < text.size();)
    {
        const auto end = text.find (';', i);

        if (text[i] == '&' && end != std::string::npos)
        {
            const auto name = text.substr (i + 1, end - i - 1);
            juce::String decoded;

            if (name.size() > 1 && name[0] == '#')
            {
                const auto hex = name[1] == 'x' || name[1] == 'X';
                const auto digits = juce::String (name.substr (hex ? 2 : 1));
                const auto allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";

                if (digits.isNotEmpty() && digits.containsOnly (allowed) && digits.length() < 40)
                {
                    const auto value = hex ? digits.getHexValue64() : digits.getLargeIntValue();

                    if (value > 0 && value <= 0x10ffff)
                        decoded = juce::String::charToString ((juce::juce_wchar) value);
                }
            }

            for (const auto& [entity, character] :
                 { std::pair { "amp", "&" }, { "lt", "<" }, { "gt", ">" }, { "quot", "\"" }, { "apos", "'" } })
                if (name == entity)
                    decoded = character;

            if (decoded.isNotEmpty())
            {
                result += decoded.toStdString();
                i = end + 1;
                continue;
            }
        }

        result += text[i++];
    }

    return result;
}

/** The text with its percent escapes read, and "+" as a space, as in a form. */
inline std::string escapesRead (const std::string& text)
{
    std::string result;

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit ((unsigned char) text[i + 1]) != 0 &&
            std::isxdigit ((unsigned char) text[i + 2]) != 0)
        {
            result += (char) std::stoi (text.substr (i + 1, 2), nullptr, 16);
            i += 2;
        }
        else
        {
            result += text[i];
        }
    }

    for (auto& c : result)
        if (c == '+')
            c = ' ';

    return result;
}

/** Where the secret (or a part of it: its first characters, say) is found in the text in any of
    the forms: the names of the views and character sets it was found in; empty when nowhere. */
inline std::vector<std::string> placesOf (const std::string& text, const std::string& secret)
{
    const auto inForm = [] (std::string s)
    {
        for (auto& c : s)
            if (c == '+')
                c = ' ';

        return s;
    };

    const auto withReferencesRead = referencesRead (text);
    const auto withEscapesRead = escapesRead (withReferencesRead);

    const std::vector<std::pair<std::string, std::pair<const std::string*, std::string>>> searches {
        { "as written", { &text, secret } },
        { "in ISO-8859-1", { &text, latin1 (secret) } },
        { "in UTF-16LE", { &text, utf16 (secret, false) } },
        { "in UTF-16BE", { &text, utf16 (secret, true) } },
        { "misread", { &text, misread (secret) } },
        { "with references read", { &withReferencesRead, secret } },
        { "with escapes read", { &withEscapesRead, inForm (secret) } },
        { "with escapes read, in ISO-8859-1", { &withEscapesRead, inForm (latin1 (secret)) } },
    };

    std::vector<std::string> found;

    for (const auto& [where, search] : searches)
        if (! search.second.empty() && search.first->find (search.second) != std::string::npos)
            found.push_back (where);

    return found;
}
} // namespace EchoedForms
