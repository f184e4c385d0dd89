/*
 * Tests the Settings service, which loads a paths file, an application settings file and a common
 * settings file from the local store, fills in defaults and writes the files back. Each test
 * starts from a wiped store, writes any input files with writeFile, builds Settings with a shared
 * UndoManager, and compares trees with files through xmlOf and treeInFile. Path edits go through
 * the separate pathsUndoManager and set criticalActionsPending; RecordingListener logs the
 * notifications that applyPendingChanges, undoPendingChanges and setDefaults send. Parameterised
 * suites cover unusable files, many attributes and rollback starting points. Two tests fork a
 * child that drops root privileges so it can meet unwritable or unreadable files.
 */
#include "services/LocalStoreFilePaths.h"
#include "services/SafeXml.h"
#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"
#include "ground/platform/SpecialFolders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace Props = VEXO_SettingsProperties;
namespace Store = LocalStoreFilePaths;

// One expected child of the default paths tree; isPlugInFormat decides whether an install property
// is expected besides value.
struct PathsChild
{
    juce::Identifier type;
    juce::String value;
    bool isPlugInFormat;
};

// Expected default children, in the order expectDefaultPathsTree compares them by index. The first
// two values come from SpecialFolders, so they follow the machine running the test. The plug-in
// format folders are fixed.
std::vector<PathsChild> defaultPathsChildren()
{
    return { { Props::resourcesPath, SpecialFolders::sharedDocuments().getFullPathName(), false },
             { Props::applicationPath, SpecialFolders::globalApplications().getFullPathName(), false },
             { Props::audioUnitPath, "/Library/Audio/Plug-Ins/Components", true },
             { Props::vst2Path, "/Library/Audio/Plug-Ins/VST", true },
             { Props::vst3Path, "/Library/Audio/Plug-Ins/VST3", true },
             { Props::aaxPath, "/Library/Application Support/Avid/Audio/Plug-Ins", true } };
}

void writeFile (const juce::File& file, const juce::String& text)
{
    // Creates the parent folder first, so a file can be written into a store folder that does not
    // exist yet.
    file.getParentDirectory().createDirectory();
    // An ASSERT in a void helper returns only from the helper. The calling test goes on, but it
    // still records the fatal failure.
    ASSERT_TRUE (file.replaceWithText (text));
}

// Serialises a tree so that two trees compare by their whole content, property order included. An
// invalid tree has no XML and gives an empty string.
juce::String xmlOf (const juce::ValueTree& tree)
{
    const auto xml = tree.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

// A missing or unparsable file gives an invalid tree, which xmlOf turns into an empty string, so a
// comparison with a valid tree then fails.
juce::ValueTree treeInFile (const juce::File& file)
{
    const auto xml = juce::XmlDocument::parse (file);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Checks the whole tree against the defaults. It compares the root type, the child count and, by
// index, each child's type and value. An install property must be present and true only on plug-in
// formats.
void expectDefaultPathsTree (const juce::ValueTree& tree)
{
    ASSERT_TRUE (tree.hasType (Props::root));
    const auto expected = defaultPathsChildren();
    ASSERT_EQ (tree.getNumChildren(), (int) expected.size());

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);
        // Names the expected child in any failure message from this iteration.
        SCOPED_TRACE (expected[(size_t) i].type.toString());
        EXPECT_EQ (child.getType(), expected[(size_t) i].type);
        EXPECT_EQ (child[Props::value].toString(), expected[(size_t) i].value);
        EXPECT_EQ (child.hasProperty (Props::install), expected[(size_t) i].isPlugInFormat);
        // Counts the properties exactly, so an extra one fails. For example, the AU child holds
        // value and install (2), while the Resources child holds only value (1).
        EXPECT_EQ (child.getNumProperties(), expected[(size_t) i].isPlugInFormat ? 2 : 1);

        if (expected[(size_t) i].isPlugInFormat)
        {
            EXPECT_TRUE ((bool) child[Props::install]);
        }
    }
}

// Reads properties by index, so the check also covers the order in which they are written to the
// file. A default application settings tree has no children.
void expectDefaultApplicationSettings (const juce::ValueTree& tree)
{
    ASSERT_TRUE (tree.hasType (Props::settings));
    ASSERT_EQ (tree.getNumProperties(), 4);
    EXPECT_EQ (tree.getPropertyName (0), Props::darkMode);
    EXPECT_EQ (tree.getPropertyName (1), Props::outlineFocus);
    EXPECT_EQ (tree.getPropertyName (2), Props::showWelcomePage);
    EXPECT_EQ (tree.getPropertyName (3), Props::excludeFreeProductsFromInstallAll);
    EXPECT_FALSE ((bool) tree[Props::darkMode]);
    EXPECT_FALSE ((bool) tree[Props::outlineFocus]);
    EXPECT_TRUE ((bool) tree[Props::showWelcomePage]);
    EXPECT_TRUE ((bool) tree[Props::excludeFreeProductsFromInstallAll]);
    EXPECT_EQ (tree.getNumChildren(), 0);
}

// The common settings defaults hold a single property. This check does not look at their children.
void expectDefaultCommonSettings (const juce::ValueTree& tree)
{
    ASSERT_TRUE (tree.hasType (Props::settings));
    ASSERT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ (tree.getPropertyName (0), Props::openGLRender);
    EXPECT_FALSE ((bool) tree[Props::openGLRender]);
}

// Each file on disk parses to the same XML as its tree in memory, so the last save holds the
// current state.
void expectFilesHoldTheTrees (const Settings& settings)
{
    EXPECT_EQ (xmlOf (treeInFile (Store::qvConfigPath)), xmlOf (settings.pathsTree));
    EXPECT_EQ (xmlOf (treeInFile (Store::settingsPath)), xmlOf (settings.settingsTree));
    EXPECT_EQ (xmlOf (treeInFile (Store::commonSettingsPath)), xmlOf (settings.commonSettingsTree));
}

// getChildWithName returns an invalid tree for a missing child, and that tree has no properties.
// So a missing child makes the tree incomplete, just like a child without a value.
bool isComplete (const juce::ValueTree& paths)
{
    for (const auto& child : defaultPathsChildren())
        if (! paths.getChildWithName (child.type).hasProperty (Props::value))
            return false;

    return true;
}

/** Changes a path or a format the way the main menu's bound controls do. */
void editPath (Settings& settings, const juce::Identifier& child, const juce::Identifier& property,
               const juce::var& value)
{
    // Passing pathsUndoManager makes the change an undoable step in the paths history, not in the
    // shared undo manager.
    settings.pathsTree.getChildWithName (child)
        .getPropertyAsValue (property, settings.pathsUndoManager.get())
        .setValue (value);
}

