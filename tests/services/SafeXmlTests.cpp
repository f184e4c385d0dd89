#include "services/SafeXml.h"
#include "services/XmlTreeReader.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XmlShapes.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

// The heap's own count of what it has handed out, where the allocator is glibc's own.
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define VEXO_HEAP_IS_GLIBCS 1
#include <malloc.h>
#else
#define VEXO_HEAP_IS_GLIBCS 0
#endif

using XmlShapes::distinctNames;
using XmlShapes::elementWithAttributes;
using XmlShapes::repeated;

namespace
{
juce::String nested (int depth, const juce::String& inner = {}, const juce::String& openTag = "<e>")
{
    return juce::String::repeatedString (openTag, depth) + inner + juce::String::repeatedString ("</e>", depth);
}

juce::String withAttributes (int count)
{
    juce::String element ("<r");

    for (int i = 0; i < count; ++i)
        element << " a" << i << "=''";

    return element + "/>";
}

/** A tree as one line of XML, text escaped, for comparing what was read with what should be. */
juce::String oneLine (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Far below what a tree of 100,000 levels, or the expansion of a few entities, would take.
constexpr long mostMemoryForTheHostileTextsKb = 32 * 1024;

struct Case
{
    const char* name;
    juce::String text;
    bool parsed;
    const char* tree;    // the tree read, as one line; null when it is not compared
    const char* refusal; // the start of the refusal's reason; empty for a text that is not well-formed
};

// What a conforming parser makes of each text: markup where XML allows none is not XML at all,
// and markup that only looks like a tag (in a comment, an instruction, CDATA or a quoted value)
// nests nothing. Each trap is followed by nesting past the bound, which a reader that got the
// trap wrong would either miss or overflow its stack on.
const Case hostileTexts[] = {
    { "a comment inside a tag", "<a <!--\"-->>" + nested (30000), false, nullptr, "" },
    { "an instruction inside a tag", "<a <?x \"?>>" + nested (30000), false, nullptr, "" },
    { "CDATA inside a tag", "<a <![CDATA[\">]]>>" + nested (30000), false, nullptr, "" },
    { "a quoted > inside a tag, then nesting past the bound", nested (SafeXml::maxNesting + 1, {}, "<e a=\">\">"),
      false, nullptr, "depth: elements nested 257 deep, more than 256" },
    { "a quoted > inside a tag, nesting at the bound", "<a b=\"'>\" c='\">'/>", true,
      "<a b=\"'&gt;\" c=\"&quot;&gt;\"/>", "" },
    { "a comment between tags, then nesting past the bound",
      "<r><!-- \" <x> ' -->" + nested (SafeXml::maxNesting) + "</r>", false, nullptr,
      "depth: elements nested 257 deep" },
    { "an instruction between tags, then nesting past the bound",
      "<r><?x \" <x> ' ?>" + nested (SafeXml::maxNesting) + "</r>", false, nullptr, "depth: elements nested 257 deep" },
    { "CDATA between tags, then nesting past the bound",
      "<r><![CDATA[ \" <x> ' ]]>" + nested (SafeXml::maxNesting) + "</r>", false, nullptr,
      "depth: elements nested 257 deep" },
    { "a quoted > between tags, then nesting past the bound", "<r>\" > '" + nested (SafeXml::maxNesting) + "</r>",
      false, nullptr, "depth: elements nested 257 deep" },
    { "tags inside a comment, an instruction and CDATA nest nothing",
      "<r><!-- <x><x> --><?pi <x><x>?><![CDATA[<x><x>]]>t</r>", true, "<r>&lt;x&gt;&lt;x&gt;t</r>", "" },
    // juce::XmlDocument never returns from this one.
    { "text after an instruction", "<r>a<?pi x?>b<?pi?></r>", true, "<r>ab</r>", "" },
    { "100,000 levels inside a comment nest nothing",
      "<r><!--" + juce::String::repeatedString ("<a>", 100000) + "--></r>", true, "<r/>", "" },
    { "nesting at the bound", nested (SafeXml::maxNesting, "t"), true, nullptr, "" },
    { "nesting past the bound", nested (SafeXml::maxNesting + 1), false, nullptr, "depth: elements nested 257 deep" },
    { "100,000 levels", nested (100000), false, nullptr, "depth: elements nested 257 deep" },
    { "100,000 levels never closed", juce::String::repeatedString ("<e>", 100000), false, nullptr, "depth" },
    { "a document type", "<!DOCTYPE r><r/>", false, nullptr, "document type: a declaration is not accepted" },
    { "a document type in lower case is not XML", "<!doctype r><r/>", false, nullptr, "" },
    { "nested entities",
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>&d;&d;&d;</r>",
      false, nullptr, "document type" },
    { "an external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>", false, nullptr,
      "document type" },
    { "an entity that was never declared", "<r>&x;</r>", false, nullptr, "" },
    { "the predefined entities and character references", "<r a=\"&quot;&#65;\">&lt;&gt;&amp;&apos;&#x42;&#67;</r>",
      true, "<r a=\"&quot;A\">&lt;&gt;&amp;'BC</r>", "" },
    { "a character reference to a character XML forbids", "<r>&#1;</r>", false, nullptr, "" },
    { "attributes at the bound", withAttributes (SafeXml::maxAttributes), true, nullptr, "" },
    { "attributes past the bound", withAttributes (SafeXml::maxAttributes + 1), false, nullptr,
      "attributes: 9 on one element, more than 8" },
    { "a repeated attribute", "<r a='1' a='2'/>", false, nullptr, "" },
    { "text after the top element", "<r/>words", false, nullptr, "" },
    { "a second top element", "<r/><r/>", false, nullptr, "" },
    { "a tag cut short", "<r><e a='1", false, nullptr, "" },
    { "no element", "just words", false, nullptr, "" },
    { "nothing", "", false, nullptr, "" },
};
} // namespace

TEST (SafeXml, ReadsHostileTextsAsAConformingParserDoesWithinItsBounds)
{
    const auto peakBefore = TestSupport::peakResidentKb();

    for (const auto& c : hostileTexts)
    {
        SCOPED_TRACE (c.name);
        juce::String refusal { "not set" };
        const auto element = SafeXml::parse (c.text, &refusal);

        EXPECT_TRUE (refusal.startsWith (c.refusal)) << refusal;
        EXPECT_EQ (juce::String (c.refusal).isEmpty(), refusal.isEmpty()) << refusal;

        ASSERT_EQ (element != nullptr, c.parsed);

        if (c.tree != nullptr)
        {
            EXPECT_EQ (oneLine (*element), c.tree);
        }
    }

    EXPECT_TRUE (TestSupport::peakRoseLessThan (peakBefore, mostMemoryForTheHostileTextsKb));
}

// A tree as deep as the bound allows is built, walked and let go of without trouble.
TEST (SafeXml, ATreeAtTheNestingBoundIsWholeToItsInnermostText)
{
    const auto element = SafeXml::parse (nested (SafeXml::maxNesting, "deepest"));
    ASSERT_NE (element, nullptr);

    int depth = 1;

    for (auto* e = element.get(); e->getFirstChildElement() != nullptr && ! e->getFirstChildElement()->isTextElement();
         e = e->getFirstChildElement())
        ++depth;

    EXPECT_EQ (depth, SafeXml::maxNesting);
    EXPECT_EQ (element->getAllSubText(), "deepest");
    EXPECT_TRUE (SafeXml::parse (element->toString())->isEquivalentTo (element.get(), false));
}

// Callers keep reading the tree they read before: on well-formed texts the tree is the one
// juce::XmlDocument builds, text elements included.
TEST (SafeXml, BuildsTheTreeJuceXmlDocumentBuildsForWellFormedTexts)
{
    const auto* lena = DemoAccounts::findByEmail ("lena.marsh@example.com");
    ASSERT_NE (lena, nullptr);

    const struct
    {
        const char* name;
        juce::String text;
    } cases[] = {
        { "an envelope", DevBackend::envelope (1, "Careful", "<token>abc</token>") },
        { "the free products",
          DevBackend::envelope (1, {}, DemoCatalogue::freeProductsPayload ("http://127.0.0.1:1/")) },
        { "the families", DevBackend::envelope (1, {}, DemoCatalogue::familiesPayload()) },
        { "a catalogue", DevBackend::envelope (
                             1, {}, DemoCatalogue::ownedProductsPayload (lena->ownedProducts, "http://127.0.0.1:1/")) },
        { "a declaration and white space around the element",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n <r>\n</r>\n" },
        { "text around children, white space kept inside it", "<r> a <c x=\"1\" y='two'/> b\r\nc <d/>  </r>" },
        { "a comment inside text joins it", "<r>a<!-- c -->b</r>" },
        { "CDATA is a text of its own, white space too", "<r>a<![CDATA[ <b> ]]>c<![CDATA[]]></r>" },
        { "white space alone is no text", "<r>\n\t <c/>\n </r>" },
        { "entities in text and values", "<r v=\"&lt;&amp;&gt;\">&quot;&apos;&#233;&#x20AC;</r>" },
        { "names with marks and digits", "<a:b-c.d_1 e:f=\"g\"><x1/></a:b-c.d_1>" },
        { "text beyond ASCII",
          juce::String::fromUTF8 ("<r n=\"\xc3\xa9t\xc3\xa9\">\xe2\x82\xac \xf0\x9f\x8e\xb9</r>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ours = SafeXml::parse (c.text);
        const auto juces = juce::parseXML (c.text);

        ASSERT_NE (ours, nullptr);
        ASSERT_NE (juces, nullptr);
        EXPECT_TRUE (ours->isEquivalentTo (juces.get(), false)) << oneLine (*ours) << "\n" << oneLine (*juces);
        EXPECT_EQ (oneLine (*ours), oneLine (*juces));
    }
}

// Long runs of white space in an element's content are taken as the parser would give them,
// without handing them to it: the tree is the one the parser gives when it reads them itself,
// as it does for a file, whose encoding the reader does not know.
TEST (SafeXml, LongWhiteSpaceGivesTheTreeTheParserGivesWhenItReadsIt)
{
    const auto lines = juce::String::repeatedString ("\n    ", 100);
    const auto crLfAndTabs = juce::String::repeatedString ("\r\n\t", 100);
    const auto lonelyCr = juce::String::repeatedString ("\r \t", 100);
    const auto acrossPieces = juce::String::repeatedString ("\n ", 50000);
    const auto crAtPieceEnds = juce::String::repeatedString ("\r\n", 70000);
    const struct
    {
        const char* name;
        juce::String text;
    } cases[] = {
        { "before tags", "<r>" + lines + "<c/>" + lines + "</r>" },
        { "after text, kept in it", "<r>a" + lines + "<c/>b" + lines + "</r>" },
        { "before text, kept in it", "<r><c/>" + lines + "b</r>" },
        { "joined to text by a comment", "<r><c/>" + lines + "<!-- c -->b</r>" },
        { "joined to text by an instruction", "<r><c/>" + lines + "<?pi x?>b</r>" },
        { "before a reference", "<r><c/>" + lines + "&amp;" + lines + "&#32;</r>" },
        { "inside CDATA", "<r><![CDATA[" + lines + "<c/>]]></r>" },
        { "inside a comment and an instruction", "<r><!--" + lines + "<c/>-->a<?pi" + lines + "<c/>?>b</r>" },
        { "inside an attribute value", "<r a=\"" + lines + "\" b='" + crLfAndTabs + "'/>" },
        { "of CR LF and tabs", "<r>" + crLfAndTabs + "<c/>a" + crLfAndTabs + "<c/></r>" },
        { "of lone CRs", "<r>" + lonelyCr + "x" + lonelyCr + "<c/></r>" },
        { "across pieces", "<r><c/>" + acrossPieces + "<c/>" + acrossPieces + "b</r>" },
        { "of CR LF across pieces", "<r>xy" + crAtPieceEnds + "<c/>" + crAtPieceEnds + "</r>" },
        { "ending with a CR, then a tag that ends the piece, then an LF",
          "<r>" + juce::String::repeatedString ("x", 65536 - 3 - 300 - 4) + "\n" +
              juce::String::repeatedString (" ", 298) + "\r<c/>\nb</r>" },
        { "after text across pieces", "<r>" + juce::String::repeatedString ("x", 70000) + lines + "<c/></r>" },
        { "around the top element", lines + "<r/>" + lines },
    };

    const juce::TemporaryFile temporary (".xml");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (temporary.getFile().replaceWithText (c.text, false, false, nullptr));
        const auto read = SafeXml::parse (c.text);
        const auto readByTheParser = SafeXml::parseSettingsFile (temporary.getFile());

        ASSERT_NE (read, nullptr);
        ASSERT_NE (readByTheParser, nullptr);
        EXPECT_EQ (oneLine (*read), oneLine (*readByTheParser));
        EXPECT_TRUE (read->isEquivalentTo (readByTheParser.get(), false));
    }
}

TEST (SafeXml, RefusesATextPastTheSizeBoundBeforeReadingIt)
{
    const auto before = SafeXml::textsParsed();
    juce::String refusal;

    EXPECT_EQ (
        SafeXml::parse ("<r>" + juce::String::repeatedString ("x", (int) SafeXml::maxTextBytes) + "</r>", &refusal),
        nullptr);
    EXPECT_EQ (refusal, "size: " + juce::String (SafeXml::maxTextBytes + 7) + " bytes, more than " +
                            juce::String (SafeXml::maxTextBytes));
    EXPECT_EQ (SafeXml::textsParsed(), before) << "the parser never saw it";
}

TEST (SafeXml, ASettingsFileIsReadInItsOwnEncodingAndRefusedOnlyWhereItIsUnsafe)
{
    const juce::TemporaryFile temporary (".xml");
    const auto& file = temporary.getFile();

    EXPECT_EQ (SafeXml::parseSettingsFile (file), nullptr) << "a missing file";

    // Past a reply's bounds, but a settings file's own: the user's, kept whole.
    const auto justUnderTheSize = (int) SafeXml::maxSettingsBytes - 16;
    const struct
    {
        const char* name;
        juce::String text;
        int attributesOfTheTop;
    } read[] = {
        { "a small file", "<r><c/></r>", 0 },
        { "more attributes than a reply may give", withAttributes (SafeXml::maxAttributes + 1), 9 },
        { "an attribute for every name the file may use", withAttributes (SafeXml::maxNames - 1),
          SafeXml::maxNames - 1 },
        { "one attribute value as long as the file may be",
          "<r a=\"" + juce::String::repeatedString ("x", justUnderTheSize) + "\"/>", 1 },
        { "elements denser than a reply's memory budget",
          "<r>" + juce::String::repeatedString ("<a/>", justUnderTheSize / 4) + "</r>", 0 },
    };

    for (const auto& c : read)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto element = SafeXml::parseSettingsFile (file);
        ASSERT_NE (element, nullptr);
        EXPECT_TRUE (element->hasTagName ("r"));
        EXPECT_EQ (element->getNumAttributes(), c.attributesOfTheTop);
    }

    const struct
    {
        const char* name;
        juce::String text;
    } refused[] = {
        { "a document type", "<!DOCTYPE r><r/>" },
        { "nesting past the bound", nested (SafeXml::maxNesting + 1) },
        { "a comment inside a tag", "<a <!--\"-->>" + nested (30000) },
        { "more distinct names than the bound",
          "<r>" + juce::String (XmlShapes::elementsOfTooManyNames().c_str()) + "</r>" },
        { "past the size bound",
          "<r>" + juce::String::repeatedString ("x", (int) SafeXml::maxSettingsBytes - 6) + "</r>" },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (SafeXml::parseSettingsFile (file), nullptr);
    }

    // A file says its encoding; a byte that is not UTF-8 is read as the file says.
    const char latin1[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>";
    ASSERT_TRUE (file.replaceWithData (latin1, sizeof (latin1) - 1));
    const auto latin1Read = SafeXml::parseSettingsFile (file);
    ASSERT_NE (latin1Read, nullptr);
    EXPECT_EQ (latin1Read->getAllSubText(), juce::String::fromUTF8 ("caf\xc3\xa9"));
}

TEST (SafeXml, CountsTheTextsThatTheParserBeginsToRead)
{
    const struct
    {
        const char* name;
        juce::String text;
        int counted;
    } cases[] = {
        { "an element", "<r><c/></r>", 1 },
        { "text that is not XML", "just words", 1 },
        { "a document type, refused while it is read", "<!DOCTYPE r><r/>", 1 },
        { "nesting past the bound, refused while it is read", nested (SafeXml::maxNesting + 1), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = SafeXml::textsParsed();
        SafeXml::parse (c.text);
        EXPECT_EQ (SafeXml::textsParsed() - before, c.counted);
    }
}

// A catalogue reply of many thousands of products takes a while to parse; a cancelled request
// must not go on with it. The stop check is asked before the parse, before each piece and every
// so many bytes of progress inside one, and once it says yes nothing more is read.
TEST (SafeXml, AParseAsksItsStopCheckAsItMovesOnAndEndsAtTheFirstYes)
{
    constexpr int items = 20000;
    const auto text =
        "<list>" +
        juce::String::repeatedString ("<item><name>Velmora Grand Piano</name><code>VLM-GRAND</code></item>", items) +
        "</list>";
    const auto bytes = (juce::int64) text.getNumBytesAsUTF8();
    ASSERT_GT (bytes, 8 * XmlTreeReader::stopCheckBytes);

    int askedInAll = 0;
    const auto whole = SafeXml::parseUnlessStopped (text, nullptr, [&] { return ++askedInAll < 0; });
    ASSERT_NE (whole, nullptr);
    EXPECT_EQ (whole->getNumChildElements(), items);
    // Once before the parse, then at least once, at most twice (a piece and the progress inside
    // it) for every stopCheckBytes read.
    EXPECT_GE (askedInAll, bytes / XmlTreeReader::stopCheckBytes);
    EXPECT_LE (askedInAll, 2 * (bytes / XmlTreeReader::stopCheckBytes + 1) + 1);

    struct Case
    {
        const char* name;
        int askedUntilStop; // the stop check's answer turns true at this question
        int parsed;         // texts the parser began
    };

    for (const auto& c : { Case { "before the parse", 1, 0 }, Case { "at the second question", 2, 1 },
                           Case { "at the last question", askedInAll, 1 } })
    {
        SCOPED_TRACE (c.name);
        int asked = 0;
        const auto parsesBefore = SafeXml::textsParsed();
        SafeXml::Failure failure { "not set", "not set", "not set" };

        EXPECT_EQ (SafeXml::parseUnlessStopped (text, &failure, [&] { return ++asked >= c.askedUntilStop; }), nullptr);
        EXPECT_EQ (asked, c.askedUntilStop) << "not asked again once it said yes";
        EXPECT_EQ (SafeXml::textsParsed() - parsesBefore, c.parsed);
        EXPECT_TRUE (failure.describe().isEmpty());
    }
}

//==============================================================================
namespace
{
constexpr int sixteenMegabytes = 16 * 1024 * 1024;

struct CostlyCase
{
    const char* name;
    juce::String text;
    const char* refusal; // the start of the refusal; empty for a text that is read
};

// Valid XML whose shape makes a reader work hard: one token of many megabytes (which expat
// scans again from its start at every piece that leaves it unfinished), thousands of distinct
// names (each new one sorted into JUCE's process-wide pool) and millions of tiny elements
// (each some fifty bytes of tree for four bytes of text).
std::vector<CostlyCase> costlyTexts()
{
    const auto long16 = juce::String::repeatedString ("x", sixteenMegabytes);
    // As long as one token may be, with the markup around it.
    const auto longest = juce::String::repeatedString ("x", (int) SafeXml::maxTokenBytes - 16);

    return {
        { "one attribute value at the token bound", "<r a=\"" + longest + "\"/>", "" },
        { "one comment at the token bound", "<r><!--" + longest + "--></r>", "" },
        { "one element name at the token bound", "<r><x" + longest + "/></r>", "" },
        { "one attribute value of 16 MB", "<r a=\"" + long16 + "\"/>", "token: one tag, comment or instruction" },
        { "one comment of 16 MB", "<r><!--" + long16 + "--></r>", "token: one tag, comment or instruction" },
        { "one text of 16 MB", "<r>" + long16 + "</r>", "" },
        { "one CDATA section of 16 MB", "<r><![CDATA[" + long16 + "]]></r>", "" },
        { "16 MB of line breaks between elements",
          "<r><a/>" + juce::String::repeatedString ("\r\n", sixteenMegabytes / 2) + "<a/></r>", "" },
        { "100,000 distinct names ascending", distinctNames (100000, true), "names: more than 1024 distinct" },
        { "100,000 distinct names descending", distinctNames (100000, false), "names: more than 1024 distinct" },
        { "100 MB of <a/>", "<r>" + juce::String::repeatedString ("<a/>", 25 * 1024 * 1024) + "</r>",
          "memory: the tree would take more than " },
    };
}

// Each byte is scanned about three times at most, also inside one long token.
constexpr juce::int64 mostScansPerByte = 4;

// The tree's budget for the text, with room for the parser's own buffers.
long mostMemoryForACostlyTextKb (juce::int64 textBytes)
{
    return (long) (SafeXml::treeBytesFor (textBytes) / 1024) + 64 * 1024;
}
} // namespace

TEST (SafeXml, CostlyButValidTextsAreReadOrRefusedAtTheirBoundWithWorkLinearInTheirBytes)
{
    for (const auto& c : costlyTexts())
    {
        SCOPED_TRACE (c.name);
        const auto bytes = (juce::int64) c.text.getNumBytesAsUTF8();
        const auto peakBefore = TestSupport::peakResidentKb();
        const auto scannedBefore = SafeXml::bytesScanned();
        SafeXml::Failure failure;

        const auto element = SafeXml::parseUnlessStopped (c.text, &failure, [] { return false; });

        EXPECT_TRUE (failure.refusal.startsWith (c.refusal)) << failure.refusal;
        EXPECT_EQ (juce::String (c.refusal).isEmpty(), element != nullptr) << failure.describe();
        EXPECT_TRUE (failure.error.isEmpty()) << failure.error;
        EXPECT_LE (SafeXml::bytesScanned() - scannedBefore, mostScansPerByte * bytes);
        EXPECT_TRUE (TestSupport::peakRoseLessThan (peakBefore, mostMemoryForACostlyTextKb (bytes)));

        if (element != nullptr)
        {
            EXPECT_EQ (element->getTagName(), "r");
        }
    }
}

TEST (SafeXml, CostlyTextsAreLeftAtTheFirstQuestionThatSaysStop)
{
    for (const auto& c : costlyTexts())
    {
        SCOPED_TRACE (c.name);
        int questionsOfAWholeParse = 0;
        SafeXml::parseUnlessStopped (c.text, nullptr, [&] { return ++questionsOfAWholeParse < 0; });

        // The third question, or the last of a text refused before it.
        const auto stopAt = std::min (3, questionsOfAWholeParse);
        const auto scannedBefore = SafeXml::bytesScanned();
        SafeXml::Failure failure;
        int asked = 0;

        EXPECT_EQ (SafeXml::parseUnlessStopped (c.text, &failure, [&] { return ++asked >= stopAt; }), nullptr);
        EXPECT_EQ (asked, stopAt);
        EXPECT_TRUE (failure.describe().isEmpty()) << failure.describe();
        // At most two questions before the stop: the first pieces, each byte scanned a few times.
        EXPECT_LE (SafeXml::bytesScanned() - scannedBefore, mostScansPerByte * 3 * XmlTreeReader::stopCheckBytes);
    }
}

// A file read as it streams grows its pieces the same way: one long token, which a settings
// file may hold up to its size bound, costs no more.
TEST (SafeXml, AFileIsReadWithWorkLinearInItsBytesToo)
{
    const juce::TemporaryFile temporary (".xml");
    const auto& file = temporary.getFile();
    const auto longest = juce::String::repeatedString ("x", (int) SafeXml::maxSettingsBytes - 16);

    for (const auto& text : { "<r a=\"" + longest + "\"/>", "<r><!--" + longest + "--></r>",
                              "<r><x" + longest + "/></r>", "<r>" + longest + "</r>" })
    {
        SCOPED_TRACE (text.substring (0, 8));
        ASSERT_TRUE (file.replaceWithText (text));
        const auto scannedBefore = SafeXml::bytesScanned();

        EXPECT_NE (SafeXml::parseSettingsFile (file), nullptr);
        EXPECT_LE (SafeXml::bytesScanned() - scannedBefore, mostScansPerByte * file.getSize());
    }
}

//==============================================================================
namespace
{
/** Hands the text to the reader in the pieces it asks for, as SafeXml does. */
void readInPieces (XmlTreeReader& reader, const std::string& text)
{
    for (size_t done = 0;;)
    {
        const auto piece = std::min (reader.nextPieceSize(), text.size() - done);
        const auto isLast = done + piece == text.size();

        if (! reader.read (text.data() + done, piece, isLast) || isLast)
            return;

        done += piece;
    }
}

/** The records of the demo's free products, as a catalogue reply lists them. */
std::string catalogueRecords()
{
    const auto reply = DevBackend::envelope (1, {}, DemoCatalogue::freeProductsPayload ("http://127.0.0.1:1/"));
    const auto first = reply.find ("<item>");
    return reply.substr (first, reply.rfind ("</item>") + 7 - first);
}

struct TreeShape
{
    const char* name;
    std::string element; // repeated inside the top element
};

// Shapes whose tree takes many times their text: each element, attribute and text costs the
// heap a block of its own however few bytes it is written in.
const TreeShape treeShapes[] = {
    { "<a/>", "<a/>" },
    { "x<a/>", "x<a/>" },
    { "namespace declarations", elementWithAttributes (SafeXml::maxAttributes, "xmlns:p", "u") },
    { "many attributes", elementWithAttributes (SafeXml::maxAttributes, "a", "") },
    { "short texts in elements", "<t>x</t>" },
};

#if VEXO_HEAP_IS_GLIBCS
juce::int64 heapInUse()
{
    return (juce::int64) mallinfo2().uordblks;
}
#endif
} // namespace

// Each shape is refused where its tree would pass the budget, whatever the count of its
// elements: the memory taken stays within the budget.
TEST (SafeXml, TreeShapesAreRefusedAtTheMemoryBudgetAsTheyAreRead)
{
    constexpr juce::int64 budget = 4 * 1024 * 1024;
    XmlTreeReader::Limits limits;
    limits.maxTreeBytes = budget;

    for (const auto& shape : treeShapes)
    {
        SCOPED_TRACE (shape.name);
        const auto text = "<r>" + repeated (shape.element, 4 * (size_t) budget) + "</r>";
        XmlTreeReader reader (limits, "UTF-8");

        readInPieces (reader, text);

        EXPECT_EQ (reader.takeDocument(), nullptr);
        EXPECT_TRUE (reader.getRefusal().startsWith ("memory: the tree would take more than 4194304 bytes"))
            << reader.getRefusal();
        EXPECT_LE (reader.getTreeBytes(), budget + 4096) << "refused at the element that passed it";
        EXPECT_GT (reader.getTreeBytes(), budget);
    }
}

// The tree's budget at any moment: a multiple of the bytes read so far and a little besides,
// at most a fixed amount whatever the length.
TEST (SafeXml, TheTreesBudgetGrowsWithTheBytesReadUpToAFixedBound)
{
    const struct
    {
        const char* name;
        juce::int64 bytesRead;
        juce::int64 budget;
    } cases[] = {
        { "nothing read", 0, SafeXml::leastTreeBytes },
        { "100 bytes read", 100, SafeXml::leastTreeBytes + 100 * SafeXml::treeBytesPerTextByte },
        { "1 MiB read", 1024 * 1024, SafeXml::treeBytesPerTextByte * 1024 * 1024 + SafeXml::leastTreeBytes },
        { "the longest text read", SafeXml::maxTextBytes, SafeXml::maxTreeBytes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SafeXml::treeBytesFor (c.bytesRead), c.budget);
    }
}

namespace
{
juce::int64 byteOffsetOf (const SafeXml::Failure& failure)
{
    return failure.place.fromLastOccurrenceOf ("byte offset ", false, false).getLargeIntValue();
}
} // namespace

// Measured against what was read so far, a shape whose tree grows faster than its budget is
// refused near its start, whatever its length: its work and memory stop there. A catalogue,
// whose tree takes about half its budget, is read whole.
TEST (SafeXml, ADenseShapeIsRefusedWithinItsFirstMegabyteWhateverItsLength)
{
    SafeXml::Failure failure;
    EXPECT_NE (SafeXml::parseUnlessStopped (
                   juce::String ("<r>" + repeated (catalogueRecords(), 4 * 1024 * 1024) + "</r>"), &failure, nullptr),
               nullptr)
        << failure.describe();

    for (const auto* dense : { "<a/>", "x<a/>", "<t>x</t>", "<ab/>" })
    {
        SCOPED_TRACE (dense);
        const juce::String text ("<r>" + repeated (dense, sixteenMegabytes) + "</r>");
        const auto scannedBefore = SafeXml::bytesScanned();

        EXPECT_EQ (SafeXml::parseUnlessStopped (text, &failure, nullptr), nullptr);
        EXPECT_TRUE (failure.refusal.startsWith ("memory: the tree would take more than ")) << failure.refusal;
        EXPECT_GT (byteOffsetOf (failure), 0) << failure.place;
        EXPECT_LT (byteOffsetOf (failure), 1024 * 1024) << failure.place;
        EXPECT_LT (SafeXml::bytesScanned() - scannedBefore, 1024 * 1024);
    }
}

#if VEXO_HEAP_IS_GLIBCS
// The budget holds only if the count follows what the heap really hands out for each shape.
// Long white space between elements is not handed to the parser, but it was read all the same.
TEST (SafeXml, WhiteSpaceTheParserIsNotHandedCountsAsReadForTheMemoryBudget)
{
    constexpr int elements = 256 * 1024;
    const auto dense = juce::String::repeatedString ("<a/>", elements);
    const auto whiteSpace = juce::String::repeatedString ("\n", 2 * 1024 * 1024);

    juce::String refusal;
    EXPECT_EQ (SafeXml::parse ("<r>" + dense + "</r>", &refusal), nullptr) << "denser than the budget alone";
    EXPECT_TRUE (refusal.startsWith ("memory: ")) << refusal;

    const auto read = SafeXml::parse ("<r>" + whiteSpace + dense + "</r>", &refusal);
    ASSERT_NE (read, nullptr) << refusal;
    EXPECT_EQ (read->getNumChildElements(), elements);
}

TEST (SafeXml, TheTreesCountedMemoryIsWhatTheHeapHandsOut)
{
    std::vector<TreeShape> shapes (std::begin (treeShapes), std::end (treeShapes));
    shapes.push_back ({ "catalogue records", catalogueRecords() });
    shapes.push_back ({ "long texts", "<t>" + std::string (3000, 'x') + "</t>" });
    shapes.push_back ({ "long attribute values", elementWithAttributes (4, "a", std::string (700, 'x')) });

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        const auto text = "<r>" + repeated (shape.element, 2 * 1024 * 1024) + "</r>";
        XmlTreeReader reader ({}, "UTF-8");
        const auto before = heapInUse();

        readInPieces (reader, text);
        const auto tree = reader.takeDocument();
        ASSERT_NE (tree, nullptr) << reader.getRefusal();
        const auto taken = (double) (heapInUse() - before);

        EXPECT_GT ((double) reader.getTreeBytes(), 0.9 * taken);
        EXPECT_LT ((double) reader.getTreeBytes(), 1.3 * taken);
    }
}
#endif

// A stop is heard within one check at any moment, inside one long token too: no call to the
// parser does more than a few megabytes of work, where one long token of many megabytes was
// scanned again in one call that asked nothing.
TEST (SafeXml, AStopAskedInTheMiddleOfA64MegabyteTokenIsHeardWithinOneCheck)
{
    constexpr size_t tokenBytes = 64 * 1024 * 1024;
    // Two pieces of the longest token (one scanned again), and the progress between questions.
    constexpr juce::int64 mostWorkBetweenQuestions =
        2 * (SafeXml::maxTokenBytes + (juce::int64) XmlTreeReader::basePieceBytes) + XmlTreeReader::stopCheckBytes;

    const struct
    {
        const char* name;
        std::string head, tail;
        char fill;
        const char* refusal; // empty when the stop is heard in the middle
    } cases[] = {
        { "an attribute value", "<r a='", "'/>", 'x', "token: " },
        { "a comment", "<r><!--", "--></r>", 'x', "token: " },
        { "an element name", "<r><x", "/></r>", 'x', "token: " },
        { "an instruction", "<r><?p ", "?></r>", 'x', "token: " },
        { "white space inside a tag", "<r ", "/>", ' ', "token: " },
        { "a text", "<r>", "</r>", 'x', "" },
        { "a CDATA section", "<r><![CDATA[", "]]></r>", 'x', "" },
        { "white space between elements", "<r>", "</r>", ' ', "" },
        { "white space before the top element", "", "<r/>", ' ', "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = c.head + std::string (tokenBytes, c.fill) + c.tail;
        const auto middle = (juce::int64) text.size() / 2;
        XmlTreeReader::Limits limits;
        limits.maxTokenBytes = SafeXml::maxTokenBytes;
        const XmlTreeReader* reading = nullptr;
        juce::int64 lastQuestion = 0, mostBetween = 0, heardAt = -1;

        XmlTreeReader reader (limits, "UTF-8",
                              [&]
                              {
                                  const auto scanned = reading->getBytesScanned();
                                  mostBetween = std::max (mostBetween, scanned - lastQuestion);
                                  lastQuestion = scanned;

                                  if (scanned < middle)
                                      return false;

                                  heardAt = scanned;
                                  return true;
                              });
        reading = &reader;
        readInPieces (reader, text);

        EXPECT_EQ (reader.takeDocument(), nullptr);
        EXPECT_LE (mostBetween, mostWorkBetweenQuestions);
        EXPECT_TRUE (reader.getRefusal().startsWith (c.refusal)) << reader.getRefusal();

        if (juce::String (c.refusal).isEmpty())
        {
            EXPECT_TRUE (reader.wasStopped());
            EXPECT_LE (heardAt - middle, mostWorkBetweenQuestions);
        }
        else
        {
            EXPECT_LE (reader.getBytesScanned(), 2 * mostWorkBetweenQuestions) << "refused as the token came";
        }
    }
}

// A text refused or not well-formed says why and where, for the request log.
TEST (SafeXml, AFailureSaysWhyAndWhereTheParserStopped)
{
    const struct
    {
        const char* name;
        juce::String text;
        const char* described;
    } cases[] = {
        { "a mismatched tag", "<r>\n  <e></r>", "mismatched tag (line 2, column 8, byte offset 11)" },
        { "words", "just words", "syntax error (line 1, column 1, byte offset 0)" },
        { "a tag cut short", "<r><e a='1", "unclosed token (line 1, column 4, byte offset 3)" },
        { "nesting past the bound", nested (SafeXml::maxNesting + 1),
          "depth: elements nested 257 deep, more than 256 (line 1, column 769, byte offset 768)" },
        { "past the size bound", "<r>" + juce::String::repeatedString ("x", (int) SafeXml::maxTextBytes) + "</r>",
          "size: 134217735 bytes, more than 134217728" },
        // Places count the long white space that the parser was not handed.
        { "a mismatched tag after long white space", "<r>" + juce::String::repeatedString ("\n", 300) + "  <e></r>",
          "mismatched tag (line 301, column 8, byte offset 310)" },
        { "a mismatched tag a line after long white space",
          "<r>" + juce::String::repeatedString ("\n", 300) + "<e>\n  </r>",
          "mismatched tag (line 302, column 5, byte offset 311)" },
        { "a mismatched tag after long CR LF", "<r>" + juce::String::repeatedString ("\r\n", 150) + "  <e></r>",
          "mismatched tag (line 151, column 8, byte offset 310)" },
        { "a mismatched tag after CR LF across pieces",
          "<r>xy" + juce::String::repeatedString ("\r\n", 70000) + "  <e></r>",
          "mismatched tag (line 70001, column 8, byte offset 140012)" },
        { "a mismatched tag after two runs of white space",
          "<r>" + juce::String::repeatedString ("\n", 300) + "<e/>" + juce::String::repeatedString ("\n ", 200) +
              "<e></r>",
          "mismatched tag (line 501, column 7, byte offset 712)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SafeXml::Failure failure;
        EXPECT_EQ (SafeXml::parseUnlessStopped (c.text, &failure, nullptr), nullptr);
        EXPECT_EQ (failure.describe(), c.described);
    }
}

//==============================================================================
namespace
{
// Pieces of markup that a mutation drops into a text: each opens or closes something a reader
// must keep track of.
const char* const markupPieces[] = { "<",    ">",     "/>",   "</e>", "<e>",       "\"",  "'",
                                     "<!--", "-->",   "<?x",  "?>",   "<![CDATA[", "]]>", "<!DOCTYPE r>",
                                     "&",    "&amp;", "&#0;", "=",    "\xc3",      "\xff" };

juce::String mutated (const std::string& seed, juce::Random& random)
{
    auto text = seed;

    for (int steps = 1 + random.nextInt (4); --steps >= 0;)
    {
        const auto at = (size_t) random.nextInt ((int) text.size() + 1);

        switch (random.nextInt (4))
        {
            case 0:
                if (at < text.size())
                    text[at] = (char) random.nextInt (256);
                break;
            case 1:
                text.erase (at, (size_t) random.nextInt (16));
                break;
            case 2:
                text.insert (at, markupPieces[random.nextInt ((int) std::size (markupPieces))]);
                break;
            default:
                text.insert (at, nested (SafeXml::maxNesting - 8 + random.nextInt (16)).toStdString());
                break;
        }
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The deepest nesting and the most attributes of one element, walked with a list of its own.
std::pair<int, int> deepestAndWidest (const juce::XmlElement& top)
{
    std::vector<std::pair<const juce::XmlElement*, int>> waiting { { &top, 1 } };
    int deepest = 0, widest = 0;

    while (! waiting.empty())
    {
        const auto [element, depth] = waiting.back();
        waiting.pop_back();
        deepest = std::max (deepest, depth);
        widest = std::max (widest, element->getNumAttributes());

        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                waiting.push_back ({ child, depth + 1 });
    }

    return { deepest, widest };
}
} // namespace

TEST (SafeXml, ThousandsOfMutatedTextsGiveATreeWithinTheBoundsOrNone)
{
    const auto* lena = DemoAccounts::findByEmail ("lena.marsh@example.com");
    ASSERT_NE (lena, nullptr);

    const std::string seeds[] {
        DevBackend::envelope (1, "Careful", "<token>abc</token>"),
        DevBackend::envelope (1, {}, DemoCatalogue::ownedProductsPayload (lena->ownedProducts, "http://127.0.0.1:1/")),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root a=\"1\" b='2'><paths><value v=\"/x\"/></paths>"
        "<!-- note --><![CDATA[raw]]><?pi data?></root>",
    };

    constexpr int mutationsPerSeed = 600;
    juce::Random random (20261216);
    int parsed = 0, refused = 0;

    for (const auto& seed : seeds)
    {
        for (int i = 0; i < mutationsPerSeed; ++i)
        {
            const auto text = mutated (seed, random);
            juce::String refusal;
            const auto element = SafeXml::parse (text, &refusal);

            if (element == nullptr)
            {
                ++refused;
                continue;
            }

            ++parsed;
            const auto [deepest, widest] = deepestAndWidest (*element);
            ASSERT_LE (deepest, SafeXml::maxNesting) << text;
            ASSERT_LE (widest, SafeXml::maxAttributes) << text;
            ASSERT_TRUE (refusal.isEmpty()) << text;
        }
    }

    // Both kinds came out: the mutations reached the tree builder, not only the parser's checks.
    EXPECT_GT (parsed, 100);
    EXPECT_GT (refused, 100);
}

// Long white space dropped at random places into texts, mutated besides: a reader told that the
// bytes are UTF-8, which does not hand such white space to the parser, gives the tree of one that
// is not told and hands the parser every byte, or the same reason and place for giving none.
TEST (SafeXml, MutatedTextsWithLongWhiteSpaceReadAsWhenTheParserIsHandedIt)
{
    const std::string seeds[] {
        "<r a=\"1\">\n  <e>text</e>\n  <!-- note -->\n  <e><![CDATA[raw]]></e>&amp;<?pi data?>\n</r>\n",
        DevBackend::envelope (1, {}, DemoCatalogue::freeProductsPayload ("http://127.0.0.1:1/")),
    };
    const std::string runs[] { "\n" + std::string (300, ' '), repeated ("\r\n", 300), repeated ("\t\r", 200),
                               std::string (299, ' ') + "\r" };

    constexpr int mutationsPerSeed = 600;
    juce::Random random (20261217);
    int read = 0;

    for (const auto& seed : seeds)
    {
        for (int i = 0; i < mutationsPerSeed; ++i)
        {
            // Mutated as bytes: juce::String is not made to hold bytes that are not UTF-8.
            auto text = seed;

            for (int m = random.nextInt (3); --m >= 0;)
            {
                const auto at = (size_t) random.nextInt ((int) text.size() + 1);

                if (random.nextBool())
                    text.insert (at, markupPieces[random.nextInt ((int) std::size (markupPieces))]);
                else
                    text.erase (at, (size_t) random.nextInt (16));
            }

            // A declared encoding is read only by the reader not told the bytes are UTF-8.
            if (text.find ("encoding") != std::string::npos)
                text.replace (text.find ("encoding"), 8, "standalone");

            for (int r = 1 + random.nextInt (3); --r >= 0;)
                text.insert ((size_t) random.nextInt ((int) text.size() + 1),
                             runs[random.nextInt ((int) std::size (runs))]);

            const XmlTreeReader::Limits limits {
                SafeXml::maxNesting,           SafeXml::maxAttributes, SafeXml::maxNames,
                SafeXml::maxElements,          SafeXml::maxTreeBytes,  SafeXml::maxTokenBytes,
                SafeXml::treeBytesPerTextByte, SafeXml::leastTreeBytes
            };
            XmlTreeReader skippingReader (limits, "UTF-8");
            XmlTreeReader handedAll (limits, nullptr);
            readInPieces (skippingReader, text);
            readInPieces (handedAll, text);
            const auto skipping = skippingReader.takeDocument();
            const auto whole = handedAll.takeDocument();

            ASSERT_EQ (skipping != nullptr, whole != nullptr) << text;

            if (skipping != nullptr)
            {
                ++read;
                // In JUCE's own layout: its single line fails on an element after text.
                ASSERT_EQ (skipping->toString(), whole->toString()) << text;
            }
            else
            {
                ASSERT_EQ (skippingReader.getRefusal(), handedAll.getRefusal()) << text;
                ASSERT_EQ (skippingReader.getError(), handedAll.getError()) << text;
                ASSERT_EQ (skippingReader.getPlace(), handedAll.getPlace()) << text;
            }
        }
    }

    EXPECT_GT (read, 100) << "the trees were compared, not only the failures";
}
