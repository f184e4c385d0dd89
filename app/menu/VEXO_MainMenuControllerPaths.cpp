// The "Plugins, Formats & Path" builder of VEXO_MainMenuController, its rows and the folder
// chooser of the standalone applications' row.

#include "app/menu/VEXO_MainMenuController.h"

#include "app/menu/VEXO_MainMenuInstallationPaths.h"
#include "app/menu/VEXO_MainMenuSections.h"
#include "ground/platform/SpecialFolders.h"
#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"
#include "services/VEXO_SettingsProperties.h"

namespace
{
/** One row of the paths page. */
struct FormatRow
{
    // Text shown as the row's label.
    const char* name;
    // Key given to the pencil action; only standaloneKey leads to a chooser.
    const char* key;
    // Settings property naming this row's path and install values.
    juce::Identifier child;
    // Whether the path field gets a pencil button.
    bool pencil;
    // Whether the row has an install switch bound to a settings value.
    bool installSwitch;
    const char* description;
};

// Matches the Standalone row's key in formatRows.
const juce::String standaloneKey { "APP" };

// Rows appear on the page in this order; only Standalone has a pencil and no switch, and the other
// four have a switch and no pencil.
std::vector<FormatRow> formatRows()
{
    namespace ids = VEXO_SettingsProperties;

    return {
        { "Standalone", "APP", ids::applicationPath, true, false,
          "Select the location of Standalone versions. Click on pencil icon to select the desired folder. "
          "The default path is recommended if you don't have specific needs." },
        { "Audio Units", "AU", ids::audioUnitPath, false, true, "Turn on to install the Audio Unit Plugin format." },
        { "VST (NKS included)", "VST", ids::vst2Path, false, true, "Turn on to install the VST Plugin format." },
        { "VST3", "VST3", ids::vst3Path, false, true, "Turn on to install the VST3 Plugin format." },
        { "AAX", "AAX", ids::aaxPath, false, true, "Turn on to install the Avid's AAX Plugin format." },
    };
}

/** The folder the Standalone row shows, pending or not; a text that names no folder gives the
    shared documents folder instead. */
juce::File currentStandaloneFolder (const Settings& settings)
{
    const auto path = settings.getApplicationPath();
    // An empty or relative path makes the chooser start in the shared documents folder.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : SpecialFolders::sharedDocuments();
}

/** The chooser's dialog is a window of its own and takes the focus with it; without the focus
    back on the side panel, Escape and the shortcuts would reach no component of the main
    window. */
void takeBackFocusFromChooser (juce::Component& mainMenu)
{
    // Focus is taken only while the menu is on screen, since a hidden component cannot hold it.
    if (mainMenu.isShowing())
        mainMenu.grabKeyboardFocus();
}
} // namespace

//==============================================================================
void VEXO_MainMenuController::showInstallationPathsPage()
{
    if (isSliding())
        return;

    // While the welcome flag is set, the welcome page is shown in place of the paths page.
    if (manager.settings.showWelcomePage())
    {
        showWelcomePage();
        return;
    }

    // The page is prepared before it enters the slot, replacing any earlier paths page.
    auto page = std::make_unique<VEXO_MainMenuInstallationPaths> (themes);
    page->updateVisualState();
    mainMenu.pathsPage = std::move (page);

    // The page must already be in its slot, because createFormatList returns early without it.
    createFormatList();

    auto& paths = *mainMenu.pathsPage;
    const juce::WeakReference<VEXO_MainMenuController> self (this);
    // This covers only the build; later changes reach the buttons through updatePathsPageButtons.
    const auto pending = manager.settings.criticalActionsPending;

    paths.cancelButton.onClick = [self]
    {
        if (self != nullptr)
            self->undoCriticalActions();
    };
    paths.cancelButton.setEnabled (pending);

    paths.applyButton.onClick = [self]
    {
        if (self != nullptr)
            self->verifyAndApplyCriticalActions();
    };
    paths.applyButton.setEnabled (pending);

    // Reset restores the default settings through Settings::setDefaults.
    paths.resetButton.onClick = [self]
    {
        if (self != nullptr)
            self->manager.settings.setDefaults();
    };

    finishPageBuild (VEXO_MainMenuSections::paths, paths);
}

void VEXO_MainMenuController::createFormatList()
{
    if (mainMenu.pathsPage == nullptr)
        return;

    // Any earlier rows go, so calling this twice does not double the list.
    mainMenu.pathsPage->formatList.clearAllItems (false, false);

    auto& settings = manager.settings;

    for (const auto& row : formatRows())
    {
        const auto pathValue = settings.pathValue (row.child);
        // A row without a switch gets an empty Value, leaving its toggle bound to nothing.
        const auto installValue = row.installSwitch ? settings.installValue (row.child) : juce::Value();
        const auto description = QV_FormattedText::mediumText (
            row.description, themes.getColourById (QV_ColourIds::labelMainColour), QV_Fonts::regular);

        // Every row receives a one-run description in the main label colour.
        addFormatItem (row.name, row.pencil, row.installSwitch, row.key, pathValue, installValue, { description });
    }
}