/** Writes every call into a log shared by several listeners, so their order shows. */
struct RecordingListener final : Settings::Listener
{
    // The log is held by reference, so it must outlive the listener; several listeners share one
    // log to show their order.
    RecordingListener (juce::String nameToUse, juce::StringArray& logToUse)
        : name (nameToUse),
          log (logToUse)
    {
    }

    void criticalActionRecorded() override { log.add (name + ":recorded"); }

    // Logs first, then runs the hook, so the hook sees the state at the moment this listener is
    // told.
    void criticalActionsRestored() override
    {
        log.add (name + ":restored");

        if (onRestored)
            onRestored();
    }

    juce::String name;
    juce::StringArray& log;
    // Optional hook. Tests use it to check the state while the restore notification is being sent.
    std::function<void()> onRestored;
};

// The header JUCE writes before the root: the declaration, a blank line, and CR LF line ends.
// Whole file texts are compared against it.
const juce::String xmlDeclaration { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n" };
} // namespace

//==============================================================================
class SettingsTest : public ::testing::Test
{
protected:
    // Each test then starts with no files unless it writes them itself.
    void SetUp() override { TestSupport::wipeLocalStore(); }

    // Shared with every Settings under test. Application and common settings edits are expected
    // here, while path edits go to the Settings' own pathsUndoManager.
    juce::UndoManager undoManager;
};

// With no files at all, the test expects both folders, default trees, written files, no pending
// action and no paths history. The shared undo manager still holds the steps that set the
// defaults.
TEST_F (SettingsTest, FirstStartCreatesTheFoldersAndTheThreeFilesWithTheDefaults)
{
    Settings settings (&undoManager);

    EXPECT_TRUE (Store::userVEXODataDirectory.isDirectory());
    EXPECT_TRUE (Store::sharedVEXODataDirectory.isDirectory());
    expectDefaultPathsTree (settings.pathsTree);
    expectDefaultApplicationSettings (settings.settingsTree);
    expectDefaultCommonSettings (settings.commonSettingsTree);
    EXPECT_FALSE (settings.criticalActionsPending);
    EXPECT_FALSE (settings.pathsUndoManager->canUndo());
    EXPECT_TRUE (undoManager.canUndo()) << "the settings defaults go through the shared undo manager";
    EXPECT_EQ (settings.getApplicationPath(), SpecialFolders::globalApplications().getFullPathName());

    // JUCE's default text format: declaration, lines wrapped at 60 characters, CR LF.
    EXPECT_EQ (TestSupport::readFile (Store::settingsPath),
               xmlDeclaration + "<Settings darkMode=\"0\" outlineFocus=\"0\" showWelcomePage=\"1\" "
                                "excludeFreeProductsFromInstallAll=\"1\"/>\r\n");
    EXPECT_EQ (TestSupport::readFile (Store::commonSettingsPath),
               xmlDeclaration + "<Settings openGLRender=\"0\"/>\r\n");

    // The paths file is checked only at its ends and line ends, since its values depend on the
    // machine's folders.
    const auto pathsText = TestSupport::readFile (Store::qvConfigPath);
    EXPECT_TRUE (pathsText.startsWith (xmlDeclaration + "<QuarvelSoftwareCenter>\r\n"));
    EXPECT_TRUE (pathsText.endsWith ("</QuarvelSoftwareCenter>\r\n"));
    // Once every CR LF pair is removed, any CR or LF left over would be a lone line break. Finding
    // none shows that every line ends with CR LF.
    EXPECT_EQ (pathsText.replace ("\r\n", {}).indexOfAnyOf ("\r\n"), -1) << "every line ends with CR LF";
    expectFilesHoldTheTrees (settings);
}

// Existing files are taken as they are, with unknown attributes, unknown children and child order
// kept. Nothing is recorded in either undo history, and the extras are written back.
TEST_F (SettingsTest, LoadedFilesAreUsedAsTheyAreAndWrittenBackWithWhatTheSystemDoesNotKnow)
{
    const juce::String paths { "<QuarvelSoftwareCenter origin=\"installer\">"
                               "<Application_path value=\"/apps\"/>"
                               "<Resources_path value=\"/res\"/>"
                               "<AU_path value=\"/au\" install=\"0\"/>"
                               "<VST_path value=\"/vst\" install=\"1\"/>"
                               "<VST3_path value=\"/vst3\" install=\"0\"/>"
                               "<AAX_path value=\"/aax\" install=\"1\"><Note text=\"kept\"/></AAX_path>"
                               "</QuarvelSoftwareCenter>" };
    writeFile (Store::qvConfigPath, paths);
    writeFile (Store::settingsPath, "<Settings darkMode=\"1\" outlineFocus=\"1\" showWelcomePage=\"0\" "
                                    "excludeFreeProductsFromInstallAll=\"0\" zoom=\"2\"/>");
    writeFile (Store::commonSettingsPath, "<Settings openGLRender=\"1\"><Extra/></Settings>");

    Settings settings (&undoManager);

    EXPECT_EQ (xmlOf (settings.pathsTree), xmlOf (treeInFile (Store::qvConfigPath)));
    // An attribute the system does not know survives loading.
    EXPECT_EQ (settings.pathsTree[juce::Identifier ("origin")].toString(), "installer");
    // Application_path stays first as in the file, although the default order puts Resources_path
    // first.
    EXPECT_EQ (settings.pathsTree.getChild (0).getType(), Props::applicationPath);
    EXPECT_EQ (settings.pathsTree.getChildWithName (Props::aaxPath).getNumChildren(), 1);
    EXPECT_EQ (settings.getApplicationPath(), "/apps");
    EXPECT_TRUE ((bool) settings.settingsTree[Props::darkMode]);
    EXPECT_FALSE ((bool) settings.settingsTree[Props::showWelcomePage]);
    EXPECT_EQ (settings.settingsTree[juce::Identifier ("zoom")].toString(), "2");
    EXPECT_TRUE ((bool) settings.commonSettingsTree[Props::openGLRender]);
    EXPECT_EQ (settings.commonSettingsTree.getNumChildren(), 1);
    EXPECT_FALSE (settings.criticalActionsPending);
    EXPECT_FALSE (settings.pathsUndoManager->canUndo());
    // Every child and property the system needs is present, so nothing is completed and no step is
    // recorded.
    EXPECT_FALSE (undoManager.canUndo());
    expectFilesHoldTheTrees (settings);
}

