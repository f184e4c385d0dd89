#include "services/Settings.h"
#include "services/SafeXml.h"

#include "services/LocalStoreFilePaths.h"
#include "services/VEXO_SettingsProperties.h"
#include "ground/platform/SpecialFolders.h"
#include "services/platform/Trash.h"

#include <vector>

namespace
{
namespace Props = VEXO_SettingsProperties;

const juce::String pathsStepName { "paths" };

struct PathDefault
{
    juce::Identifier child;
    juce::String value;
    bool isPlugInFormat;
};

/** The paths children in the order in which the defaults create them. The two folders are
    read afresh at every call. */
std::vector<PathDefault> pathDefaults()
{
    return { { Props::resourcesPath, SpecialFolders::sharedDocuments().getFullPathName(), false },
             { Props::applicationPath, SpecialFolders::globalApplications().getFullPathName(), false },
             { Props::audioUnitPath, "/Library/Audio/Plug-Ins/Components", true },
             { Props::vst2Path, "/Library/Audio/Plug-Ins/VST", true },
             { Props::vst3Path, "/Library/Audio/Plug-Ins/VST3", true },
             { Props::aaxPath, "/Library/Application Support/Avid/Audio/Plug-Ins", true } };
}

void setToDefault (juce::ValueTree& paths, const PathDefault& pathDefault, juce::UndoManager* undo)
{
    auto child = paths.getOrCreateChildWithName (pathDefault.child, undo);
    child.setProperty (Props::value, pathDefault.value, undo);

    if (pathDefault.isPlugInFormat)
        child.setProperty (Props::install, true, undo);
}

/** A deep copy of the tree stored in the file, or an invalid tree when the file is missing,
    not well-formed or holds another root element (compared case-sensitively). */
juce::ValueTree loadTree (const juce::File& file, const juce::Identifier& expectedType)
{
    if (const auto xml = SafeXml::parseSettingsFile (file))
    {
        const auto tree = juce::ValueTree::fromXml (*xml);

        if (tree.hasType (expectedType))
            return tree.createCopy();
    }

    return {};
}

/** Moves a file that is there but gave no tree to "<name>.unreadable" beside it, replacing
    the one an earlier start may have left, so the defaults that take its place do not wipe out
    what it held. The kept file, or none when there was no file or it could not be moved. */
juce::File keepUnreadable (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto kept = file.getSiblingFile (file.getFileName() + Settings::unreadableSuffix);

    return file.moveFileTo (kept) ? kept : juce::File();
}

/** True when the file already holds exactly these bytes. */
bool fileHolds (const juce::File& file, const juce::MemoryOutputStream& text)
{
    if (file.getSize() != (juce::int64) text.getDataSize())
        return false;

    juce::MemoryBlock held;
    return file.loadFileAsData (held) && held.matches (text.getData(), text.getDataSize());
}

/** Writes the tree to its file, unless the file already holds the same text: writing it
    again would change nothing but cost a flush to the disk at every start. */
void writeTree (const juce::ValueTree& tree, const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (! folder.exists())
        folder.createDirectory();

    const auto xml = tree.createXml();

    if (xml == nullptr)
        return;

    juce::MemoryOutputStream text;
    xml->writeTo (text);

    if (! fileHolds (file, text))
        file.replaceWithData (text.getData(), text.getDataSize());
}
} // namespace

//==============================================================================
Settings::Settings (juce::UndoManager* undoManagerToUse)
    : undoManager (undoManagerToUse)
{
    if (! LocalStoreFilePaths::sharedQVDataDirectory.hasWriteAccess())
        Trash::moveToTrash (LocalStoreFilePaths::sharedQVDataDirectory);

    pathsUndoManager = std::make_unique<juce::UndoManager>();

    pathsTree = load (LocalStoreFilePaths::qvConfigPath, Props::root);

    if (! pathsTree.isValid())
    {
        pathsTree = juce::ValueTree (Props::root);
        setDefaults();
    }

    commonSettingsTree = load (LocalStoreFilePaths::commonSettingsPath, Props::settings);

    if (! commonSettingsTree.isValid())
        initializeCommonSettings();

    settingsTree = load (LocalStoreFilePaths::settingsPath, Props::settings);

    if (! settingsTree.isValid())
        initializeSettings();

    save();

    // What the construction filled in is the starting point, not a pending change: a
    // rollback that undid it would only see save() fill it in again, without end.
    pathsUndoManager->clearUndoHistory();
    startNewPathsStep();

    pathsTree.addListener (this);
}

