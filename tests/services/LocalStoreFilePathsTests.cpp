/*
 * Checks that the store's folder roots come from the process's XDG_CONFIG_HOME, XDG_DATA_HOME and
 * HOME variables, and that each folder and file of the store lies at its expected child path under
 * them. The expected values are read back from the environment, not written out, so the tests hold
 * for whatever sandbox folders the environment names.
 */
#include "services/LocalStoreFilePaths.h"
#include "ground/platform/SpecialFolders.h"

#include <gtest/gtest.h>

namespace
{
// Reads the folder an environment variable names; the empty default stands in when the variable is
// unset.
juce::File sandboxFolder (const char* variable)
{
    return juce::File (juce::SystemStats::getEnvironmentVariable (variable, {}));
}
} // namespace

TEST (LocalStoreFilePaths, RootsComeFromTheXdgFoldersOfTheProcess)
{
    EXPECT_EQ (SpecialFolders::userApplicationData(), sandboxFolder ("XDG_CONFIG_HOME"));
    EXPECT_EQ (SpecialFolders::sharedDocuments(), sandboxFolder ("XDG_DATA_HOME"));
    EXPECT_EQ (SpecialFolders::globalApplications(), sandboxFolder ("HOME").getChildFile ("Applications"));
}

TEST (LocalStoreFilePaths, NamesTheFoldersAndFilesOfTheStore)
{
    using namespace LocalStoreFilePaths;
    // The user and shared stores use one subfolder path and differ only in their root.
    const auto user = sandboxFolder ("XDG_CONFIG_HOME").getChildFile ("Quarvel/Dozezudo Vovizi");
    const auto shared = sandboxFolder ("XDG_DATA_HOME").getChildFile ("Quarvel/Dozezudo Vovizi");

    EXPECT_EQ (userVEXODataDirectory, user);
    EXPECT_EQ (settingsPath, user.getChildFile ("Settings.xml"));
    EXPECT_EQ (imagesCachePath, user.getChildFile ("imagesCache"));
    EXPECT_EQ (tempDownloadsDirectoryPath, user.getChildFile ("temp"));
    EXPECT_EQ (sharedVEXODataDirectory, shared);
    EXPECT_EQ (qvConfigPath, shared.getChildFile ("QV_Config.xml"));
    EXPECT_EQ (commonSettingsPath, shared.getChildFile ("QV_CommonSettings.xml"));
    EXPECT_EQ (languagesPath, shared.getChildFile ("Languages"));
    EXPECT_EQ (versionDirectoryPath, shared.getChildFile ("Version"));
}
