/*
 * Checks that QV_GraphicThemes::setStoreFolders, called before a registry is built, decides where
 * that registry caches images and reads translations. SetUp wipes the local store, sets LC_ALL to
 * Italian so that a registry built afterwards reads Translations/it.txt, and hands over two
 * folders under a new temporary directory. TearDown restores the store's default folders and the
 * earlier LC_ALL, then deletes that directory. The tests check that the handed-over folders are
 * used and created and that the default store paths stay absent.
 */
#include "kit/themes/QV_GraphicThemes.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
/** A registry built after the folders of the local store were handed to the kit: it works
    in those folders and in none of its own. */
class GraphicThemesStoreFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::wipeLocalStore();

        // The previous value is kept so TearDown can restore it, or unset LC_ALL if there was
        // none.
        if (const char* previous = std::getenv ("LC_ALL"))
            previousLanguage = previous;

        setenv ("LC_ALL", "it_IT.UTF-8", 1);
        QV_GraphicThemes::setStoreFolders ({ given.getChildFile ("Pictures"), given.getChildFile ("Translations") });
    }

    void TearDown() override
    {
        QV_GraphicThemes::setStoreFolders (
            { LocalStoreFilePaths::imagesCachePath, LocalStoreFilePaths::languagesPath });

        if (previousLanguage)
            setenv ("LC_ALL", previousLanguage->c_str(), 1);
        else
            unsetenv ("LC_ALL");

        given.deleteRecursively();
    }

    const juce::File given =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("handed-over", {});
    std::optional<std::string> previousLanguage;
};
} // namespace

TEST_F (GraphicThemesStoreFoldersTest, TheRegistryWorksInTheFoldersHandedToTheKit)
{
    ASSERT_TRUE (given.getChildFile ("Translations").createDirectory().wasOk());
    ASSERT_TRUE (given.getChildFile ("Translations/it.txt").replaceWithText ("\"Sign In\" = \"Accedi\"\n"));

    QV_GraphicThemes themes;

    EXPECT_EQ (themes.imagesCacher.getCacheDirectory(), given.getChildFile ("Pictures"));
    EXPECT_TRUE (given.getChildFile ("Pictures").isDirectory());
    EXPECT_EQ (themes.translated ("Sign In"), "Accedi");
    // SetUp wiped the local store, so these paths existing would mean the registry had created
    // them.
    EXPECT_FALSE (LocalStoreFilePaths::imagesCachePath.exists());
    EXPECT_FALSE (LocalStoreFilePaths::languagesPath.exists());
}

TEST_F (GraphicThemesStoreFoldersTest, AMissingTranslationsFolderIsCreatedWhereItWasHandedOver)
{
    QV_GraphicThemes themes;

    EXPECT_TRUE (given.getChildFile ("Translations").isDirectory());
    // No translations file was written, so the registry loads none.
    EXPECT_EQ (themes.translations, nullptr);
    EXPECT_FALSE (LocalStoreFilePaths::languagesPath.exists());
}
