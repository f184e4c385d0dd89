#include "services/SafeXml.h"

#include <gtest/gtest.h>

namespace
{
juce::String nestedElements (int depth)
{
    return juce::String::repeatedString ("<e>", depth) + juce::String::repeatedString ("</e>", depth);
}
} // namespace

TEST (SafeXml, RefusesWhatXmlDocumentCannotTakeSafelyLikeTextThatIsNotXmlAndSaysWhy)
{
    const struct
    {
        const char* name;
        juce::String text;
        bool parsed;
        const char* reason; // the start of the refusal's reason
    } cases[] = {
        { "plain element", "<r a=\"1\"><c>text</c></r>", true, "" },
        { "not XML", "just words", false, "" },
        { "document type", "<!DOCTYPE r><r/>", false, "document type" },
        { "document type in any case, after an element", "<r/><!DocType r>", false, "document type" },
        { "a declaration cut short", "<r>text <!DOCTYP</r>", false, "" },
        { "nested entities", "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]><r>&b;</r>", false, "document type" },
        { "nesting at the bound", nestedElements (SafeXml::maxNesting), true, "" },
        { "nesting past the bound", nestedElements (SafeXml::maxNesting + 1), false, "depth: elements nested 257 deep" },
        { "deep nesting that would overflow the stack", nestedElements (100000), false, "depth" },
        { "text past the size bound",
          "<r>" + juce::String::repeatedString ("x", (int) SafeXml::maxTextBytes) + "</r>", false, "size" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String refusal { "not set" };
        EXPECT_EQ (SafeXml::parse (c.text, &refusal) != nullptr, c.parsed);
        EXPECT_TRUE (juce::String (c.reason).isEmpty() ? refusal.isEmpty() : refusal.startsWith (c.reason)) << refusal;
    }
}

TEST (SafeXml, ReadsFilesWithTheSameRules)
{
    const juce::TemporaryFile temporary (".xml");
    const auto& file = temporary.getFile();

    EXPECT_EQ (SafeXml::parse (file), nullptr) << "a missing file";

    ASSERT_TRUE (file.replaceWithText ("<r><c/></r>"));
    const auto element = SafeXml::parse (file);
    ASSERT_NE (element, nullptr);
    EXPECT_TRUE (element->hasTagName ("r"));

    ASSERT_TRUE (file.replaceWithText ("<!DOCTYPE r><r/>"));
    EXPECT_EQ (SafeXml::parse (file), nullptr);

    ASSERT_TRUE (file.replaceWithText ("<r>" + juce::String::repeatedString ("x", (int) SafeXml::maxTextBytes) + "</r>"));
    EXPECT_EQ (SafeXml::parse (file), nullptr);
}

TEST (SafeXml, CountsTheTextsItHandsToTheParserButNotTheRefusedOnes)
{
    const struct
    {
        const char* name;
        juce::String text;
        int counted;
    } cases[] = {
        { "an element", "<r><c/></r>", 1 },
        { "text that is not XML still goes to the parser", "just words", 1 },
        { "a document type is refused first", "<!DOCTYPE r><r/>", 0 },
        { "nesting past the bound is refused first", nestedElements (SafeXml::maxNesting + 1), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = SafeXml::textsParsed();
        SafeXml::parse (c.text);
        EXPECT_EQ (SafeXml::textsParsed() - before, c.counted);
    }
}

// A catalogue reply of many thousands of products takes a while to check and parse; a cancelled
// request must not go on with it.
TEST (SafeXml, AReplyWhoseStopCheckSaysSoIsNeitherCheckedFurtherNorParsed)
{
    constexpr int items = 200;
    const auto shortText =
        "<list>" + juce::String::repeatedString ("<item><name>a</name><code>b</code></item>", items) + "</list>";
    const auto longText = "<list>" + juce::String::repeatedString ("<item/>", 10000) + "</list>";

    struct Case
    {
        const char* name;
        juce::String text;
        int askedUntilStop; // the stop check's answer turns true at this question
    };

    // The long text is asked while its nesting is checked, every few thousand elements; the
    // short one only once, just before its parse.
    for (const auto& c : { Case { "before the parse", shortText, 1 },
                           Case { "while the nesting is checked", longText, 1 },
                           Case { "later while the nesting is checked", longText, 2 } })
    {
        SCOPED_TRACE (c.name);
        int asked = 0;
        const auto parsesBefore = SafeXml::textsParsed();

        EXPECT_EQ (SafeXml::parseUnlessStopped (c.text, nullptr, [&] { return ++asked >= c.askedUntilStop; }),
                   nullptr);
        EXPECT_EQ (asked, c.askedUntilStop);
        EXPECT_EQ (SafeXml::textsParsed(), parsesBefore);
    }

    int asked = 0;
    const auto whole = SafeXml::parseUnlessStopped (shortText, nullptr, [&] { return ++asked < 0; });
    ASSERT_NE (whole, nullptr);
    EXPECT_TRUE (whole->isEquivalentTo (SafeXml::parse (shortText).get(), false));
    EXPECT_EQ (whole->getNumChildElements(), items);
    EXPECT_EQ (asked, 1);
}
