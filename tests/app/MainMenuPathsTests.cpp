/*
 * Tests the installation-paths page of the main menu. Each test opens it through the shared
 * fixture with the welcome page off. Folder choosing is redirected, so a test can read each
 * chooser request and answer it later through the stored callback. A format switch or a chosen
 * folder edits the in-memory paths tree and sets the critical-actions flag. Reset and Cancel roll
 * the tree back without touching disk. Apply, leaving the page, or closing the panel with changes
 * pending opens a reinstall box, and its Apply writes the paths file and queues installed
 * products. The file on disk is read back as a tree so saved state can be compared with unsaved
 * state.
 */
#include "MainMenuTestFixture.h"

#include "app/menu/VEXO_MainMenuInstallationPaths.h"
#include "app/menu/VEXO_MainMenuRoot.h"
#include "ground/platform/SpecialFolders.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_LookAndFeel.h"

namespace
{
namespace ids = VEXO_SettingsProperties;
using FormatItem = VEXO_MainMenuInstallationPaths::FormatItem;

class MainMenuPathsTest : public MainMenuTest
{
protected:
    // The welcome-page setting is turned off and the chooser launcher is installed before the
    // section opens, so a pencil click never reaches a real dialog.
    void SetUp() override
    {
        MainMenuTest::SetUp();
        manager->settings.settingsTree.setProperty (ids::showWelcomePage, false, nullptr);

        // The launcher only records. The request is appended to chooserRequests and the result
        // callback replaces chooserResult, so a test always answers the latest request. An empty
        // array stands for a dialog closed without a choice.
        controller->setFolderChooserLauncher (
            [this] (const VEXO_MainMenuController::FolderChooserRequest& request,
                    std::function<void (const juce::Array<juce::File>&)> onResult)
            {
                chooserRequests.push_back (request);
                chooserResult = std::move (onResult);
            });

        openSection ("Plugins, Formats & Path");
        ASSERT_NE (page(), nullptr);
    }

    VEXO_MainMenuInstallationPaths* page() { return menu->pathsPage.get(); }
    // Rows come back in the page's order: 0 Standalone, 1 Audio Units, 2 VST, 3 VST3, 4 AAX, as
    // the first test checks by name.
    FormatItem& row (int index) { return *page()->getFormatItems()[index]; }

    /** The list item that holds the row. */
    juce::Component& itemOf (int index) { return *page()->formatList.items[index]; }

    // Only rows 1 to 4 own their switch as a child, so tests toggle only those indices.
    void toggle (int index) { click (row (index).installToggle); }

    // The tests treat this flag as the sign that an unapplied change exists.
    bool pending() const { return manager->settings.criticalActionsPending; }

    /** The paths file as a tree. */
    static juce::ValueTree pathsFile()
    {
        // This reads the file on disk, not manager->settings.pathsTree, so comparing the two
        // separates what is saved from what is only pending.
        return juce::ValueTree::fromXml (TestSupport::readFile (LocalStoreFilePaths::qvConfigPath));
    }

