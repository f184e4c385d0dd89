/*
 * Tests LogMasking::forLog, which turns a text or an XML element into a log line. Token element
 * contents, and every occurrence of the given secrets, whether written plainly, escaped or spread
 * over character references, become one mask per covered stretch, and the line is cut at a byte
 * bound followed by a count of what was left out. Table cases fix the exact output. The
 * bytesExamined counter bounds the work on large texts, a randomized run compares forLog with a
 * small definition written here, and the forms in EchoedForms check masking under encodings a
 * server may echo a secret in.
 */
#include "services/LogMasking.h"
#include "tests/support/EchoedForms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Reserves the exact final size, so the loop appends without reallocating; it builds texts far
// past the log bound.
juce::String repeated (const char* text, int times)
{
    std::string result;
    result.reserve ((size_t) times * std::strlen (text));

    for (int i = 0; i < times; ++i)
        result += text;

    return juce::String::fromUTF8 (result.data(), (int) result.size());
}
} // namespace

// None of these expected lines carries the left-out suffix, so the default bound is never reached
// and only the masking rules are checked.
TEST (LogMasking, MasksTheTokenElementsAndEveryFormOfTheSecretsEachStretchByOneMask)
{
    struct Case
    {
        const char* name;
        juce::String text;
        juce::StringArray secrets;
        juce::String logged;
    };

    // Worked cases: in "xaaaay" the secret "aa" occurs at 1, 2 and 3, and the overlapping
    // occurrences merge into one covered stretch and one mask. "abc12" holds only a start of
    // "abc123", so it is kept. An empty secret and an empty token element change nothing. A token
    // nested in TOKEN falls under the outer element's single mask.
    const Case cases[] = {
        { "the token element's contents", "<r><token>abc</token></r>", {}, "<r><token>********</token></r>" },
        { "in capitals, nested, with attributes",
          "<a><TOKEN id=\"1\">x<token>y</token>z</TOKEN><b>v</b></a>",
          {},
          "<a><TOKEN id=\"1\">********</TOKEN><b>v</b></a>" },
        { "a '>' quoted in the start tag", "<token a=\"x>y\">s</token>", {}, "<token a=\"x>y\">********</token>" },
        { "with markup and padding inside", "<token>\n  <![CDATA[abc]]>  </token>", {}, "<token>********</token>" },
        { "an end tag inside a CDATA section or a comment ends nothing",
          "<token><![CDATA[</token>]]]]>s1<!-- </token> --->s2<!--></token>--></token><b>t</b>",
          {},
          "<token>********</token><b>t</b>" },
        { "an end tag that never comes", "<r><token>abc", {}, "<r><token>********" },
        { "an empty element", "<token/><token></token><b>t</b>", {}, "<token/><token></token><b>t</b>" },
        { "a longer name is another element",
          "<tokens>abc</tokens><token_x>d</token_x>",
          {},
          "<tokens>abc</tokens><token_x>d</token_x>" },
        { "a secret as written", "<copy>abc123</copy> abc123", { "abc123" }, "<copy>********</copy> ********" },
        { "a secret escaped", "<copy v=\"a&amp;b&lt;c&quot;\"/>", { "a&b<c\"" }, "<copy v=\"********\"/>" },
        { "a secret split over character references", "x&#97;&#x62;c y", { "abc" }, "x******** y" },
        { "a secret with escapes written raw in a text that is not XML", "id=a&b<c;", { "a&b<c" }, "id=********;" },
        { "a secret of one character", "a*b**c", { "*" }, "a********b********c" },
        { "overlapping occurrences", "xaaaay", { "aa" }, "x********y" },
        { "two secrets", "pw1 and tok2", { "tok2", "pw1" }, "******** and ********" },
        { "an entity that is no reference", "a &copy; &#xZZ; &#0; b", { "zz" }, "a &copy; &#xZZ; &#0; b" },
        { "absent", "<copy>other</copy>", { "abc123" }, "<copy>other</copy>" },
        { "an empty secret", "<b></b>", { "" }, "<b></b>" },
        { "not a secret's occurrence but its start at the end", "abc12", { "abc123" }, "abc12" },
    };

    for (const auto& c : cases)
    {
        // All cases run in one test, so the trace names the failing one.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (LogMasking::forLog (c.text, c.secrets), c.logged);
    }
}