//==============================================================================
namespace
{
/** The known attributes, then unknown ones up to `count`, one in ten a namespace declaration:
    what a newer version or a user may have added. */
juce::String attributesUpTo (int count, const juce::String& known, int knownCount)
{
    // Appends unknown attributes numbered from knownCount up to count - 1, so the element ends
    // with count attributes. For count 12 and knownCount 4, it adds i = 4 to 11, and only i = 10
    // becomes xmlns:n10="urn:n10". knownCount must match the number of attributes in known.
    auto attributes = known;

    for (int i = knownCount; i < count; ++i)
        attributes << (i % 10 == 0 ? " xmlns:n" + juce::String (i) + "=\"urn:n" + juce::String (i) + "\""
                                   : " future" + juce::String (i) + "=\"v" + juce::String (i) + "\"");

    return attributes;
}

/** Every property and child of `original` is in `written`, with the same values, recursively. */
void expectHolds (const juce::ValueTree& written, const juce::ValueTree& original)
{
    // A one-way check: written may hold more than original. Properties are compared as text, and
    // children are matched by type. getChildWithName takes the first child of a type, so repeated
    // types would all be compared with the same one.
    ASSERT_TRUE (written.hasType (original.getType()));

    for (int i = 0; i < original.getNumProperties(); ++i)
    {
        const auto name = original.getPropertyName (i);
        EXPECT_EQ (written[name].toString(), original[name].toString()) << name.toString();
    }

    for (const auto& child : original)
    {
        SCOPED_TRACE (child.getType().toString());
        expectHolds (written.getChildWithName (child.getType()), child);
    }
}

// Same as treeInFile, but parses text held in memory.
juce::ValueTree treeOfText (const juce::String& text)
{
    const auto xml = juce::XmlDocument::parse (text);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}
} // namespace

// The parameter is the total number of attributes on each element that receives unknown ones.
class SettingsManyAttributesTest : public SettingsTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (SettingsManyAttributesTest, AreReadKeptAndWrittenBackWithTheUnknownChildren)
{
    const auto count = GetParam();
    // Four known attributes, then unknown ones, then a nested unknown child that must survive the
    // round trip.
    const auto settingsText = "<Settings" +
                              attributesUpTo (count,
                                              " darkMode=\"1\" outlineFocus=\"1\" showWelcomePage=\"0\" "
                                              "excludeFreeProductsFromInstallAll=\"0\"",
                                              4) +
                              "><Window layout=\"wide\"><Pane size=\"3\"/></Window></Settings>";
    const auto commonText =
        "<Settings" + attributesUpTo (count, " openGLRender=\"1\"", 1) + "><Extra kind=\"later\"/></Settings>";
    // The root gets only unknown attributes (knownCount 0), so its i = 0 is a namespace
    // declaration. Application_path has value followed by unknown attributes.
    const auto pathsText = "<QuarvelSoftwareCenter" + attributesUpTo (count, {}, 0) + "><Application_path" +
                           attributesUpTo (count, " value=\"/apps\"", 1) +
                           "/><VST3_path value=\"/vst3\" install=\"0\"><Note text=\"kept\"/></VST3_path>"
                           "</QuarvelSoftwareCenter>";
    writeFile (Store::settingsPath, settingsText);
    writeFile (Store::commonSettingsPath, commonText);
    writeFile (Store::qvConfigPath, pathsText);

    {
        Settings settings (&undoManager);

        EXPECT_TRUE (settings.keptUnreadableFiles.isEmpty());
        EXPECT_TRUE (settings.darkMode());
        EXPECT_TRUE (settings.outlineFocus());
        EXPECT_FALSE (settings.showWelcomePage());
        EXPECT_FALSE (settings.excludeFreeProductsFromInstallAll());
        EXPECT_TRUE (settings.openGLRender());
        EXPECT_EQ (settings.getApplicationPath(), "/apps");
        EXPECT_FALSE ((bool) settings.installValue (Props::vst3Path).getValue());
        // The count matches exactly, so every attribute became a property, namespace declarations
        // included, and nothing was added or dropped.
        EXPECT_EQ (settings.settingsTree.getNumProperties(), count);
        EXPECT_EQ (settings.pathsTree.getChildWithName (Props::applicationPath).getNumProperties(), count);

        // Written back at the start, and again with a change of the user's.
        settings.setShowWelcomePage (true);
        // Writes the change. Leaving the block destroys this Settings before the files are read
        // back.
        settings.save();
    }

    auto expectedSettings = treeOfText (settingsText);
    // The expected tree is the input with the one user change applied.
    expectedSettings.setProperty (Props::showWelcomePage, true, nullptr);
    expectHolds (treeInFile (Store::settingsPath), expectedSettings);
    expectHolds (treeInFile (Store::commonSettingsPath), treeOfText (commonText));
    expectHolds (treeInFile (Store::qvConfigPath), treeOfText (pathsText));

    // And read again as they were written, nothing moved aside.
    Settings again (&undoManager);
    // The written files read back as usable, so no .unreadable copy is made on the second load.
    EXPECT_TRUE (again.keptUnreadableFiles.isEmpty());
    EXPECT_TRUE (again.showWelcomePage());
    expectHolds (again.settingsTree, expectedSettings);
}

// 9, 50 and 500 attributes per element. With knownCount 4, the value 9 adds i = 4 to 8, which
// holds no namespace declaration. 50 and 500 add one at every multiple of ten.
INSTANTIATE_TEST_SUITE_P (OnOneElement, SettingsManyAttributesTest, ::testing::Values (9, 50, 500));

//==============================================================================
struct UnusableFilesCase
{
    // Becomes the suffix of the test name through the instantiation's name generator.
    const char* name;
    const char* pathsFile;    // nullptr: no file
    const char* settingsFile; // used for both settings files; nullptr: no file
};