    std::vector<VEXO_MainMenuController::FolderChooserRequest> chooserRequests;
    std::function<void (const juce::Array<juce::File>&)> chooserResult;
};

// On a fresh page nothing is pending, so Cancel and Apply start disabled while Reset is enabled.
TEST_F (MainMenuPathsTest, OnlyTheStandaloneRowHasAPencilAndOnlyThePlugInRowsASwitch)
{
    ASSERT_EQ (page()->getFormatItems().size(), 5);

    const juce::StringArray names { "Standalone", "Audio Units", "VST (NKS included)", "VST3", "AAX" };

    for (int i = 0; i < 5; ++i)
    {
        auto& r = row (i);
        const auto isStandalone = i == 0;

        EXPECT_EQ (r.getName(), names[i] + " Item");
        EXPECT_EQ (r.installToggle.getParentComponent() == &r, ! isStandalone) << names[i];
        // The pencil is judged by its area: only the Standalone row gives it non-empty bounds.
        EXPECT_EQ (! r.pathEditor.getPencilButton().getBounds().isEmpty(), isStandalone) << names[i];
        EXPECT_TRUE (r.pathEditor.isReadOnly());
        EXPECT_TRUE (r.showsPath()) << "every format is on by default";
        EXPECT_EQ (itemOf (i).getHeight(), 150) << names[i];
        EXPECT_EQ (r.pathEditor.getDescription(), "Path for " + names[i]);
    }

    EXPECT_EQ (row (0).pathEditor.getText(), SpecialFolders::globalApplications().getFullPathName());
    EXPECT_EQ (row (1).pathEditor.getText(), "/Library/Audio/Plug-Ins/Components");
    EXPECT_FALSE (page()->cancelButton.isEnabled());
    EXPECT_FALSE (page()->applyButton.isEnabled());
    EXPECT_TRUE (page()->resetButton.isEnabled());
}

// A switched-off row shrinks from 150 to 100 pixels but keeps its folder in the tree's value
// property, so switching it back on shows the same text.
TEST_F (MainMenuPathsTest, SwitchingAFormatOffHidesItsFolderAndOnShowsTheSameFolderAgain)
{
    const auto folder = row (3).pathEditor.getText();

    toggle (3);
    EXPECT_FALSE ((bool) pathsChild (ids::vst3Path).getProperty (ids::install));
    EXPECT_FALSE (row (3).showsPath());
    EXPECT_EQ (itemOf (3).getHeight(), 100);
    EXPECT_EQ (pathsChild (ids::vst3Path).getProperty (ids::value).toString(), folder) << "the folder is kept";
    EXPECT_TRUE (pending());
    EXPECT_TRUE (page()->cancelButton.isEnabled());
    EXPECT_TRUE (page()->applyButton.isEnabled());

    toggle (3);
    EXPECT_TRUE ((bool) pathsChild (ids::vst3Path).getProperty (ids::install));
    EXPECT_TRUE (row (3).showsPath());
    EXPECT_EQ (itemOf (3).getHeight(), 150);
    EXPECT_EQ (row (3).pathEditor.getText(), folder);
}

// The chooser flags are compared as the raw number the page passes; the title names the format
// being chosen for.
TEST_F (MainMenuPathsTest, TheChooserOpensAtTheCurrentStandaloneFolderAndAChosenFolderBecomesAPendingChange)
{
    click (row (0).pathEditor.getPencilButton());

    ASSERT_EQ (chooserRequests.size(), 1u);
    EXPECT_EQ (chooserRequests[0].title, "Select Directory for Standalone applications");
    EXPECT_EQ (chooserRequests[0].startFolder, SpecialFolders::globalApplications());
    EXPECT_EQ (chooserRequests[0].flags, 9);

    chooserResult ({}); // closed without a choice
    EXPECT_FALSE (pending());

    // Choosing the folder already set is not a change, so nothing becomes pending.
    chooserResult ({ juce::File (SpecialFolders::globalApplications()) }); // the folder already set
    EXPECT_FALSE (pending());

    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Instruments");
    chooserResult ({ chosen });
    // Posted messages are flushed so the row's editor has caught up before its text is read.
    TestSupport::flushMessageThread();

    EXPECT_TRUE (pending());
    EXPECT_EQ (pathsChild (ids::applicationPath).getProperty (ids::value).toString(), chosen.getFullPathName());
    EXPECT_EQ (row (0).pathEditor.getText(), chosen.getFullPathName());
    EXPECT_TRUE (page()->applyButton.isEnabled());

    // The next time, the chooser opens at the folder chosen, though it is not applied yet.
    click (row (0).pathEditor.getPencilButton());
    // The second request starts at the chosen folder, because the start folder is read from the
    // pending tree value and not from the saved file.
    ASSERT_EQ (chooserRequests.size(), 2u);
    EXPECT_EQ (chooserRequests[1].startFolder, chosen);
}

// A reset with nothing changed records nothing. After one folder and two switch changes, a second
// reset restores the defaults, including the AAX switch, while the file stays as it was. Cancel
// then clears pending, shows no box and leaves the panel open.
TEST_F (MainMenuPathsTest, CancelUndoesFolderFormatsAndResetAndLeavesTheFilesAsTheyWere)
{
    const auto before = pathsFile();
    ASSERT_TRUE (before.isValid());

    click (page()->resetButton);
    EXPECT_FALSE (pending()) << "a reset to the values already set records nothing";

    click (row (0).pathEditor.getPencilButton());
    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Apps");
    chooserResult ({ chosen });
    toggle (1);
    toggle (4);
    TestSupport::flushMessageThread();
    EXPECT_FALSE (row (4).showsPath());

    click (page()->resetButton);
    TestSupport::flushMessageThread();
    EXPECT_EQ (row (0).pathEditor.getText(), SpecialFolders::globalApplications().getFullPathName());
    EXPECT_TRUE (row (4).showsPath()) << "the switch follows the reset";
    EXPECT_TRUE (pathsFile().isEquivalentTo (before)) << "nothing is saved before Apply";

    click (page()->cancelButton);
    TestSupport::flushMessageThread();

    EXPECT_FALSE (pending());
    EXPECT_FALSE (page()->cancelButton.isEnabled());
    EXPECT_FALSE (page()->applyButton.isEnabled());
    EXPECT_EQ (reinstallBox(), nullptr) << "Cancel asks nothing";
    EXPECT_GT (frame->getSidePanelPosition(), 0.0f) << "the panel stays open";
    EXPECT_TRUE (manager->settings.settingsTree.isValid());
    // The in-memory tree must match the snapshot taken from disk before any change.
    EXPECT_TRUE (manager->settings.pathsTree.isEquivalentTo (before));
    EXPECT_TRUE (pathsFile().isEquivalentTo (before));
    EXPECT_EQ (row (0).pathEditor.getText(), SpecialFolders::globalApplications().getFullPathName());
    EXPECT_TRUE (row (1).showsPath());
    EXPECT_TRUE (queued.names.isEmpty());
}

// Five products cover the statuses. After Apply, the queue receives Up To Date, Update Available
// and Free Beta in catalogue order, and Not Installed and Discontinued are not queued.
TEST_F (MainMenuPathsTest, ApplyWritesTheFilesAndReinstallsTheInstalledProductsOnly)
{
    addProduct ("Up To Date", ProductStatus::upToDate);
    addProduct ("Update Available", ProductStatus::updateAvailable);
    addProduct ("Not Installed", ProductStatus::notInstalled);
    addProduct ("Free Beta", ProductStatus::betaInstalled, true);
    addProduct ("Discontinued", ProductStatus::discontinued);

    // With nothing pending, Apply asks nothing.
    click (page()->applyButton);
    EXPECT_EQ (reinstallBox(), nullptr) << "nothing pending, nothing asked";

    toggle (1);
    click (row (0).pathEditor.getPencilButton());
    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Apps");
    chooserResult ({ chosen });

    click (page()->applyButton);
    auto* box = reinstallBox();
    ASSERT_NE (box, nullptr);

    // Not discontinued, free ones left out while they are excluded from "Install All".
    EXPECT_EQ (box->titleLabel.getText(), "You are about to reinstall 3 instruments!");
    EXPECT_EQ (box->option1Button.getButtonText(), "Apply");
    EXPECT_EQ (box->option2Button.getButtonText(), "Cancel");
    EXPECT_EQ (box->option2Button.findColour (QV_LookAndFeel::textButtonBackgroundColourId),
               themes->getColourById (QV_ColourIds::labelErrorColour));
    // The box is still open at this point, so the file on disk must still hold the old switch
    // value.
    EXPECT_EQ (pathsFileValue (ids::audioUnitPath, ids::install), "1") << "nothing saved before the answer";

    click (box->option1Button);
    TestSupport::flushMessageThread();

    EXPECT_FALSE (pending());
    EXPECT_FALSE (page()->applyButton.isEnabled());
    EXPECT_EQ (pathsFileValue (ids::audioUnitPath, ids::install), "0");
    EXPECT_EQ (pathsFileValue (ids::applicationPath, ids::value), chosen.getFullPathName());
    EXPECT_EQ (queued.names, juce::StringArray ("Up To Date", "Update Available", "Free Beta"));

    // After the answer the panel slides shut. Its closing check then finds nothing pending, so no
    // second box appears.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return frame->getSidePanelPosition() == 0.0f; }));
    TestSupport::flushMessageThread();
    EXPECT_EQ (reinstallBox(), nullptr) << "the panel's closing finds nothing pending";

    // Cancel never goes back past an Apply.
    toggle (2);
    // VST is switched and then undone. The audio-unit switch and the application folder keep the
    // applied values, because the undo point moves with each Apply.
    manager->settings.undoPendingChanges();
    EXPECT_EQ (pathsChild (ids::audioUnitPath).getProperty (ids::install).toString(), "0");
    EXPECT_EQ (pathsChild (ids::applicationPath).getProperty (ids::value).toString(), chosen.getFullPathName());
}

// Free products are counted here. Of Free, Owned and the discontinued Gone, the title counts 2.
TEST_F (MainMenuPathsTest, WithFreeProductsIncludedTheTitleCountsThem)
{
    manager->settings.settingsTree.setProperty (ids::excludeFreeProductsFromInstallAll, false, nullptr);
    addProduct ("Free", ProductStatus::notInstalled, true);
    addProduct ("Owned", ProductStatus::upToDate);
    addProduct ("Gone", ProductStatus::discontinued);

    toggle (2);
    click (page()->applyButton);
    ASSERT_NE (reinstallBox(), nullptr);
    EXPECT_EQ (reinstallBox()->titleLabel.getText(), "You are about to reinstall 2 instruments!");
}

TEST_F (MainMenuPathsTest, PendingChangesAreAskedForOnBackOnAnotherSectionAndWhenThePanelCloses)
{
    // Reach the paths page from the root page, so Back has a page to go to.
    openSection ("Root");
    // The root page's second card's action is posted the way a press posts it. This opens the
    // paths page on top of the root page, so Back has somewhere to go.
    juce::MessageManager::callAsync (
        dynamic_cast<VEXO_MenuList::Item*> (menu->rootPage->menuList.listPanel.items[1]->content)->actionArea.action);
    TestSupport::flushMessageThread();
    waitForSlide();
    ASSERT_EQ (currentPage(), page());

    // Back: the box; its Cancel undoes and leaves the panel open.
    toggle (1);
    toggle (2);
    // Back with two switches pending shows the box instead of leaving.
    click (menu->header.backButton);
    ASSERT_NE (reinstallBox(), nullptr);
    // The second option is Cancel. It undoes both switches, leaves the file at "1" and keeps the
    // panel open.
    click (reinstallBox()->option2Button);
    EXPECT_FALSE (pending());
    EXPECT_TRUE ((bool) pathsChild (ids::audioUnitPath).getProperty (ids::install));
    EXPECT_TRUE ((bool) pathsChild (ids::vst2Path).getProperty (ids::install));
    EXPECT_EQ (pathsFileValue (ids::vst2Path, ids::install), "1");
    EXPECT_GT (frame->getSidePanelPosition(), 0.0f);
    waitForSlide();

    // Another section: the removal of the current page counts as a page change.
    openSection ("Plugins, Formats & Path");
    toggle (3);
    // Jumping to another section asks at once. After the slide settles the box is shown again over
    // the new page.
    controller->jumpToSection ("About");
    EXPECT_NE (reinstallBox(), nullptr);
    waitUntilSettled();
    ASSERT_NE (reinstallBox(), nullptr) << "asked again over the new page";
    click (reinstallBox()->option2Button);
    EXPECT_FALSE (pending());

    // Done: the panel closes, then the box shows over the window; Apply keeps it closed.
    openSection ("Plugins, Formats & Path");
    addProduct ("Installed", ProductStatus::upToDate);
    toggle (4);
    // Done with AAX switched off closes the panel first, and the box shows only afterwards. The
    // test therefore pumps until the box exists.
    click (menu->header.doneButton);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return reinstallBox() != nullptr; }));
    // Answering Apply keeps the panel closed, queues the one installed product and writes the AAX
    // switch as "0".
    click (reinstallBox()->option1Button);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return frame->getSidePanelPosition() == 0.0f; }));
    EXPECT_EQ (queued.names, juce::StringArray ("Installed"));
    EXPECT_EQ (pathsFileValue (ids::aaxPath, ids::install), "0");
}
} // namespace
