#pragma once

#include "app/menu/VEXO_MainMenu.h"
#include "ground/QV_CancellableLambdaInvoker.h"
#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/lists/QV_NavigationInstructions.h"
#include "kit/text/QV_FormattedText.h"
#include "kit/views/QV_PageFrame.h"
#include "services/Manager.h"

#include <functional>
#include <memory>
#include <vector>

/** Drives the main menu: opens its sections, builds their pages into the view's slots and
    pushes them onto the carousel, keeps the title stack and the header (title, Back) in step
    with the pushed pages, closes the side panel on Done, and puts pending installation-path
    changes to the user whenever the current page changes or the side panel closes.

    Navigation state lives in three places that change together: the carousel's pages, the
    title stack (one title per pushed page) and the header. A page is built only while no
    slide runs, so that the three never disagree.

    Everything runs on the message thread: the buttons' actions, the carousel's and the page
    frame's notifications, the Settings notifications, the folder chooser's result and the
    10 ms section dispatch. Deferred work (section requests, card actions, the reinstall
    confirmation's options, "Logout", the chooser's result) holds the controller weakly, and
    the section requests still waiting when it is destroyed are cancelled, so none of it
    runs against a destroyed controller.
*/
class VEXO_MainMenuController final : public juce::ReferenceCountedObject,
                                      private QV_CarouselPanel::Listener,
                                      private Settings::Listener,
                                      private QV_PageFrame::Listener
{
public:
    VEXO_MainMenuController (VEXO_MainMenu& mainMenu, QV_PageFrame& pageFrame, QV_NavigationInstructions& navigation,
                             Manager& manager, QV_GraphicThemes& themes, QV_CalloutPresenter& calloutPresenter);

    /** Cancels every section request still waiting and leaves the listener lists. */
    ~VEXO_MainMenuController() override;

    //==============================================================================
    /** Empties the carousel at once and opens the section 10 ms later: a title of
        VEXO_MainMenuSections (ignoring case) opens its section, any other text the root page.
        A request still waiting from an earlier call runs too, in its turn. */
    void jumpToSection (const juce::String& section);

    /** Each builds its page afresh into the view's slot and pushes it; nothing is built
        while a slide runs. */
    void showRootPage();
    void showGeneralPage();
    void showInstallationPathsPage();
    void showAccessibilityPage();
    void showAboutPage();

    /** Fills the paths page's list with its five rows; nothing without a paths page. */
    void createFormatList();

    /** Builds one row of the paths page and appends it; nothing without a paths page. */
    void addFormatItem (const juce::String& formatName, bool hasPencilAction, bool hasInstallSwitch,
                        const juce::String& formatKey, juce::Value pathValue, juce::Value installValue,
                        std::vector<QV_FormattedText::TextInfo> description);

    /** The pencil action of a row: for "APP", lets the user choose the standalone
        applications' folder, starting at the folder the row shows; the choice is written to
        the paths tree as a pending change. However the chooser closes, the keyboard focus
        returns to the main menu. */
    void selectAudioPluginFormatDirectory (const juce::String& formatKey);

    /** With path changes pending, asks whether to apply them (reinstalling every installed
        product) or to undo them; nothing otherwise. */
    void verifyAndApplyCriticalActions();

    //==============================================================================
    /** What the folder chooser is asked: its title, its start folder and the file-browser
        flags. */
    struct FolderChooserRequest
    {
        juce::String title;
        juce::File startFolder;
        int flags = 0;
    };

    /** Shows a folder chooser and hands its results (none when it was closed without a
        choice) to the callback on the message thread. */
    using FolderChooserLauncher =
        std::function<void (const FolderChooserRequest&, std::function<void (const juce::Array<juce::File>&)>)>;

    /** Replaces the framework's folder dialog (tests inject the chooser's result here); an
        empty launcher brings the dialog back. */
    void setFolderChooserLauncher (FolderChooserLauncher launcher) { folderChooserLauncher = std::move (launcher); }

    /** The title stack: entry i is the title of the page at carousel index i. */
    const juce::StringArray& getTitles() const noexcept { return titles; }

    /** "1.0.11 (288)": the application's version and build. */
    static juce::String getVersionText();

    static const juce::String reinstallMessage;
    static constexpr int sectionDelayMs = 10;
    static constexpr int applicationBuild = 288;

private:
    //==============================================================================
    void currentItemChanged (int newIndex, int oldIndex) override;
    void criticalActionRecorded() override;
    void criticalActionsRestored() override;
    void sidePanelClosed() override;

    QV_CarouselPanel& carousel() noexcept { return mainMenu.stackPanel.carousel; }
    bool isSliding() const noexcept { return mainMenu.stackPanel.carousel.isAnimating(); }

    void dispatchSection (const juce::String& section);

    /** Builds the page anew in its place in the menu, replacing the one built before. */
    template <typename Page>
    Page& makePage (std::unique_ptr<Page>& place)
    {
        place = std::make_unique<Page> (themes);
        return *place;
    }

    void finishPageBuild (const juce::String& title, juce::Component& page);
    void backAction();
    void updatePathsPageButtons();

    void applyCriticalActions();
    void undoCriticalActions();
    void leaveWelcomePage();
    void showWelcomePage();
    void folderChosen (const juce::Array<juce::File>& results);

    juce::Array<juce::Component*> pagesInSlots() const;

    //==============================================================================
    VEXO_MainMenu& mainMenu;
    QV_PageFrame& pageFrame;
    QV_NavigationInstructions& navigation;
    Manager& manager;
    QV_GraphicThemes& themes;
    QV_CalloutPresenter& calloutPresenter;
    juce::StringArray titles;
    QV_CancellableLambdaInvoker::Handle pendingSectionRequest;
    juce::Array<QV_CancellableLambdaInvoker::Handle> waitingSectionRequests;
    std::unique_ptr<juce::FileChooser> directoryChooser;
    FolderChooserLauncher folderChooserLauncher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VEXO_MainMenuController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainMenuController)
};
