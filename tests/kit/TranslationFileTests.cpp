/*
 * Tests how the graphic themes registry finds and loads a translation file from the local store
 * when it is constructed, and how a language code is derived from the locale environment
 * variables. The fixture wipes the local store before each test and sets LC_ALL to an Italian
 * locale for the test's duration. It captures what constructing the registry writes to standard
 * error, because that text reports whether a file was loaded or missing. The parameterized suite
 * checks languageCodeFromLocale with explicit strings and also getLanguageCode reading the real
 * environment, so the two paths must give the same code.
 */
#include "kit/themes/QV_GraphicThemes.h"
#include "kit/platform/QV_UserLanguage.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** Sets the locale variables for one test and restores them afterwards. */
class ScopedLocaleEnvironment
{
public:
    // For each of LC_ALL, LC_MESSAGES and LANG, it saves whether the variable was set and its old
    // value, then overwrites it. An empty argument sets the variable to an empty string and does
    // not unset it.
    ScopedLocaleEnvironment (const char* lcAll, const char* lcMessages, const char* lang)
    {
        for (auto [name, value] : { std::pair { "LC_ALL", lcAll }, { "LC_MESSAGES", lcMessages }, { "LANG", lang } })
        {
            const char* previous = std::getenv (name);
            // wasSet is kept apart from value because an unset variable and one set to an empty
            // string are restored differently.
            saved.push_back ({ name, previous != nullptr, previous != nullptr ? previous : "" });
            setenv (name, value, 1);
        }
    }

    // A variable that was absent before is removed again, not left as an empty string, because the
    // locale rule treats empty and unset alike only by the code's choice.
    ~ScopedLocaleEnvironment()
    {
        for (const auto& variable : saved)
        {
            if (variable.wasSet)
                setenv (variable.name, variable.value.c_str(), 1);
            else
                unsetenv (variable.name);
        }
    }

private:
    struct Saved
    {
        // Points at the literal names used in the constructor, which last for the whole program,
        // so no copy of the name is kept.
        const char* name;
        bool wasSet;
        std::string value;
    };

    std::vector<Saved> saved;
};

class TranslationFileTest : public ::testing::Test
{
protected:
    // Each test starts with neither the languages folder nor the images cache, which the first
    // tests assert before building the registry.
    void SetUp() override { TestSupport::wipeLocalStore(); }

    /** Builds a registry and returns what it wrote to standard error. */
    std::string constructRegistry()
    {
        ::testing::internal::CaptureStderr();
        // Reassigning destroys any previous registry first, so each loop pass in
        // WithoutALanguageCodeNoFileIsRead reports on a fresh construction.
        themes = std::make_unique<QV_GraphicThemes>();
        return ::testing::internal::GetCapturedStderr();
    }

    static juce::File languageFile (const char* code)
    {
        // The file name is the code followed by ".txt"; an empty code gives the name ".txt".
        return LocalStoreFilePaths::languagesPath.getChildFile (juce::String (code) + ".txt");
    }

    // As a member, it is set before SetUp and before any registry is built. LC_MESSAGES and LANG
    // are empty, so only LC_ALL decides the language, and the code is "it".
    ScopedLocaleEnvironment locale { "it_IT.UTF-8", "", "" };
    std::unique_ptr<QV_GraphicThemes> themes;
};

// The exact standard-error text, including its line end, for a registry that found no file.
constexpr const char* missingFileLine = "The selected language file doesn't exist\n";
} // namespace

//==============================================================================
TEST_F (TranslationFileTest, CreatesTheLanguagesFolderAndReportsAMissingFile)
{
    ASSERT_FALSE (LocalStoreFilePaths::languagesPath.exists());

    EXPECT_EQ (constructRegistry(), missingFileLine);
    // Construction creates the languages folder even when there is no file to load.
    EXPECT_TRUE (LocalStoreFilePaths::languagesPath.isDirectory());
    EXPECT_EQ (themes->translations, nullptr);
}

TEST_F (TranslationFileTest, PreparesTheImageCacheFolder)
{
    ASSERT_FALSE (LocalStoreFilePaths::imagesCachePath.exists());

    constructRegistry();

    EXPECT_EQ (themes->imagesCacher.getCacheDirectory(), LocalStoreFilePaths::imagesCachePath);
    EXPECT_TRUE (LocalStoreFilePaths::imagesCachePath.isDirectory());
    // Construction leaves a validity.txt marker in the cache folder.
    EXPECT_TRUE (LocalStoreFilePaths::imagesCachePath.getChildFile ("validity.txt").existsAsFile());
}

TEST_F (TranslationFileTest, AFolderNamedLikeTheFileIsNoTranslationFile)
{
    // A directory named it.txt must not be taken for the Italian file.
    ASSERT_TRUE (languageFile ("it").createDirectory());

    EXPECT_EQ (constructRegistry(), missingFileLine);
    EXPECT_EQ (themes->translations, nullptr);
}

TEST_F (TranslationFileTest, LoadsTheFileOfTheUserLanguageWithKeysIgnoringCase)
{
    const auto file = languageFile ("it");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("language: Italian\n"
                                       "\"Sign In\" = \"Accedi\"\n"));
    // An English file is present too. If it were loaded wrongly, translating "Sign In" would give
    // "Log in" and the name checks below would fail.
    ASSERT_TRUE (languageFile ("en").replaceWithText ("\"Sign In\" = \"Log in\"\n"));

    EXPECT_EQ (constructRegistry(), "Load language file: " + file.getFullPathName().toStdString() + "\n");
    ASSERT_NE (themes->translations, nullptr);
    EXPECT_EQ (themes->translations->getLanguageName(), "Italian");
    // The key is looked up ignoring case, so "sign in" finds the "Sign In" entry, while an unknown
    // text such as "Cancel" comes back unchanged.
    EXPECT_EQ (themes->translations->translate ("sign in"), "Accedi");
    EXPECT_EQ (themes->translations->translate ("Cancel"), "Cancel");
}