// The third argument of forLog here is the bound in bytes.
TEST (LogMasking, KeepsItsFirstPartAndCountsTheRestWithoutShowingAnyPartOfACutSecret)
{
    struct Case
    {
        const char* name;
        juce::String text;
        juce::StringArray secrets;
        int maxBytes;
        juce::String logged;
    };

    // 100 bytes longer than LogMasking::maxSecretBytes, the longest stretch the masking looks for
    // in full.
    const auto longSecret = repeated ("s", LogMasking::maxSecretBytes + 100);

    // Worked bounds: 100 "x" with bound 10 shows 10 and reports 90. In the 24-byte
    // "xxxxxxxxsecretyyyyyyyyyy" the bound would cut the secret, so output stops at byte 8 and 16
    // are reported. "xxsecretyyyyyy" shows "xx" plus the 8-byte mask, exactly 10, and reports the
    // 6 "y". "<token>" plus 20 "t" with bound 12 shows the 7-byte tag; a mask would make 15, so
    // the 20 are reported. Five two-byte characters with bound 5 show two of them (4 bytes) and
    // report 6.
    const Case cases[] = {
        { "within the bound", "0123456789", {}, 10, "0123456789" },
        { "past the bound", repeated ("x", 100), {}, 10, "xxxxxxxxxx ... (90 bytes left out)" },
        { "a secret cut by the bound",
          "xxxxxxxxsecretyyyyyyyyyy",
          { "secret" },
          10,
          "xxxxxxxx ... (16 bytes left out)" },
        { "a secret's references cut by the bound",
          "xxxxxxxx&#115;ecret",
          { "secret" },
          10,
          "xxxxxxxx ... (11 bytes left out)" },
        { "a mask that fits", "xxsecretyyyyyy", { "secret" }, 10, "xx******** ... (6 bytes left out)" },
        { "a token element cut by the bound",
          "<token>" + repeated ("t", 20),
          {},
          12,
          "<token> ... (20 bytes left out)" },
        { "a character is not cut",
          juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
          {},
          5,
          juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9 ... (6 bytes left out)") },
        { "a secret longer than is looked for: masked from its first part on",
          "ab" + longSecret + "cd",
          { longSecret },
          100000,
          "ab********" },
        { "a secret longer in UTF-8 than is looked for but not in ISO-8859-1, echoed in that",
          "ab" + repeated ("%E9", LogMasking::maxSecretBytes / 2 + 10) + "cd",
          { repeated ("\xc3\xa9", LogMasking::maxSecretBytes / 2 + 10) },
          100000,
          "ab********cd" },
        { "the same echoed in UTF-8: masked from its first part on",
          "ab" + repeated ("\xc3\xa9", LogMasking::maxSecretBytes / 2 + 10) + "cd",
          { repeated ("\xc3\xa9", LogMasking::maxSecretBytes / 2 + 10) },
          100000,
          "ab********" },
    };

    // The last two cases use a secret of maxSecretBytes + 20 UTF-8 bytes but only half as many
    // characters, so in its one-byte percent form it is short enough to be found whole and "cd"
    // stays; written in UTF-8 it is masked from its first part on, to the end.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (LogMasking::forLog (c.text, c.secrets, c.maxBytes), c.logged);
    }
}

