#include "services/SafeXml.h"

#include <gtest/gtest.h>

namespace
{
juce::String nestedElements (int depth)
{
    return juce::String::repeatedString ("<e>", depth) + juce::String::repeatedString ("</e>", depth);
}
} // namespace

TEST (SafeXml, RefusesWhatXmlDocumentCannotTakeSafelyLikeTextThatIsNotXml)
{
    const struct
    {
        const char* name;
        juce::String text;
        bool parsed;
    } cases[] = {
        { "plain element", "<r a=\"1\"><c>text</c></r>", true },
        { "not XML", "just words", false },
        { "document type", "<!DOCTYPE r><r/>", false },
        { "nested entities", "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]><r>&b;</r>", false },
        { "nesting at the bound", nestedElements (SafeXml::maxNesting), true },
        { "nesting past the bound", nestedElements (SafeXml::maxNesting + 1), false },
        { "deep nesting that would overflow the stack", nestedElements (100000), false },
        { "text past the size bound",
          "<r>" + juce::String::repeatedString ("x", (int) SafeXml::maxTextBytes) + "</r>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SafeXml::parse (c.text) != nullptr, c.parsed);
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