void VEXO_MainMenuController::addFormatItem (const juce::String& formatName, bool hasPencilAction,
                                             bool hasInstallSwitch, const juce::String& formatKey,
                                             juce::Value pathValue, juce::Value installValue,
                                             std::vector<QV_FormattedText::TextInfo> description)
{
    auto* page = mainMenu.pathsPage.get();

    if (page == nullptr)
        return;

    // The row computes its label from formatName, and the accessible names below are built from
    // that label's text.
    auto* row = new VEXO_MainMenuInstallationPaths::FormatItem (formatName, hasInstallSwitch, themes);
    // For "AAX" this yields "Path for AAX" and "Install AAX".
    const auto labelText = row->formatLabel.getAttributedText().getText();

    QV_AccessibilityHelpers::makeComponentAccessible (row->formatLabel, false, {});
    QV_AccessibilityHelpers::makeComponentAccessible (row->pathEditor, true, "Path for " + labelText);
    QV_AccessibilityHelpers::makeComponentAccessible (row->installToggle, true, "Install " + labelText);
    QV_AccessibilityHelpers::makeComponentAccessible (row->descriptionText, true, {});

    row->formatLabel.setTextColour (themes.getColourById (QV_ColourIds::labelMainColour));
    row->pathEditor.setColour (juce::TextEditor::textColourId,
                               themes.getColourById (QV_ColourIds::textEditorTextColour));
    // Paths cannot be typed; the Standalone path changes only through its pencil button.
    row->pathEditor.setReadOnly (true);
    row->descriptionText.updateVisualState();
    row->updateVisualState();

    // The page hears each install switch as it flips.
    row->installToggle.addListener (page);
    page->formatList.insertItem (row, true, -1, true, true);

    // Bindings are made after insertion, so the row shows the stored state at once.
    row->installToggle.getToggleStateValue().referTo (installValue);
    row->pathEditor.getTextValue().referTo (pathValue);
    row->descriptionText.setText (std::move (description));

    // Only rows with a pencil get the chooser action, which holds the controller weakly.
    if (hasPencilAction)
        row->pathEditor.attachPencilButtonCallback (
            [self = juce::WeakReference<VEXO_MainMenuController> (this), formatKey]
            {
                if (self != nullptr)
                    self->selectAudioPluginFormatDirectory (formatKey);
            });

    // Lays the row out again now that its text and bindings are set.
    row->updateVisualState();
}

//==============================================================================
void VEXO_MainMenuController::selectAudioPluginFormatDirectory (const juce::String& formatKey)
{
    // Only the standalone applications' folder is chosen by the user.
    if (formatKey != standaloneKey)
        return;

    // The chooser opens on folders only, starting at the folder the Standalone row shows.
    const FolderChooserRequest request { "Select Directory for Standalone applications",
                                         currentStandaloneFolder (manager.settings),
                                         juce::FileBrowserComponent::openMode |
                                             juce::FileBrowserComponent::canSelectDirectories };

    // Focus is taken back even when the chooser closes without a choice, since folderChosen simply
    // ignores empty results.
    auto onResult =
        [self = juce::WeakReference<VEXO_MainMenuController> (this)] (const juce::Array<juce::File>& results)
    {
        if (self == nullptr)
            return;

        self->folderChosen (results);
        takeBackFocusFromChooser (self->mainMenu);
    };

    // An injected launcher replaces the dialog entirely, so nothing below is created.
    if (folderChooserLauncher)
    {
        folderChooserLauncher (request, std::move (onResult));
        return;
    }

    // The chooser is kept as a member because launchAsync needs it alive until the result arrives;
    // a new request replaces the old chooser.
    directoryChooser =
        std::make_unique<juce::FileChooser> (request.title, request.startFolder, juce::String(), true, false, nullptr);
    directoryChooser->launchAsync (request.flags,
                                   [onResult] (const juce::FileChooser& chooser) { onResult (chooser.getResults()); });
}

void VEXO_MainMenuController::folderChosen (const juce::Array<juce::File>& results)
{
    // A cancelled chooser yields no results, and a default File names no folder; either way the
    // setting stays unchanged.
    if (results.isEmpty() || results.getFirst() == juce::File())
        return;

    // The folder is recorded as a pending path change, which enables the paths page's Apply and
    // Cancel.
    manager.settings.setApplicationPath (results.getFirst().getFullPathName());
}