// The work is counted, not timed: a text many times the bound, of shapes that make a search go
// back (the start of the secret again and again), many occurrences or many tags, is read only a
// little past its bound, and a short text no more than a few times its length.
TEST (LogMasking, TheWorkFollowsTheBoundWhateverTheBodyOrTheOccurrences)
{
    struct Case
    {
        const char* name;
        juce::String text;
        juce::String secret;
    };

    // Each text repeats its unit hundreds of thousands of times, so it runs to millions of bytes,
    // far past the default bound.
    const auto many = 400000;
    // The second case forces a naive search to go back: at every position a run of "a" matches all
    // of the secret but its final "b".
    const Case cases[] = {
        { "every byte the secret", repeated ("*", many * 10), "*" },
        { "the secret's start again and again", repeated ("a", many * 10), "aaaaaaaaaaaaaaaaaaab" },
        { "the secret 100,000 times", repeated ("<t>tok-secret</t>", 100000), "tok-secret" },
        { "tags of the token's name", repeated ("<token><token/>", many), "none" },
        { "references", repeated ("&#116;&amp;&#x6f;k", many), "t&ok" },
        { "ampersands that start no reference", repeated ("&&&&&&&&&&&&&&&&", many), "x" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // bytesExamined is cumulative, so the work of one call is the difference across it.
        const auto before = LogMasking::bytesExamined();

        const auto logged = LogMasking::forLog (c.text, { c.secret });

        const auto examined = LogMasking::bytesExamined() - before;
        EXPECT_GT (examined, 0);
        // The reading may reach at most three times the bound plus the secret's length, whatever
        // the text's size.
        EXPECT_LE (examined, 3 * (LogMasking::maxLoggedBytes + c.secret.length()));
        // The 40 bytes leave room for the " ... (N bytes left out)" suffix.
        EXPECT_LE (logged.getNumBytesAsUTF8(), (size_t) LogMasking::maxLoggedBytes + 40);
        EXPECT_TRUE (logged.endsWith (" bytes left out)"));
    }

    const auto shortText = repeated ("<a>&amp;*</a>", 50);
    const auto before = LogMasking::bytesExamined();
    LogMasking::forLog (shortText, { "*" });
    // A short text must be read at most three times over.
    EXPECT_LE (LogMasking::bytesExamined() - before, 3 * shortText.getNumBytesAsUTF8());
}

//==============================================================================
namespace
{
/** The log of a text whose covered bytes are known, by definition: each run of covered bytes
    one mask, bytes shown only in the first part, a mask only where it fits, then what was left
    out. */
juce::String loggedByDefinition (const std::string& text, const std::vector<bool>& covered, size_t room)
{
    // Worked: "ab**c" with bytes 2 and 3 covered and room 10 gives "ab" then the 8-byte mask (10
    // bytes), skips to byte 4, finds that "c" would make 11, and stops, reporting 1 byte left out.
    // shown stops output at the bound even where bytes remain.
    const auto shown = std::min (text.size(), room);
    std::string out;
    size_t position = 0;

    while (position < text.size() && position < shown)
    {
        if (! covered[position])
        {
            if (out.size() + 1 > room)
                break;

            out += text[position++];
            continue;
        }

        // A covered run is output as a mask only when the whole mask fits; otherwise output stops
        // and the run is counted as left out, so no byte of a cut secret shows.
        if (out.size() + std::strlen (LogMasking::mask) > room)
            break;

        out += LogMasking::mask;

        // The whole run is skipped, even past shown, so its bytes count as consumed, not as left
        // out.
        while (position < text.size() && covered[position])
            ++position;
    }

    auto result = juce::String (out);

    // Every byte not consumed, covered or not, is reported by its count.
    if (position < text.size())
        result << " ... (" << juce::String ((juce::int64) (text.size() - position)) << " bytes left out)";

    return result;
}

/** Covers every byte of every occurrence of the secret in `stream` that begins in the first
    part; each character of the stream came from the text's bytes [starts[i], ends[i]). */
void cover (const std::string& stream, const std::vector<size_t>& starts, const std::vector<size_t>& ends,
            const std::string& secret, size_t shown, std::vector<bool>& covered)
{
    // Searching again from at + 1 finds overlapping occurrences as well. Each one that starts
    // within the first part covers from its first character's first byte to its last character's
    // end, with starts and ends mapping stream positions to text bytes.
    for (auto at = stream.find (secret); at != std::string::npos; at = stream.find (secret, at + 1))
        if (starts[at] < shown)
            std::fill (covered.begin() + (long) starts[at], covered.begin() + (long) ends[at + secret.size() - 1],
                       true);
}

/** The masking of texts without markup by its definition: the occurrences as written, and those
    of the characters the references stand for. */
juce::String maskedByDefinition (const std::vector<std::pair<std::string, char>>& fragments,
                                 const std::vector<std::string>& secrets, size_t room)
{
    // Two streams run over one text: the raw text, each byte mapped to itself, and the decoded
    // text, where each fragment is one character mapped to the bytes it was written in.
    std::string text, decoded;
    std::vector<size_t> rawStarts, rawEnds, decodedStarts, decodedEnds;

    for (const auto& [written, standsFor] : fragments)
    {
        for (size_t i = 0; i < written.size(); ++i)
        {
            rawStarts.push_back (text.size() + i);
            rawEnds.push_back (text.size() + i + 1);
        }

        // Worked: fragments "&#97;" and "b" give text "&#97;b" and decoded "ab", with spans [0,5)
        // and [5,6), so the secret "ab" found in decoded covers bytes 0 to 6.
        decoded += standsFor;
        decodedStarts.push_back (text.size());
        decodedEnds.push_back (text.size() + written.size());
        text += written;
    }

    const auto shown = std::min (text.size(), room);
    std::vector<bool> covered (text.size(), false);

    for (const auto& secret : secrets)
    {
        // Both streams are searched for each secret and their covered bytes add up, so raw and
        // decoded occurrences that touch or overlap merge into one masked run.
        cover (text, rawStarts, rawEnds, secret, shown, covered);
        cover (decoded, decodedStarts, decodedEnds, secret, shown, covered);
    }

    return loggedByDefinition (text, covered, room);
}
} // namespace

// Many small texts of few letters and references, where occurrences overlap, touch, repeat their
// own start, are split over references and are cut by the bound in every way, against the
// masking by its definition.
TEST (LogMasking, AgreesWithTheDefinitionOnSmallTextsOfFewLettersAndReferences)
{
    // Four raw letters and three references standing for "a", "b" and "&"; the references
    // themselves contain "&", so a raw search can also find secrets inside them.
    const std::vector<std::pair<std::string, char>> kinds {
        { "a", 'a' }, { "b", 'b' }, { "*", '*' }, { "&", '&' }, { "&#97;", 'a' }, { "&#x62;", 'b' }, { "&amp;", '&' },
    };

    // A fixed seed makes each round reproducible; a failing round prints its text, secrets and
    // room.
    juce::Random random (20261216);
    const auto letters = [&random] (int length)
    {
        std::string text;

        for (int i = 0; i < length; ++i)
            text += "ab*&"[random.nextInt (4)];

        return text;
    };

    for (int round = 0; round < 20000; ++round)
    {
        // Odd rounds draw from all seven kinds, even rounds only from "a", "b" and "*", so plain
        // texts are checked apart from references.
        const auto withReferences = round % 2 == 1;
        std::vector<std::pair<std::string, char>> fragments;
        std::string text;

        // From 0 to 29 fragments; a count of zero gives an empty text.
        for (auto count = random.nextInt (30); --count >= 0;)
        {
            fragments.push_back (kinds[(size_t) random.nextInt (withReferences ? (int) kinds.size() : 3)]);
            text += fragments.back().first;
        }

        // Secrets of 1 to 4 and of 1 to 3 letters from "ab*&", short enough that they often
        // overlap, touch and repeat their own start.
        const std::vector<std::string> secrets { letters (1 + random.nextInt (4)), letters (1 + random.nextInt (3)) };
        // Rooms from 0 to 59 bytes cut the texts at every position, including before the first
        // byte.
        const auto room = (size_t) random.nextInt (60);

        const auto logged = LogMasking::forLog (text, { secrets[0], secrets[1] }, (int) room);

        ASSERT_EQ (logged, maskedByDefinition (fragments, secrets, room))
            << "text \"" << text << "\", secrets \"" << secrets[0] << "\" and \"" << secrets[1] << "\", room " << room;
    }
}

//==============================================================================
namespace
{
/** The secrets of the tests below: passwords of a form field's special characters, one with
    characters beyond ASCII, and a token. */
const std::string echoedSecrets[] = { "velvet Harbor&42%+", "v\xc3\xa9lvet H\xc3\xa4rbor&42%+", "tok-5f1c+9a/7e=" };

juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string firstHalf (const std::string& secret)
{
    // The cut is at half the character count, not the byte count, so a character is never split.
    const auto text = juce::String::fromUTF8 (secret.data(), (int) secret.size());
    return text.substring (0, text.length() / 2).toStdString();
}

std::string joined (const std::vector<std::string>& places)
{
    std::string result;

    for (const auto& place : places)
        result += (result.empty() ? "" : ", ") + place;

    return result;
}
} // namespace

// A secret echoed in any form a server may use is one stretch masked by one mask, also when it is
// cut by the bound, which then shows none of it in any form.
TEST (LogMasking, MasksASecretInEveryFormAServerMayEchoItInAlsoWhenTheBoundCutsIt)
{
    // Each secret is written in every form EchoedForms lists and must become exactly one mask
    // between the unchanged "echo: " and " end".
    for (const auto& secret : echoedSecrets)
    {
        for (const auto& form : EchoedForms::textForms())
        {
            const auto echoed = form.encode (secret);
            SCOPED_TRACE (secret + " " + form.name + ": " + echoed);

            EXPECT_EQ (LogMasking::forLog (utf8 ("echo: " + echoed + " end"), { utf8 (secret) }),
                       juce::String ("echo: ") + LogMasking::mask + " end");

            for (const auto extra : { 0, 100 })
            {
                // The bound falls in the middle of the echoed form.
                const auto room = (int) echoed.size() + extra;
                // Worked: for a 30-byte echoed form with extra 0, room is 30 and the filler 15
                // bytes, so the bound falls 15 bytes into the echo, at its middle; with extra 100
                // the filler is 115 and the bound again falls at the middle.
                const auto filler = std::string ((size_t) room - echoed.size() / 2, 'f');
                const auto logged =
                    LogMasking::forLog (utf8 (filler + echoed + std::string (300, 'g')), { utf8 (secret) }, room)
                        .toStdString();

                // Only the filler without its last eight bytes is required at the start of the
                // line.
                EXPECT_EQ (logged.find (filler.substr (0, filler.size() - 8)), 0u) << logged;
                // No first half of the secret may appear in any form EchoedForms looks for.
                EXPECT_TRUE (EchoedForms::placesOf (logged, firstHalf (secret)).empty())
                    << "found in " << joined (EchoedForms::placesOf (logged, firstHalf (secret))) << ": " << logged;
                EXPECT_LE (logged.size(), (size_t) room + 40);
            }
        }
    }
}

// The element is written out no further than the log keeps it, and what is logged is what its
// whole text would give.
TEST (LogMasking, AnElementIsLoggedAsItsWholeTextWouldBeWithoutWritingItAllOut)
{
    struct Case
    {
        const char* name;
        std::string xml;
        int maxBytes;
    };

    // 3000 bytes, cut at a bound of 100 in the case that uses them.
    const std::string accented (3000, 'a');
    // 400,000 two-byte characters, 800,000 bytes in all.
    std::string longAccented;

    for (int i = 0; i < 400000; ++i)
        longAccented += "\xc3\xa9";

    const Case cases[] = {
        { "a status", "<status>1</status>", LogMasking::maxLoggedBytes },
        { "an error with characters that are escaped and a secret",
          "<error a=\"x&amp;&quot;\nb\">Wrong &lt;password&gt; v&#233;lvet H&#228;rbor&amp;42%+ \t\r\n, tab</error>",
          LogMasking::maxLoggedBytes },
        { "children, texts between them and attributes past a line",
          "<error one=\"1111111111111111111111\" two=\"2222222222222222222222\" three=\"3333333333333333333333\">"
          "<a><b x=\"1\"/>text<c/></a>tail<d>d</d><token>tok-5f1c+9a/7e=</token></error>",
          LogMasking::maxLoggedBytes },
        { "cut in the middle of an accented text", "<error>" + accented + "</error>", 100 },
        { "a long accented text", "<error>" + longAccented + "</error>", LogMasking::maxLoggedBytes },
        { "an empty element", "<error/>", LogMasking::maxLoggedBytes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto element = juce::parseXML (utf8 (c.xml));
        ASSERT_NE (element, nullptr);
        const juce::StringArray secrets { utf8 (echoedSecrets[1]) };

        const auto before = LogMasking::bytesExamined();
        const auto logged = LogMasking::forLog (*element, secrets, c.maxBytes);
        const auto examined = LogMasking::bytesExamined() - before;

        // The element overload must give exactly what forLog gives on the element's whole
        // serialized text with the same secrets and bound.
        EXPECT_EQ (logged, LogMasking::forLog (element->toString(), secrets, c.maxBytes));
        // Its examined bytes must stay within three times the bound plus 1024, even for the
        // 800,000-byte text.
        EXPECT_LE (examined, 3 * (c.maxBytes + 1024));
    }
}