TEST_F (TranslationFileTest, AFileWithoutTranslationsGivesAnEmptyTable)
{
    ASSERT_TRUE (LocalStoreFilePaths::languagesPath.createDirectory());
    // An empty file still counts as loaded and yields a translation table with no mappings.
    ASSERT_TRUE (languageFile ("it").create());

    EXPECT_EQ (constructRegistry(), "Load language file: " + languageFile ("it").getFullPathName().toStdString() + "\n");
    ASSERT_NE (themes->translations, nullptr);
    EXPECT_TRUE (themes->translations->getMappings().size() == 0);
}

TEST_F (TranslationFileTest, WithoutALanguageCodeNoFileIsRead)
{
    // A file that an empty or unchecked code would reach must stay unread.
    ASSERT_TRUE (LocalStoreFilePaths::languagesPath.createDirectory());
    // These files hold translations that would be loaded if one of the locales below produced an
    // empty code or "C", and the captured output would then name the file.
    ASSERT_TRUE (languageFile ("").replaceWithText ("\"Sign In\" = \"Accedi\"\n"));
    ASSERT_TRUE (languageFile ("C").replaceWithText ("\"Sign In\" = \"Accedi\"\n"));

    for (const char* localeName : { "C", "POSIX", "", "C.UTF-8" })
    {
        // Overrides the fixture's Italian locale for one pass and restores it when the pass ends.
        ScopedLocaleEnvironment noLanguage (localeName, "", "");
        EXPECT_EQ (constructRegistry(), missingFileLine) << localeName;
        EXPECT_EQ (themes->translations, nullptr) << localeName;
    }
}

//==============================================================================
struct LocaleCase
{
    const char* name;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expectedCode;
};

// Lets a failing parameterized case print its three variables instead of raw bytes.
void PrintTo (const LocaleCase& c, std::ostream* os)
{
    *os << "LC_ALL=\"" << c.lcAll << "\" LC_MESSAGES=\"" << c.lcMessages << "\" LANG=\"" << c.lang << "\"";
}

class LocaleCodeRule : public ::testing::TestWithParam<LocaleCase>
{
};

TEST_P (LocaleCodeRule, TakesTheLanguageOfTheFirstNonEmptyVariable)
{
    const auto& c = GetParam();
    EXPECT_EQ (QV_UserLanguage::languageCodeFromLocale (c.lcAll, c.lcMessages, c.lang), c.expectedCode);

    // The same case checked through the process environment, with the scoped object restoring the
    // variables afterwards.
    ScopedLocaleEnvironment environment (c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ (QV_UserLanguage::getLanguageCode(), c.expectedCode);
}

// The table shows that the first non-empty variable wins and that the code is the part before "_",
// "." or "@". Only two or three lowercase letters are accepted, so "EN_us", "e_US", "engl_US",
// "i1" and path-like values give an empty code. "C" and "POSIX", with or without an encoding, give
// an empty code and hide later variables. For example, "ca_ES@valencia" gives "ca". The lambda
// uses each case's name as the test name.
INSTANTIATE_TEST_SUITE_P (
    Environments,
    LocaleCodeRule,
    ::testing::Values (LocaleCase { "LcAllWins", "it_IT.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "it" },
                       LocaleCase { "LcMessagesBeforeLang", "", "de_DE.UTF-8", "fr_FR.UTF-8", "de" },
                       LocaleCase { "LangLast", "", "", "fr_FR.UTF-8", "fr" },
                       LocaleCase { "NoEncoding", "", "", "pt_BR", "pt" },
                       LocaleCase { "LanguageOnly", "", "", "en", "en" },
                       LocaleCase { "EncodingWithoutTerritory", "", "", "de.ISO-8859-1", "de" },
                       LocaleCase { "ModifierWithoutTerritory", "", "", "es@valencia", "es" },
                       LocaleCase { "TerritoryAndModifier", "", "", "ca_ES@valencia", "ca" },
                       LocaleCase { "ThreeLetters", "", "", "fil_PH.UTF-8", "fil" },
                       LocaleCase { "NothingSet", "", "", "", "" },
                       LocaleCase { "CLocaleHidesTheOthers", "C", "it_IT.UTF-8", "it_IT.UTF-8", "" },
                       LocaleCase { "PosixLocale", "", "POSIX", "it_IT.UTF-8", "" },
                       LocaleCase { "CWithEncoding", "", "", "C.UTF-8", "" },
                       LocaleCase { "UpperCase", "", "", "EN_us.UTF-8", "" },
                       LocaleCase { "OneLetter", "", "", "e_US", "" },
                       LocaleCase { "FourLetters", "", "", "engl_US", "" },
                       LocaleCase { "ParentFolder", "", "", "../it", "" },
                       LocaleCase { "Slash", "", "", "it/x_IT", "" },
                       LocaleCase { "EmptyLanguage", "", "", "_IT", "" },
                       LocaleCase { "Digit", "", "", "i1", "" }),
    [] (const auto& info) { return std::string (info.param.name); });