namespace
{
// Concatenates times copies of text; zero or fewer gives an empty string.
std::string repeated (const std::string& text, int times)
{
    std::string all;

    for (int i = 0; i < times; ++i)
        all += text;

    return all;
}

// Nesting deep enough to overflow a recursive reader's stack, behind markup that a reader of
// its own could take for the end of the tag or for a quoted value.
const std::string deepBehindAComment = "<QuarvelSoftwareCenter <!--\"-->>" + repeated ("<a>", 30000);
// Each level's quoted value holds a '>', and no element is ever closed, 30000 levels deep.
const std::string deepBehindAQuotedValue = "<Settings darkMode=\"1\">" + repeated ("<a b=\">\">", 30000);

// Well-formed, and one byte longer than a settings file may be.
std::string pastTheSizeBound (const std::string& root)
{
    // The filler sits inside a comment, so the document stays well formed whatever its size.
    const auto start = "<" + root + "><!--", end = "--></" + root + ">";
    // Sizes the filler so the total is maxSettingsBytes + 1. With a bound of 1000 and root
    // Settings, start and end are 14 characters each, so the comment holds 1000 + 1 - 28 = 973
    // x's.
    return start + std::string ((size_t) SafeXml::maxSettingsBytes + 1 - start.size() - end.size(), 'x') + end;
}

// Built at static initialisation, so the c_str pointers stored in the case table below stay valid
// for the whole run.
const std::string pathsPastTheSizeBound = pastTheSizeBound ("QuarvelSoftwareCenter");
const std::string settingsPastTheSizeBound = pastTheSizeBound ("Settings");
} // namespace

class SettingsUnusableFilesTest : public SettingsTest, public ::testing::WithParamInterface<UnusableFilesCase>
{
protected:
    /** Writes the files the case has; its settings text goes into both settings files. */
    void writeFilesOfTheCase()
    {
        const auto& testCase = GetParam();

        // A null text leaves the file absent, since SetUp has wiped the store.
        if (testCase.pathsFile != nullptr)
            writeFile (Store::qvConfigPath, testCase.pathsFile);

        if (testCase.settingsFile != nullptr)
        {
            writeFile (Store::settingsPath, testCase.settingsFile);
            writeFile (Store::commonSettingsPath, testCase.settingsFile);
        }
    }
};

// Every unusable input, missing files included, must give default trees, no pending action and
// files rewritten with those defaults.
TEST_P (SettingsUnusableFilesTest, AreReplacedByTheDefaults)
{
    writeFilesOfTheCase();

    Settings settings (&undoManager);

    expectDefaultPathsTree (settings.pathsTree);
    expectDefaultApplicationSettings (settings.settingsTree);
    expectDefaultCommonSettings (settings.commonSettingsTree);
    EXPECT_FALSE (settings.criticalActionsPending);
    EXPECT_FALSE (settings.pathsUndoManager->canUndo());
    expectFilesHoldTheTrees (settings);
}

TEST_P (SettingsUnusableFilesTest, AreKeptBesideUnderAnUnreadableNameBeforeTheDefaultsReplaceThem)
{
    const auto& testCase = GetParam();
    // The copy's name appends .unreadable to the whole file name, as in Settings.xml.unreadable.
    const auto keptOf = [] (const juce::File& file)
    { return file.getSiblingFile (file.getFileName() + ".unreadable"); };

    writeFilesOfTheCase();

    Settings settings (&undoManager);

    // In the order the files are read: paths, common settings, application settings.
    const std::pair<juce::File, const char*> files[] = { { Store::qvConfigPath, testCase.pathsFile },
                                                         { Store::commonSettingsPath, testCase.settingsFile },
                                                         { Store::settingsPath, testCase.settingsFile } };
    juce::Array<juce::File> expectedKept;

    for (const auto& [file, text] : files)
    {
        SCOPED_TRACE (file.getFileName());
        // A copy exists exactly when the case wrote a file. A missing file leaves no copy, while
        // an empty file is kept.
        EXPECT_EQ (keptOf (file).existsAsFile(), text != nullptr);

        if (text != nullptr)
        {
            // The copy must hold the original bytes, even for text that does not parse.
            EXPECT_EQ (TestSupport::readFile (keptOf (file)), juce::String (text)) << "kept byte for byte";
            expectedKept.add (keptOf (file));
        }
    }

    // The list must match the reading order, not just hold the same files.
    EXPECT_EQ (settings.keptUnreadableFiles, expectedKept);
    expectFilesHoldTheTrees (settings);
}

