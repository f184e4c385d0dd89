/*
 * Checks that isPlainPathComponent and childInside agree on which names are one plain path
 * component. Empty names, dot entries, names with either slash and names with C0, DEL or C1
 * control characters are refused, and childInside gives no file for them. Names that only look
 * special are accepted, and childInside gives a file directly inside the folder with exactly that
 * name. An empty folder gives no child, and containsControlCharacters finds a control character at
 * any place in a text.
 */
#include "services/platform/SafePathComponent.h"

#include <gtest/gtest.h>

namespace
{
/** Names that may not be used as a path component, with what is wrong with them. */
const std::vector<std::pair<juce::String, const char*>> hostileNames {
    { "", "empty" },
    { ".", "the folder itself" },
    { "..", "the parent folder" },
    { "/", "a separator" },
    { "a/b", "two components" },
    { "../x", "a climb" },
    { "a\\b", "a backslash" },
    { "/etc/passwd", "an absolute path" },
    { juce::String ("a") + juce::String::charToString (0x01) + "b", "a control character" },
    { "line\nbreak", "a line break" },
    { "tab\there", "a tab" },
    { "del" + juce::String::charToString (0x7f), "DEL" },
    { "c1" + juce::String::charToString (0x85), "a C1 control character" },
};

// "...", "a..b", "~", shell punctuation, a leading dash and non-ASCII UTF-8 are all ordinary names
// here.
const juce::StringArray plainNames { "Product X",
                                     "Quarvel Dozezudo Vovizi.dmg",
                                     ".hidden",
                                     "...",
                                     "a..b",
                                     "It's \"odd\" $(x) `y` ; & *",
                                     "~",
                                     "~user",
                                     juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")),
                                     "-rf" };
} // namespace

TEST (SafePathComponent, RefusesEveryNameThatIsNotOnePlainComponent)
{
    for (const auto& [name, why] : hostileNames)
    {
        SCOPED_TRACE (why);
        EXPECT_FALSE (SafePathComponent::isPlainPathComponent (name));
        // The folder is a plain absolute path, so any refusal comes from the name alone.
        EXPECT_FALSE (SafePathComponent::childInside (juce::File ("/tmp/folder"), name).has_value());
    }
}

TEST (SafePathComponent, AcceptsPlainNamesAsChildrenOfTheirFolder)
{
    const juce::File folder ("/tmp/some folder");

    for (const auto& name : plainNames)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (SafePathComponent::isPlainPathComponent (name));

        const auto child = SafePathComponent::childInside (folder, name);
        ASSERT_TRUE (child.has_value());
        // The parent must be the folder itself, which shows the name neither climbed out of it nor
        // added components.
        EXPECT_EQ (child->getParentDirectory(), folder);
        EXPECT_EQ (child->getFileName(), name);
    }
}

TEST (SafePathComponent, AnEmptyFolderHasNoChildren)
{
    // A default juce::File has an empty path, so there is no folder for a child to go in.
    EXPECT_FALSE (SafePathComponent::childInside (juce::File(), "name").has_value());
}

TEST (SafePathComponent, FindsControlCharactersAnywhereInAText)
{
    EXPECT_FALSE (SafePathComponent::containsControlCharacters ("2.1.0-12"));
    EXPECT_FALSE (SafePathComponent::containsControlCharacters (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x82\xac")));

    // The cases cover tab, LF and CR, the ends of the C0 range (0x01, 0x1f), DEL (0x7f) and the
    // ends of C1 (0x80, 0x9f). The code of any failing case is printed with the failure.
    for (const juce::juce_wchar c : { 0x01, 0x09, 0x0a, 0x0d, 0x1f, 0x7f, 0x80, 0x9f })
        EXPECT_TRUE (SafePathComponent::containsControlCharacters ("1.0" + juce::String::charToString (c) + "x"))
            << (int) c;
}