Settings::~Settings()
{
    pathsTree.removeListener (this);
}

juce::ValueTree Settings::load (const juce::File& file, const juce::Identifier& expectedType)
{
    auto tree = loadTree (file, expectedType);

    if (! tree.isValid())
        if (const auto kept = keepUnreadable (file); kept != juce::File())
            keptUnreadableFiles.add (kept);

    return tree;
}

//==============================================================================
void Settings::setDefaults()
{
    for (const auto& pathDefault : pathDefaults())
        setToDefault (pathsTree, pathDefault, pathsUndoManager.get());

    refreshApplicationPath();
}

void Settings::initializeSettings()
{
    settingsTree = juce::ValueTree (Props::settings);
    settingsTree.setProperty (Props::darkMode, false, undoManager);
    settingsTree.setProperty (Props::outlineFocus, false, undoManager);
    settingsTree.setProperty (Props::showWelcomePage, true, undoManager);
    settingsTree.setProperty (Props::excludeFreeProductsFromInstallAll, true, undoManager);
}

void Settings::initializeCommonSettings()
{
    commonSettingsTree = juce::ValueTree (Props::settings);
    commonSettingsTree.setProperty (Props::openGLRender, false, undoManager);
}

void Settings::save()
{
    writeTree (settingsTree, LocalStoreFilePaths::settingsPath);
    writeTree (commonSettingsTree, LocalStoreFilePaths::commonSettingsPath);

    const auto pathsFolder = LocalStoreFilePaths::qvConfigPath.getParentDirectory();

    if (! pathsFolder.exists())
        pathsFolder.createDirectory();

    completePathsTree();
    writeTree (pathsTree, LocalStoreFilePaths::qvConfigPath);
}

void Settings::completePathsTree()
{
    for (const auto& pathDefault : pathDefaults())
        if (! pathsTree.getChildWithName (pathDefault.child).hasProperty (Props::value))
            setToDefault (pathsTree, pathDefault, pathsUndoManager.get());

    refreshApplicationPath();
}

//==============================================================================
void Settings::applyPendingChanges()
{
    pathsUndoManager->clearUndoHistory();
    save();
    criticalActionsPending = false;
    listeners.call ([] (Listener& listener) { listener.criticalActionsRestored(); });
}

void Settings::undoPendingChanges()
{
    while (pathsUndoManager->canUndo())
    {
        pathsUndoManager->undo();
        save();
        criticalActionsPending = false;
        listeners.call ([] (Listener& listener) { listener.criticalActionsRestored(); });
    }

    // An undo leaves an unnamed transaction open; the next edit is a "paths" step again.
    startNewPathsStep();
}

void Settings::startNewPathsStep()
{
    pathsUndoManager->beginNewTransaction (pathsStepName);
}

//==============================================================================
void Settings::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    refreshApplicationPath();
    startNewPathsStep();
    criticalActionsPending = true;
    listeners.call ([] (Listener& listener) { listener.criticalActionRecorded(); });
}

juce::String Settings::getApplicationPath() const
{
    const juce::ScopedLock lock (applicationPathLock);
    return applicationPathCopy;
}

void Settings::refreshApplicationPath()
{
    const auto path = pathsTree.getChildWithName (Props::applicationPath)[Props::value].toString();

    const juce::ScopedLock lock (applicationPathLock);
    applicationPathCopy = path;
}