// Covers missing, empty, broken and non-XML files, a root in another case or with another name, a
// declared document type, nesting too deep and a file one byte too large. Both settings files get
// the same text, so it carries a property of each.
INSTANTIATE_TEST_SUITE_P (
    Cases, SettingsUnusableFilesTest,
    ::testing::Values (
        UnusableFilesCase { "Missing", nullptr, nullptr }, UnusableFilesCase { "Empty", "", "" },
        UnusableFilesCase { "NotWellFormed", "<QuarvelSoftwareCenter><Application_path value=\"/apps\"/>",
                            "<Settings darkMode=\"1\" openGLRender=\"1\"><Extra>" },
        UnusableFilesCase { "UnmatchedQuotes",
                            "<QuarvelSoftwareCenter><Application_path value=\"/apps/></QuarvelSoftwareCenter>",
                            "<Settings darkMode=\"1 openGLRender=\"1\"/>" },
        UnusableFilesCase { "RootInAnotherCase",
                            "<quarvelSoftwareCenter><Application_path value=\"/apps\"/></quarvelSoftwareCenter>",
                            "<settings darkMode=\"1\" openGLRender=\"1\"/>" },
        UnusableFilesCase { "AnotherRoot", "<Settings><Application_path value=\"/apps\"/></Settings>",
                            "<QuarvelSoftwareCenter darkMode=\"1\" openGLRender=\"1\"/>" },
        UnusableFilesCase { "NotXml", "Application_path=/apps", "darkMode=1" },
        UnusableFilesCase { "DocumentTypeDeclared",
                            "<!DOCTYPE QuarvelSoftwareCenter [<!ENTITY p \"/apps\">]>"
                            "<QuarvelSoftwareCenter><Application_path value=\"&p;\"/></QuarvelSoftwareCenter>",
                            "<!DOCTYPE Settings><Settings darkMode=\"1\" openGLRender=\"1\"/>" },
        UnusableFilesCase { "NestedTooDeep", deepBehindAComment.c_str(), deepBehindAQuotedValue.c_str() },
        UnusableFilesCase { "PastTheSizeBound", pathsPastTheSizeBound.c_str(), settingsPastTheSizeBound.c_str() }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (SettingsTest, OneCopyOfAnUnreadableFileIsKeptTheLatestAndAReadableFileLeavesNone)
{
    // The one name under which an unreadable application settings file is kept.
    const auto kept = Store::settingsPath.getSiblingFile ("Settings.xml.unreadable");

    // An unterminated attribute value, so this file cannot be read.
    writeFile (Store::settingsPath, "<Settings darkMode=\"1");
    {
        Settings first (&undoManager);
    }
    // A second unreadable text, which must replace the first copy rather than add a new one.
    writeFile (Store::settingsPath, "<Settings darkMode=\"1\" outlineFocus=\"1");
    {
        Settings second (&undoManager);
    }

    EXPECT_EQ (TestSupport::readFile (kept), "<Settings darkMode=\"1\" outlineFocus=\"1");
    // The trailing * also matches names that continue after .unreadable, so copies stored under
    // longer names would be counted too.
    EXPECT_EQ (kept.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable*").size(), 1);

    // The defaults written in its place read well: nothing more is kept, the copy stays.
    Settings third (&undoManager);
    // The defaults written at the second start read well, so nothing is kept this time.
    EXPECT_TRUE (third.keptUnreadableFiles.isEmpty());
    EXPECT_EQ (TestSupport::readFile (kept), "<Settings darkMode=\"1\" outlineFocus=\"1");
}

//==============================================================================
TEST_F (SettingsTest, PathsChildWithoutValueIsCompletedAndOneWithoutInstallKeepsLackingIt)
{
    // VST_path lacks a value, VST3_path lacks install, and three default children are missing.
    writeFile (Store::qvConfigPath, "<QuarvelSoftwareCenter>"
                                    "<VST_path install=\"0\"/>"
                                    "<Application_path value=\"/apps\"/>"
                                    "<VST3_path value=\"/vst3\"/>"
                                    "</QuarvelSoftwareCenter>");

    Settings settings (&undoManager);
    const auto& paths = settings.pathsTree;

    ASSERT_EQ (paths.getNumChildren(), 6);
    // Children in the file keep their order, and missing ones are appended in default order:
    // Resources, AU, then AAX.
    const juce::Identifier expectedOrder[] { Props::vst2Path,      Props::applicationPath, Props::vst3Path,
                                             Props::resourcesPath, Props::audioUnitPath,   Props::aaxPath };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (paths.getChild (i).getType(), expectedOrder[i]) << "child " << i;

    const auto vst = paths.getChildWithName (Props::vst2Path);
    // This child had no value, so it is expected back with the default value and the default
    // install true. The file's install="0" does not survive.
    EXPECT_EQ (vst[Props::value].toString(), "/Library/Audio/Plug-Ins/VST");
    EXPECT_TRUE ((bool) vst[Props::install]);

    const auto vst3 = paths.getChildWithName (Props::vst3Path);
    EXPECT_EQ (vst3[Props::value].toString(), "/vst3");
    // VST3 had a value, so it is left without install, and the missing property converts to false.
    EXPECT_FALSE (vst3.hasProperty (Props::install));
    EXPECT_FALSE ((bool) vst3[Props::install]);

    EXPECT_EQ (settings.getApplicationPath(), "/apps");
    EXPECT_EQ (paths.getChildWithName (Props::resourcesPath)[Props::value].toString(),
               SpecialFolders::sharedDocuments().getFullPathName());
    // Completing the tree is neither a pending change nor an undo step.
    EXPECT_FALSE (settings.criticalActionsPending);
    EXPECT_FALSE (settings.pathsUndoManager->canUndo());
    expectFilesHoldTheTrees (settings);
}

// The application settings file is not completed: missing properties stay missing and read false.
TEST_F (SettingsTest, ApplicationSettingsFileWithoutShowWelcomePageIsNotCompleted)
{
    writeFile (Store::settingsPath, "<Settings darkMode=\"1\"/>");

    Settings settings (&undoManager);

    EXPECT_FALSE (settings.settingsTree.hasProperty (Props::showWelcomePage));
    EXPECT_FALSE ((bool) settings.settingsTree[Props::showWelcomePage]);
    EXPECT_EQ (settings.settingsTree.getNumProperties(), 1);
    EXPECT_EQ (xmlOf (treeInFile (Store::settingsPath)), xmlOf (settings.settingsTree));
}

//==============================================================================
TEST_F (SettingsTest, SetDefaultsRecordsOneStepPerChangedPropertyAndNothingWhenAllAreDefault)
{
    Settings settings (&undoManager);
    juce::StringArray log;
    RecordingListener listener ("menu", log);
    settings.listeners.add (&listener);

    // Every path is already at its default, so there are no notifications and no steps.
    settings.setDefaults();

    EXPECT_TRUE (log.isEmpty());
    EXPECT_FALSE (settings.pathsUndoManager->canUndo());
    EXPECT_FALSE (settings.criticalActionsPending);

    // Three edits, each an undo step in the paths history.
    editPath (settings, Props::vst3Path, Props::install, false);
    editPath (settings, Props::audioUnitPath, Props::value, "/elsewhere");
    editPath (settings, Props::applicationPath, Props::value, "/my apps");
    EXPECT_EQ (settings.getApplicationPath(), "/my apps");
    log.clear();

    // Resets only the three changed properties, one step and one notification each. The earlier
    // notifications were cleared from the log.
    settings.setDefaults();

    EXPECT_EQ (log, juce::StringArray ({ "menu:recorded", "menu:recorded", "menu:recorded" }));
    const auto steps = settings.pathsUndoManager->getUndoDescriptions();
    EXPECT_EQ (steps.size(), 6) << "three edits, then three resets";
    // Every step in the paths history carries the description "paths".
    EXPECT_EQ (steps.joinIntoString (","), "paths,paths,paths,paths,paths,paths");
    EXPECT_TRUE (settings.criticalActionsPending);
    expectDefaultPathsTree (settings.pathsTree);
    EXPECT_EQ (settings.getApplicationPath(), SpecialFolders::globalApplications().getFullPathName());

    // The listener is destroyed before the Settings, so it is removed to leave no dangling pointer
    // in the list.
    settings.listeners.remove (&listener);
}

//==============================================================================
struct StartCase
{
    const char* name;
    // The paths file written before the Settings is built; it is null when no file is written.
    const char* pathsFile; // nullptr: a clean account
};

class SettingsRollbackTest : public SettingsTest, public ::testing::WithParamInterface<StartCase>
{
protected:
    void SetUp() override
    {
        // The base wipe runs first; otherwise it would delete the file written next.
        SettingsTest::SetUp();

        if (GetParam().pathsFile != nullptr)
            writeFile (Store::qvConfigPath, GetParam().pathsFile);
    }
};

TEST_P (SettingsRollbackTest, UndoingPendingChangesRestoresTheTreeOfTheStartStepByStep)
{
    Settings settings (&undoManager);
    const auto treeAtStart = xmlOf (settings.pathsTree);
    const auto applicationPathAtStart = settings.getApplicationPath();

    juce::StringArray log;
    // Two listeners show the order of notifications; the one added later is logged first.
    RecordingListener first ("first", log), second ("second", log);
    settings.listeners.add (&first);
    settings.listeners.add (&second);

    editPath (settings, Props::applicationPath, Props::value, "/somewhere else");
    editPath (settings, Props::aaxPath, Props::install, false);

    EXPECT_EQ (settings.pathsUndoManager->getUndoDescriptions(), juce::StringArray ({ "paths", "paths" }));
    EXPECT_TRUE (settings.criticalActionsPending);
    // Each edit notifies both listeners once, so two edits give four entries.
    EXPECT_EQ (log, juce::StringArray ({ "second:recorded", "first:recorded", "second:recorded", "first:recorded" }));
    log.clear();

    // At each step the file is saved and the flag cleared before the listeners hear of it.
    juce::StringArray problems;
    // The hook sits on second because it is told first. It checks that the save and the cleared
    // flag already happened before any listener hears of the restore.
    second.onRestored = [&]
    {
        if (settings.criticalActionsPending)
            problems.add ("flag still set");

        if (xmlOf (treeInFile (Store::qvConfigPath)) != xmlOf (settings.pathsTree))
            problems.add ("file not saved");
    };

    // Undoes step by step. Each undo is itself recorded, then announced as restored, so two steps
    // give eight entries.
    settings.undoPendingChanges();

    EXPECT_EQ (log, juce::StringArray ({ "second:recorded", "first:recorded", "second:restored", "first:restored",
                                         "second:recorded", "first:recorded", "second:restored", "first:restored" }));
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString (", ");
    // The tree matches the start even for ChildrenWithoutValue, where the start tree was completed
    // at construction. isComplete confirms that no value was lost.
    EXPECT_EQ (xmlOf (settings.pathsTree), treeAtStart);
    EXPECT_TRUE (isComplete (settings.pathsTree));
    EXPECT_FALSE (settings.pathsUndoManager->canUndo());
    EXPECT_FALSE (settings.criticalActionsPending);
    EXPECT_EQ (settings.getApplicationPath(), applicationPathAtStart);
    expectFilesHoldTheTrees (settings);

    // Nothing left: another rollback does nothing, and the next edit is a step of its own.
    log.clear();
    // With no history left there is nothing to undo and no notification.
    settings.undoPendingChanges();
    EXPECT_TRUE (log.isEmpty());

    editPath (settings, Props::vst2Path, Props::value, "/another vst");
    // The history was emptied by the rollback, so the new edit is its only step.
    EXPECT_EQ (settings.pathsUndoManager->getUndoDescriptions(), juce::StringArray ({ "paths" }));

    settings.listeners.remove (&second);
    settings.listeners.remove (&first);
}

// Starts from no file, from a file whose children lack values and are completed at load, and from
// a complete file.
INSTANTIATE_TEST_SUITE_P (
    Starts, SettingsRollbackTest,
    ::testing::Values (StartCase { "CleanAccount", nullptr },
                       StartCase { "ChildrenWithoutValue",
                                   "<QuarvelSoftwareCenter><Application_path/><AAX_path install=\"0\"/>"
                                   "</QuarvelSoftwareCenter>" },
                       StartCase { "CompleteFile",
                                   "<QuarvelSoftwareCenter>"
                                   "<Resources_path value=\"/res\"/><Application_path value=\"/apps\"/>"
                                   "<AU_path value=\"/au\" install=\"1\"/><VST_path value=\"/vst\" install=\"0\"/>"
                                   "<VST3_path value=\"/vst3\" install=\"1\"/><AAX_path value=\"/aax\" install=\"1\"/>"
                                   "</QuarvelSoftwareCenter>" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (SettingsTest, ApplyingPendingChangesKeepsThemClearsTheHistoryAndTellsTheListeners)
{
    Settings settings (&undoManager);
    juce::StringArray log;
    RecordingListener first ("first", log), second ("second", log);
    settings.listeners.add (&first);
    settings.listeners.add (&second);

    editPath (settings, Props::applicationPath, Props::value, "/chosen");
    editPath (settings, Props::vst2Path, Props::install, false);
    log.clear();

    juce::StringArray problems;
    // The hook checks that the flag is cleared, the history emptied and the file saved before the
    // listeners are told.
    second.onRestored = [&]
    {
        if (settings.criticalActionsPending)
            problems.add ("flag still set");

        if (settings.pathsUndoManager->canUndo())
            problems.add ("history kept");

        if (xmlOf (treeInFile (Store::qvConfigPath)) != xmlOf (settings.pathsTree))
            problems.add ("file not saved");
    };

    // Keeps the edits and sends only the restore notifications, with no recorded ones.
    settings.applyPendingChanges();

    EXPECT_EQ (log, juce::StringArray ({ "second:restored", "first:restored" }));
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString (", ");
    EXPECT_EQ (settings.getApplicationPath(), "/chosen");
    EXPECT_FALSE ((bool) settings.pathsTree.getChildWithName (Props::vst2Path)[Props::install]);
    EXPECT_EQ (treeInFile (Store::qvConfigPath).getChildWithName (Props::applicationPath)[Props::value].toString(),
               "/chosen");

    log.clear();
    // After applying there is no history, so the rollback changes nothing and sends no
    // notification.
    settings.undoPendingChanges();
    EXPECT_TRUE (log.isEmpty());
    EXPECT_EQ (settings.getApplicationPath(), "/chosen");

    settings.listeners.remove (&second);
    settings.listeners.remove (&first);
}

TEST_F (SettingsTest, DestructionNeitherSavesNorUndoes)
{
    {
        Settings settings (&undoManager);
        editPath (settings, Props::applicationPath, Props::value, "/unsaved");
        // Recorded in the shared undo manager. The test checks that destruction neither saves nor
        // undoes this change.
        settings.settingsTree.setProperty (Props::darkMode, true, &undoManager);
    }

    const auto defaultApplications = SpecialFolders::globalApplications().getFullPathName();
    // The file still holds the default written at construction, not the unsaved edit.
    EXPECT_EQ (treeInFile (Store::qvConfigPath).getChildWithName (Props::applicationPath)[Props::value].toString(),
               defaultApplications);
    EXPECT_FALSE ((bool) treeInFile (Store::settingsPath)[Props::darkMode]);
}

namespace
{
ino_t inodeOf (const juce::File& file)
{
    struct stat info
    {
    };
    // Returns 0 when stat fails, so a missing file compares as inode 0.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

TEST_F (SettingsTest, AFileIsWrittenOnlyWhenItsTextChanges)
{
    // The order is relied on below: index 0 is application settings, 1 common settings, 2 paths.
    const juce::File files[] { Store::settingsPath, Store::commonSettingsPath, Store::qvConfigPath };
    std::vector<ino_t> firstInodes;
    {
        // The first start writes all three files with the defaults.
        Settings first (&undoManager);
    }

    for (const auto& file : files)
        firstInodes.push_back (inodeOf (file));

    // The second start reads the same texts, so it must not write any file.
    Settings second (&undoManager);

    // A written file is replaced through a temporary one, so it comes back as a new inode.
    for (size_t i = 0; i < std::size (files); ++i)
        EXPECT_EQ (inodeOf (files[i]), firstInodes[i]) << files[i].getFileName() << " was written again unchanged";

    // Changed without an undo manager. Only the application settings file should get a new inode.
    second.settingsTree.setProperty (Props::darkMode, true, nullptr);
    second.save();

    EXPECT_NE (inodeOf (Store::settingsPath), firstInodes[0]);
    EXPECT_TRUE ((bool) treeInFile (Store::settingsPath)[Props::darkMode]);
    EXPECT_EQ (inodeOf (Store::commonSettingsPath), firstInodes[1]);
    EXPECT_EQ (inodeOf (Store::qvConfigPath), firstInodes[2]);
}

//==============================================================================
// File::hasWriteAccess is always true for root, so the unwritable shared folder is seen by a
// child process that has become an unprivileged user.
namespace
{
// The exit status the child uses when it cannot drop privileges; the parent turns it into a skip.
constexpr int cannotDropPrivileges = 77;
// Used as both user id and group id for the unprivileged user.
constexpr uid_t nobody = 65534;

juce::File trashFolder()
{
    // The per-user trash folder of the freedesktop layout; JUCE expands ~ to the home folder.
    return juce::File ("~/.local/share/Trash/files");
}

void giveSandboxToNobody()
{
    // The sandbox folder comes from an environment variable. An empty value fails the helper at
    // once.
    const auto sandboxName = juce::SystemStats::getEnvironmentVariable ("VEXO_TEST_SANDBOX", {});
    const std::filesystem::path sandbox (sandboxName.toStdString());
    ASSERT_FALSE (sandbox.empty());

    // lchown changes symbolic links themselves, not their targets. The sandbox and everything in
    // it go to that user, so only the entry the test then chmods is off limits.
    ASSERT_EQ (::lchown (sandbox.c_str(), nobody, nobody), 0);

    for (const auto& entry : std::filesystem::recursive_directory_iterator (sandbox))
        ASSERT_EQ (::lchown (entry.path().c_str(), nobody, nobody), 0) << entry.path();
}

// Runs only inside the death-test child. The child builds and destroys one Settings, then leaves
// with _Exit, which skips atexit handlers and static destructors.
[[noreturn]] void buildSettingsAsUnprivilegedUser()
{
    // Drops privileges only when running as root, clearing supplementary groups, then the group,
    // then the user; the user comes last because after setuid the process can no longer change its
    // group.
    if (::geteuid() == 0 && (::setgroups (0, nullptr) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0))
        std::_Exit (cannotDropPrivileges);

    juce::UndoManager undo;
    {
        Settings settings (&undo);
    }
    std::_Exit (0);
}

/** Sets the permissions of a file or folder of the sandbox, which an unprivileged user owns
    from then on, builds the settings in a child process that has become that user and
    expects it to end cleanly; skips the test where this process cannot drop its privileges.
    The caller returns when the test IsSkipped() or HasFatalFailure(). */
void buildSettingsInUnprivilegedChildWith (const juce::File& file, mode_t permissions)
{
    // Only root can change owners. A runner that is not root already owns the sandbox and stays
    // unprivileged in the child.
    if (::geteuid() == 0)
        giveSandboxToNobody();

    // Applied after the ownership change, so the permissions restrict the unprivileged user.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), permissions), 0);

    int childStatus = -1;
    // Accepts any status and keeps it, so EXPECT_EXIT itself never fails; the checks below judge
    // the status.
    const auto recordStatus = [&childStatus] (int status)
    {
        childStatus = status;
        return true;
    };
    // Runs the statement in a child process. The empty pattern matches any error output.
    EXPECT_EXIT (buildSettingsAsUnprivilegedUser(), recordStatus, "");

    // GTEST_SKIP here only leaves this helper, which is why callers check IsSkipped().
    if (WIFEXITED (childStatus) && WEXITSTATUS (childStatus) == cannotDropPrivileges)
        GTEST_SKIP() << "this process cannot become an unprivileged user (setuid refused)";

    // Any other outcome, such as a crash or a non-zero exit, fails the test.
    ASSERT_TRUE (WIFEXITED (childStatus) && WEXITSTATUS (childStatus) == 0) << "child status " << childStatus;
}
} // namespace

// The shared application folder is made read-only, and the unprivileged child must move it, with
// its content, into the trash.
TEST_F (SettingsTest, SharedMakerFolderThatTheUserCannotWriteGoesToTheTrashWithItsContent)
{
    const auto trash = trashFolder();
    // Emptied first, so a trashed folder found later comes from this run.
    trash.deleteRecursively();
    ASSERT_TRUE (trash.createDirectory());

    // Content that must move with the folder into the trash.
    const auto versionFile = Store::versionDirectoryPath.getChildFile ("P1_version.txt");
    writeFile (versionFile, "P1\n1.0.0-1");
    writeFile (Store::qvConfigPath,
               "<QuarvelSoftwareCenter><Application_path value=\"/old\"/></QuarvelSoftwareCenter>");

    buildSettingsInUnprivilegedChildWith (Store::sharedQVDataDirectory, 0555);

    if (IsSkipped() || HasFatalFailure())
        return;

    // Trashed under the manufacturer folder, with the store's folder layout kept inside.
    const auto trashed = trash.getChildFile (Store::manufacturer);
    EXPECT_TRUE (trashed.getChildFile (Store::application)
                     .getChildFile (Store::versionDirectoryName)
                     .getChildFile ("P1_version.txt")
                     .existsAsFile());
    EXPECT_FALSE (versionFile.exists());

    // The first save() has created the shared application folder anew, with the defaults.
    EXPECT_EQ (treeInFile (Store::qvConfigPath).getChildWithName (Props::applicationPath)[Props::value].toString(),
               SpecialFolders::globalApplications().getFullPathName());
    EXPECT_TRUE (Store::commonSettingsPath.existsAsFile());
}

// Mode 0 keeps the unprivileged child from reading the file. The test expects it kept beside the
// defaults, byte for byte.
TEST_F (SettingsTest, ASettingsFileTheUserCannotReadIsKeptBesideTheDefaults)
{
    const juce::String text { "<Settings darkMode=\"1\" outlineFocus=\"1\"/>" };
    writeFile (Store::settingsPath, text);

    buildSettingsInUnprivilegedChildWith (Store::settingsPath, 0);

    if (IsSkipped() || HasFatalFailure())
        return;

    EXPECT_EQ (TestSupport::readFile (Store::settingsPath.getSiblingFile ("Settings.xml.unreadable")), text);
    expectDefaultApplicationSettings (treeInFile (Store::settingsPath));
}

//==============================================================================
TEST_F (SettingsTest, TypedAccessorsReadAndWriteTheirOwnTreeAndKey)
{
    Settings settings (&undoManager);

    struct Row
    {
        const char* name;
        // A member pointer picks the tree the accessor must read, so one loop covers both trees.
        juce::ValueTree Settings::*tree;
        juce::Identifier key;
        std::function<bool (const Settings&)> read;
        // Returns the bound Value. Assigning to it writes the property in the tree.
        std::function<juce::Value (Settings&)> bind; // none for a setting no control binds
    };

    const Row rows[] {
        { "darkMode", &Settings::settingsTree, Props::darkMode, &Settings::darkMode, {} },
        { "outlineFocus", &Settings::settingsTree, Props::outlineFocus, &Settings::outlineFocus,
          &Settings::outlineFocusValue },
        { "showWelcomePage", &Settings::settingsTree, Props::showWelcomePage, &Settings::showWelcomePage, {} },
        { "excludeFreeProductsFromInstallAll", &Settings::settingsTree, Props::excludeFreeProductsFromInstallAll,
          &Settings::excludeFreeProductsFromInstallAll, &Settings::excludeFreeProductsFromInstallAllValue },
        { "openGLRender", &Settings::commonSettingsTree, Props::openGLRender, &Settings::openGLRender,
          &Settings::openGLRenderValue },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& tree = settings.*row.tree;
        // The other tree gets the same key with the opposite value, so an accessor reading the
        // wrong tree fails.
        auto& otherTree = row.tree == &Settings::settingsTree ? settings.commonSettingsTree : settings.settingsTree;

        tree.setProperty (row.key, true, nullptr);
        otherTree.setProperty (row.key, false, nullptr);
        EXPECT_TRUE (row.read (settings));

        tree.setProperty (row.key, false, nullptr);
        otherTree.setProperty (row.key, true, nullptr);
        EXPECT_FALSE (row.read (settings));

        // After removal the accessor must read false, not a stale value.
        tree.removeProperty (row.key, nullptr);
        EXPECT_FALSE (row.read (settings)) << "a missing property reads false";

        if (row.bind)
        {
            // Cleared first, so canUndo reflects only this assignment.
            undoManager.clearUndoHistory();
            row.bind (settings) = true;
            EXPECT_TRUE ((bool) tree[row.key]);
            EXPECT_TRUE (undoManager.canUndo()) << "through the settings' undo manager";
            // Application and common settings are not pending critical actions; only paths are.
            EXPECT_FALSE (settings.criticalActionsPending);
        }

        // Removes the stray key from the other tree before the next row.
        otherTree.removeProperty (row.key, nullptr);
    }

    undoManager.clearUndoHistory();
    // The setter goes through the shared undo manager, like the bound Values.
    settings.setShowWelcomePage (false);
    EXPECT_FALSE ((bool) settings.settingsTree[Props::showWelcomePage]);
    EXPECT_TRUE (undoManager.canUndo());
    EXPECT_FALSE (settings.criticalActionsPending);
}

TEST_F (SettingsTest, PathValuesArePendingChangesOfTheirChildAndAMissingChildIsAddedWithoutOne)
{
    Settings settings (&undoManager);
    undoManager.clearUndoHistory(); // the defaults went through it

    // Changes land in the paths history only, and they mark a pending action.
    settings.pathValue (Props::vst3Path) = "/somewhere/VST3";
    EXPECT_EQ (settings.pathsTree.getChildWithName (Props::vst3Path)[Props::value].toString(), "/somewhere/VST3");
    EXPECT_TRUE (settings.criticalActionsPending);
    EXPECT_TRUE (settings.pathsUndoManager->canUndo());
    EXPECT_FALSE (undoManager.canUndo()) << "not through the settings' undo manager";

    settings.installValue (Props::aaxPath) = false;
    EXPECT_FALSE ((bool) settings.pathsTree.getChildWithName (Props::aaxPath)[Props::install]);

    settings.setApplicationPath ("/chosen/Applications");
    EXPECT_EQ (settings.getApplicationPath(), "/chosen/Applications");

    // Applying clears the flag and the history, so the checks below start clean.
    settings.applyPendingChanges();
    // Removed directly with no undo manager, and the flag is reset by hand.
    settings.pathsTree.removeChild (settings.pathsTree.getChildWithName (Props::vst2Path), nullptr);
    settings.criticalActionsPending = false;

    // Asking for a missing child adds it without a value, so it reads as an empty string.
    EXPECT_EQ (settings.pathValue (Props::vst2Path).toString(), "");
    EXPECT_TRUE (settings.pathsTree.getChildWithName (Props::vst2Path).isValid());
    EXPECT_FALSE (settings.criticalActionsPending) << "adding the missing child is no pending change";
}

TEST_F (SettingsTest, ASettingsListenerHearsTheApplicationAndCommonSettingsButNotThePaths)
{
    Settings settings (&undoManager);

    // Records the names of changed properties in the order they arrive.
    struct Heard final : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            keys.add (property.toString());
        }

        juce::StringArray keys;
    } heard;

    settings.addSettingsListener (&heard);
    settings.outlineFocusValue() = true;
    settings.openGLRenderValue() = true;
    // Path changes live in another tree, so this listener does not hear them.
    settings.pathValue (Props::vst3Path) = "/somewhere/VST3";
    settings.removeSettingsListener (&heard);
    // Made after removal, so it must not be heard.
    settings.excludeFreeProductsFromInstallAllValue() = false;

    EXPECT_EQ (heard.keys, (juce::StringArray { "outlineFocus", "openGLRender" }));
}
