/*
 * Tests the installer disk image: built for a product, attached, its install script run
 * unattended, then its uninstaller. The tests check where files land, their modes, the version
 * file's lines, literal handling of odd names, refusal of bad details, and that the installer runs
 * only unattended. writeInstallationPaths writes the settings tree the installer reads for its
 * applications folder. The fixture wipes the local store and the test applications folder before
 * and after each test, and unmounts any volumes left behind. install goes through make, attach,
 * find script, run and unmount in that order. expectInstalledThenUninstall checks the result, then
 * uninstalls.
 */
#include "tools/devbackend/InstallerImage.h"

#include "services/LocalStoreFilePaths.h"
#include "services/SystemHelpers.h"
#include "services/platform/DiskImage.h"
#include "services/platform/ProcessRunner.h"
#include "ground/platform/SpecialFolders.h"
#include "tests/support/TestSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace
{
// The test literals hold raw UTF-8 bytes; this decodes them as UTF-8 rather than through the plain
// char constructor.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** Writes the installation paths file the way the application's settings do: a tree written
    by JUCE, with its escapes and its line wrapping. */
void writeInstallationPaths (const juce::String& applicationPath, bool valueAfterLongAttribute = false)
{
    // Each setting is a child element whose value attribute holds the path.
    juce::XmlElement root ("QuarvelSoftwareCenter");
    root.createNewChildElement ("Resources_path")
        ->setAttribute ("value", SpecialFolders::sharedDocuments().getFullPathName());

    auto* application = root.createNewChildElement ("Application_path");
    // A long attribute written before value pushes value past JUCE's line wrap, onto a line below
    // the element's name; the wrapped-element test relies on this.
    if (valueAfterLongAttribute)
        application->setAttribute ("note", juce::String::repeatedString ("long ", 20));
    application->setAttribute ("value", applicationPath);

    root.createNewChildElement ("AU_path")->setAttribute ("value", "/Library/Audio/Plug-Ins/Components");
    // The local store was wiped in SetUp, so the file's folder is made again before writing.
    LocalStoreFilePaths::qvConfigPath.getParentDirectory().createDirectory();
    ASSERT_TRUE (root.writeTo (LocalStoreFilePaths::qvConfigPath));
}

// Returns the permission and special bits, the low 12 of st_mode, so a script executable by all
// reads 0755; returns -1 when stat fails.
int modeOf (const juce::File& file)
{
    struct stat info;
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

class InstallerImageTest : public ::testing::Test
{
protected:
    juce::File downloads = LocalStoreFilePaths::tempDownloadsDirectoryPath;
    // The folder the tests install into instead of the system one; deleted before and after each
    // test so no test sees another's product.
    juce::File applications = SpecialFolders::sharedDocuments().getSiblingFile ("Apps");

    void SetUp() override
    {
        TestSupport::wipeLocalStore();
        applications.deleteRecursively();
    }

    void TearDown() override
    {
        // Unmounts every volume under the mount root, so an image left attached by a failed test
        // does not reach the next one.
        for (const auto& volume : DiskImage::mountRoot().findChildFiles (juce::File::findDirectories, false))
            DiskImage::unmount (volume.getFileName());

        TestSupport::wipeLocalStore();
        applications.deleteRecursively();
    }

    static InstallerImage::Details demoDetails()
    {
        // In field order: product code, folder name, version, build, image file name, volume name.
        return { "QV001", "Product X", "2.1.0", 12, "Product X 2.1.0.dmg", "Product X" };
    }

    /** Makes the image, attaches it and runs its installer unattended; the installer's exit code. */
    int install (const InstallerImage::Details& details)
    {
        const auto made = InstallerImage::make (details, downloads);
        // Failures are EXPECTs, not ASSERTs, so the function still reaches its return; the exit
        // code then shows the failure to the caller.
        EXPECT_TRUE (made.wasOk()) << made.getErrorMessage();

        const auto image = downloads.getChildFile (details.imageFileName);
        // An empty volume name falls back to the image's name without its extension, e.g. "Product
        // X 2.1.0".
        const auto volume = details.volumeName.isNotEmpty() ? details.volumeName : image.getFileNameWithoutExtension();
        EXPECT_TRUE (DiskImage::attach (image, volume));

        const auto script = DiskImage::installerScript (image, volume);
        EXPECT_TRUE (script.has_value());
        // The script must come off the mounted volume executable as built.
        EXPECT_EQ (modeOf (*script), 0755);

        const auto result = ProcessRunner::runScript (*script, SystemHelpers::silentModeArguments());
        // Unmounted before returning, whatever the script's result, so the next install can attach
        // under the same volume name.
        EXPECT_TRUE (DiskImage::unmount (volume));
        return result;
    }

    static juce::File versionFile (const InstallerImage::Details& details)
    {
        // For example QV001_version.txt for the demo product.
        return LocalStoreFilePaths::versionDirectoryPath.getChildFile (details.productCode + "_version.txt");
    }

    /** Checks what an installation left, then uninstalls and checks that it is gone. */
    static void expectInstalledThenUninstall (const InstallerImage::Details& details,
                                              const juce::File& applicationsFolder)
    {
        // The product goes under applicationsFolder/Quarvel/folderName.
        const auto productFolder = applicationsFolder.getChildFile ("Quarvel").getChildFile (details.folderName);
        const auto uninstaller = SystemHelpers::uninstallerScript (productFolder);

        ASSERT_TRUE (productFolder.isDirectory()) << productFolder.getFullPathName();
        ASSERT_TRUE (uninstaller.existsAsFile());
        EXPECT_EQ (modeOf (uninstaller), 0755);

        // The first line is the folder name, the second is version and build joined by a dash,
        // e.g. "2.1.0-12".
        const auto lines = juce::StringArray::fromLines (TestSupport::readFile (versionFile (details)));
        ASSERT_GE (lines.size(), 2);
        EXPECT_EQ (lines[0], details.folderName);
        EXPECT_EQ (lines[1], details.version + "-" + juce::String (details.build));

        EXPECT_EQ (ProcessRunner::runScript (uninstaller, SystemHelpers::silentModeArguments()), 0);
        EXPECT_FALSE (productFolder.exists());
        EXPECT_FALSE (versionFile (details).exists());
        // Only the product's folder goes; the shared Quarvel folder stays for other products.
        EXPECT_TRUE (applicationsFolder.getChildFile ("Quarvel").isDirectory());
    }
};
} // namespace

TEST_F (InstallerImageTest, MakesAnIso9660ImageWithRockRidgeHoldingTheInstallerBundle)
{
    ASSERT_TRUE (InstallerImage::make (demoDetails(), downloads).wasOk());

    // The deleter frees the reader on every path out, including an ASSERT that returns early;
    // 10240 is the block size passed below.
    std::unique_ptr<archive, decltype (&archive_read_free)> reader (archive_read_new(), &archive_read_free);
    archive_read_support_format_iso9660 (reader.get());
    ASSERT_EQ (archive_read_open_filename (
                   reader.get(), downloads.getChildFile ("Product X 2.1.0.dmg").getFullPathName().toRawUTF8(), 10240),
               ARCHIVE_OK);

    std::map<std::string, int> modes;
    archive_entry* entry = nullptr;
    // Maps each entry's path to its permission bits.
    while (archive_read_next_header (reader.get(), &entry) == ARCHIVE_OK)
        modes[archive_entry_pathname (entry)] = (int) archive_entry_perm (entry);

    // Plain ISO 9660 carries no Unix modes; the Rock Ridge extensions add them, which the 0755
    // checks below depend on.
    EXPECT_EQ (archive_format (reader.get()), ARCHIVE_FORMAT_ISO9660_ROCKRIDGE);
    EXPECT_EQ (modes["Product X 2.1.0.app/Contents/MacOS/installbuilder.sh"], 0755);
    EXPECT_EQ (modes["Product X 2.1.0.app/Contents/Resources/uninstall.app/Contents/MacOS/installbuilder.sh"], 0755);
}

TEST_F (InstallerImageTest, TheInstallerInstallsIntoTheApplicationsFolderAndTheUninstallerRemovesIt)
{
    writeInstallationPaths (applications.getFullPathName());

    ASSERT_EQ (install (demoDetails()), 0);
    expectInstalledThenUninstall (demoDetails(), applications);
}

// An installer that takes a while (the backend program's --installer-delay-ms): the product's
// folder comes first and its version file last, the gap a quit or a cancel may fall into.
TEST_F (InstallerImageTest, AnInstallerGivenAWaitMakesTheProductFolderFirstAndTheVersionFileLast)
{
    writeInstallationPaths (applications.getFullPathName());
    auto details = demoDetails();
    details.installDelayMs = 1500;
    const auto productFolder = applications.getChildFile ("Quarvel").getChildFile (details.folderName);

    // -2 marks "not set yet"; the thread stores the installer's exit code.
    std::atomic<int> result { -2 };
    // Runs the install on another thread so this one can watch files appear while the installer
    // waits.
    std::thread installer ([&] { result = install (details); });
    const auto folderCame =
        TestSupport::pumpUntil ([&] { return productFolder.isDirectory() || versionFile (details).exists(); }, 30000);
    const auto versionFileCameWithIt = versionFile (details).exists();
    installer.join();

    EXPECT_TRUE (folderCame);
    EXPECT_FALSE (versionFileCameWithIt) << "the installer did not wait";
    ASSERT_EQ (result.load(), 0);
    expectInstalledThenUninstall (details, applications);
}

TEST_F (InstallerImageTest, ReinstallingReplacesTheVersionFileAndKeepsOneUninstaller)
{
    writeInstallationPaths (applications.getFullPathName());
    auto details = demoDetails();

    ASSERT_EQ (install (details), 0);
    // A second install of a newer version over the first. The check then expects "2.2.0-3" in the
    // version file, and one uninstaller that removes everything.
    details.version = "2.2.0";
    details.build = 3;
    ASSERT_EQ (install (details), 0);

    expectInstalledThenUninstall (details, applications);
}

TEST_F (InstallerImageTest, OddCharactersInNamesAndPathsAreTakenLiterally)
{
    // JUCE writes the path with &amp; &quot; &lt; &gt; and non-ASCII characters as &#N;.
    const auto odd = applications.getChildFile (
        utf8 ("It's \"q\" & <x> $(touch pwned) `touch pwned` \\ caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 "));
    // JUCE escapes this path when writing it, so the installer must undo &amp;, &quot;, &lt;, &gt;
    // and &#N; to find the folder; the next line confirms é was written as &#233;.
    writeInstallationPaths (odd.getFullPathName());
    ASSERT_TRUE (TestSupport::readFile (LocalStoreFilePaths::qvConfigPath).contains ("&#233;"));

    // Quotes, $(...), backticks, $HOME, * and %s in every name; if any reached a shell unquoted, a
    // file named pwned would appear or the installed names would differ.
    const InstallerImage::Details details { utf8 ("Code'$(touch pwned)\xc3\xa9"),
                                            utf8 ("Pr\"o'd; `x` $HOME * %s \xc3\xa9"),
                                            "1.0.0",
                                            7,
                                            utf8 ("Odd 'image' $x \xc3\xa9.iso"),
                                            "Odd volume" };

    ASSERT_EQ (install (details), 0);
    expectInstalledThenUninstall (details, odd);

    // Looks for pwned in the places a stray command would most likely run or point at.
    for (const auto& folder : { juce::File::getCurrentWorkingDirectory(), juce::File ("~"), applications, downloads })
        EXPECT_FALSE (folder.getChildFile ("pwned").exists()) << folder.getFullPathName();
}

TEST_F (InstallerImageTest, AnApplicationsFolderOnTheNextLineOfAWrappedElementIsFound)
{
    writeInstallationPaths (applications.getFullPathName(), true);
    const auto lines = juce::StringArray::fromLines (TestSupport::readFile (LocalStoreFilePaths::qvConfigPath));
    for (const auto& line : lines)
    {
        // Makes sure the wrap really moved the value to its own line; otherwise this test would
        // not cover the wrapped case.
        if (line.contains ("value=\"" + applications.getFullPathName()))
        {
            ASSERT_FALSE (line.contains ("Application_path")) << "the value should be on a line of its own";
        }
    }

    ASSERT_EQ (install (demoDetails()), 0);
    expectInstalledThenUninstall (demoDetails(), applications);
}

TEST_F (InstallerImageTest, WithoutAnInstallationPathsFileTheDefaultApplicationsFolderIsUsed)
{
    ASSERT_EQ (install (demoDetails()), 0);
    // SetUp wiped the local store, so no installation paths file exists and the installer falls
    // back to the system applications folder.
    expectInstalledThenUninstall (demoDetails(), SpecialFolders::globalApplications());
}

TEST_F (InstallerImageTest, TheInstallerRunsOnlyUnattended)
{
    writeInstallationPaths (applications.getFullPathName());
    ASSERT_TRUE (InstallerImage::make (demoDetails(), downloads).wasOk());
    const auto image = downloads.getChildFile ("Product X 2.1.0.dmg");
    ASSERT_TRUE (DiskImage::attach (image, "Product X"));
    const auto script = *DiskImage::installerScript (image, "Product X");

    // No arguments, one word holding a space, interactive mode, and --mode with no value; each
    // must fail and install nothing.
    for (const auto& arguments : { juce::StringArray(), juce::StringArray ("--mode unattended"),
                                   juce::StringArray ("--mode", "interactive"), juce::StringArray ("--mode") })
    {
        SCOPED_TRACE (arguments.joinIntoString ("|"));
        EXPECT_NE (ProcessRunner::runScript (script, arguments), 0);
        // SetUp deleted the applications folder, so its absence shows the refused run created
        // nothing.
        EXPECT_FALSE (applications.exists());
        EXPECT_FALSE (versionFile (demoDetails()).exists());
    }
}

TEST_F (InstallerImageTest, TheUninstallerRemovesNothingOutsideAProductFolder)
{
    writeInstallationPaths (applications.getFullPathName());
    ASSERT_EQ (install (demoDetails()), 0);

    // A copy of the uninstaller that does not lie in "Quarvel/Product X".
    const auto stray = applications.getChildFile ("Stray");
    const auto installed = applications.getChildFile ("Quarvel/Product X/uninstall.app");
    // The copy's location is not Quarvel/<folder name>, so its script must refuse; both the Stray
    // folder and the installed product's version file must survive.
    ASSERT_TRUE (installed.copyDirectoryTo (stray.getChildFile ("uninstall.app")));

    EXPECT_NE (
        ProcessRunner::runScript (SystemHelpers::uninstallerScript (stray), SystemHelpers::silentModeArguments()), 0);
    EXPECT_TRUE (stray.isDirectory());
    EXPECT_TRUE (versionFile (demoDetails()).existsAsFile());
}

TEST_F (InstallerImageTest, DetailsWithNamesThatAreNotPlainAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void (InstallerImage::Details&)> change;
    };

    // Each case changes one field of the valid demo details, so the refusal comes from that field
    // alone.
    const std::vector<Case> cases {
        { "product code with a slash", [] (auto& s) { s.productCode = "../x"; } },
        { "empty product code", [] (auto& s) { s.productCode = ""; } },
        { "folder name ..", [] (auto& s) { s.folderName = ".."; } },
        { "folder name with a slash", [] (auto& s) { s.folderName = "a/b"; } },
        { "folder name with a backslash", [] (auto& s) { s.folderName = "a\\b"; } },
        { "folder name with a line break", [] (auto& s) { s.folderName = "a\nb"; } },
        { "absolute image name", [] (auto& s) { s.imageFileName = "/tmp/x.dmg"; } },
        { "image name .", [] (auto& s) { s.imageFileName = "."; } },
        { "volume name with a slash", [] (auto& s) { s.volumeName = "a/b"; } },
        { "volume name too long", [] (auto& s) { s.volumeName = juce::String::repeatedString ("v", 33); } },
        { "version with a line break", [] (auto& s) { s.version = "1.0\n2"; } },
        { "empty version", [] (auto& s) { s.version = ""; } },
        { "negative build", [] (auto& s) { s.build = -1; } },
        { "negative installer wait", [] (auto& s) { s.installDelayMs = -1; } },
        { "installer wait past the bound", [] (auto& s) { s.installDelayMs = InstallerImage::maxInstallDelayMs + 1; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto details = demoDetails();
        c.change (details);

        EXPECT_TRUE (InstallerImage::validate (details).failed());
        EXPECT_TRUE (InstallerImage::make (details, downloads).failed());
        // Refused details must leave no file in downloads: make writes nothing before its checks
        // pass. Downloads was wiped in SetUp.
        EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (InstallerImageTest, ShellQuotingMakesOneLiteralWord)
{
    // The quote is closed, escaped and reopened: It's becomes 'It'\''s'. An empty value becomes ''
    // so it stays one argument.
    EXPECT_EQ (InstallerImage::shellQuoted ("It's"), "'It'\\''s'");
    EXPECT_EQ (InstallerImage::shellQuoted (""), "''");

    // A value that looks like another placeholder is not filled in again.
    auto details = demoDetails();
    // A value that reads like a placeholder must be inserted literally; filling the script must
    // not scan inserted values for placeholders again.
    details.productCode = "@FOLDER_NAME@";
    const auto script = InstallerImage::scriptFor (details, "install");
    EXPECT_TRUE (script.contains ("product_code='@FOLDER_NAME@'\n"));
    EXPECT_TRUE (script.contains ("folder_name='Product X'\n"));
    EXPECT_TRUE (script.contains ("role='install'\n"));
}
