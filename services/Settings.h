#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The three settings trees of the local store: installation paths and plug-in formats,
    application settings and common settings.

    They are loaded from their XML files at construction (a missing, malformed or foreign
    file gives the defaults) and written back at once, with every attribute and child element
    the system does not know: a file is read with the bounds of a settings file
    (SafeXml::parseSettingsFile), not those of a reply. A file that is there but cannot be used
    (not well-formed, longer than SafeXml::maxSettingsBytes, of another root element) is first
    moved aside, to its name followed by unreadableSuffix, so that what it held is not lost;
    keptUnreadableFiles lists the files kept so. Every change of the paths tree after
    construction is an undo step of its own, named "paths", of pathsUndoManager; it marks the
    changes as pending until the main menu applies or undoes them.

    Built, edited and saved on the message thread. Only getApplicationPath() may be called
    from other threads.
*/
class Settings final : public juce::ValueTree::Listener
{
public:
    //==============================================================================
    /** Observer of pending changes of the paths tree. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The paths tree has changed (also when an undo step changes it back). */
        virtual void criticalActionRecorded() {}

        /** The pending changes were applied, or one step of them was undone. */
        virtual void criticalActionsRestored() {}
    };

    //==============================================================================
    /** Moves an unwritable shared maker folder to the Trash, loads the three files
        (falling back to the defaults), saves them and starts recording path changes.

        The undo manager is not owned; the defaults and the edits of the application and
        common settings go through it.
    */
    explicit Settings (juce::UndoManager* undoManagerToUse);

    /** Neither saves nor undoes anything. */
    ~Settings() override;

    //==============================================================================
    /** Puts every paths child to its default, through pathsUndoManager; a value that already
        has its default records nothing. */
    void setDefaults();

    /** Replaces the application-settings tree by a fresh one with the defaults. */
    void initializeSettings();

    /** Replaces the common-settings tree by a fresh one with the defaults. */
    void initializeCommonSettings();

    /** Writes all three files; a paths child without "value" first gets its default. A file
        that already holds the same text is left as it is. */
    void save();

    /** Confirms the pending path changes: clears the paths undo history, saves, clears
        criticalActionsPending and tells the listeners criticalActionsRestored(). */
    void applyPendingChanges();

    /** Rolls the pending path changes back, one undo step at a time: undo, save, clear
        criticalActionsPending, tell the listeners criticalActionsRestored(). Does nothing
        when there is nothing to undo. */
    void undoPendingChanges();

    /** The "value" of the "Application_path" child (empty when it has none). Safe to call
        from any thread. */
    juce::String getApplicationPath() const;

    //==============================================================================
    // Typed access to the settings, each knowing its tree and its key (the keys of
    // VEXO_SettingsProperties). A missing property reads false. Message thread.

    /** Application settings. */
    bool darkMode() const;
    bool outlineFocus() const;
    bool showWelcomePage() const;
    bool excludeFreeProductsFromInstallAll() const;

    /** Common settings. */
    bool openGLRender() const;

    /** The same settings as values to bind a control to; a change goes through undoManager. */
    juce::Value outlineFocusValue();
    juce::Value excludeFreeProductsFromInstallAllValue();
    juce::Value openGLRenderValue();

    /** Through undoManager: no pending path change. Written to the file at the next save(). */
    void setShowWelcomePage (bool shouldShow);

    /** The "value" (a folder) and the "install" flag of a paths child (a type of
        VEXO_SettingsProperties such as vst3Path), bound through pathsUndoManager, so that a
        change is a pending one. A missing child is appended first, without undo. */
    juce::Value pathValue (const juce::Identifier& pathType);
    juce::Value installValue (const juce::Identifier& pathType);

    /** The standalone applications' folder, as a pending change. */
    void setApplicationPath (const juce::String& folder);

    /** Listens to the application and common settings (not to the paths). */
    void addSettingsListener (juce::ValueTree::Listener* listener);
    void removeSettingsListener (juce::ValueTree::Listener* listener);

    //==============================================================================
    /** Records a pending change of the paths tree. */
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    //==============================================================================
    /** Added to the name of a settings file that could not be used, for the copy kept. */
    static constexpr const char* unreadableSuffix = ".unreadable";

    /** The copies kept at construction of the files that could not be used (see above), in
        the order the files were read. */
    juce::Array<juce::File> keptUnreadableFiles;

    //==============================================================================
    juce::ValueTree pathsTree;
    std::unique_ptr<juce::UndoManager> pathsUndoManager;
    juce::ValueTree settingsTree;
    juce::ValueTree commonSettingsTree;
    juce::UndoManager* undoManager = nullptr;
    juce::ListenerList<Listener> listeners;
    bool criticalActionsPending = false;

private:
    //==============================================================================
    /** The tree in the file, or an invalid tree after keeping a file that gave none. */
    juce::ValueTree load (const juce::File& file, const juce::Identifier& expectedType);

    void completePathsTree();
    juce::ValueTree pathsChild (const juce::Identifier& pathType);
    void startNewPathsStep();
    void refreshApplicationPath();

    juce::CriticalSection applicationPathLock;
    juce::String applicationPathCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Settings)
};
