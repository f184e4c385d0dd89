/*
 * Routes main-menu navigation. A section request empties the carousel and, after sectionDelayMs,
 * calls one page builder, which rebuilds its page in the view's slot and pushes it through
 * finishPageBuild along with its title. Back, and the carousel's currentItemChanged notification,
 * pop the title stack and the header together with the pages. Pending installation-path changes
 * from Settings enable the paths page's buttons, and a page change or a closed side panel asks the
 * user to apply them, which reinstalls installed products, or to undo them.
 */
#include "app/menu/VEXO_MainMenuController.h"

#include "app/menu/VEXO_MainMenuAbout.h"
#include "app/menu/VEXO_MainMenuAccessibility.h"
#include "app/menu/VEXO_MainMenuGeneral.h"
#include "app/menu/VEXO_MainMenuInstallationPaths.h"
#include "app/menu/VEXO_MainMenuRoot.h"
#include "app/menu/VEXO_MainMenuSections.h"
#include "app/menu/VEXO_MainMenuWelcome.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_LookAndFeel.h"
#include "services/ProductStatus.h"

// Body of the reinstall confirmation; the count of instruments goes into the box's headline
// instead.
const juce::String VEXO_MainMenuController::reinstallMessage {
    "Path and Formats modification will perform a full (automatic) re-installation of all products.\n"
    "Close all DAWs applications and any running product instances before proceeding.\n\n"
    "Are you sure to proceed?"
};

VEXO_MainMenuController::VEXO_MainMenuController (VEXO_MainMenu& menu, QV_PageFrame& frame,
                                                  QV_NavigationInstructions& navigationInstructions,
                                                  Manager& managerToUse, QV_GraphicThemes& graphicThemes,
                                                  QV_CalloutPresenter& presenter)
    : mainMenu (menu),
      pageFrame (frame),
      navigation (navigationInstructions),
      manager (managerToUse),
      themes (graphicThemes),
      calloutPresenter (presenter)
{
    // The carousel's notifications drive currentItemChanged, which keeps the header and the title
    // stack in step.
    carousel().addListener (this);

    // The header buttons outlive no controller safely on their own, so their actions go through a
    // weak reference and do nothing once it is gone.
    const juce::WeakReference<VEXO_MainMenuController> self (this);

    mainMenu.header.backButton.onClick = [self]
    {
        if (self != nullptr)
            self->backAction();
    };

    mainMenu.header.doneButton.onClick = [self]
    {
        if (self != nullptr)
            self->pageFrame.hideSidePanel();
    };

    manager.settings.listeners.add (this);
    pageFrame.addListener (this);
}

VEXO_MainMenuController::~VEXO_MainMenuController()
{
    // Clearing the weak references first means any deferred lambda that still fires sees a null
    // controller.
    masterReference.clear();
    QV_CancellableLambdaInvoker::cancel (pendingSectionRequest);

    for (const auto& request : waitingSectionRequests)
        QV_CancellableLambdaInvoker::cancel (request);

    carousel().removeListener (this);
    manager.settings.listeners.remove (this);
    pageFrame.removeListener (this);

    // Dropping the chooser here releases it before the listener removals above can be followed by
    // any late result.
    directoryChooser.reset();
}

//==============================================================================
juce::Array<juce::Component*> VEXO_MainMenuController::pagesInSlots() const
{
    // The slots in fixed order; a slot whose page was never built contributes nullptr.
    return { mainMenu.rootPage.get(),          mainMenu.generalPage.get(), mainMenu.pathsPage.get(),
             mainMenu.accessibilityPage.get(), mainMenu.welcomePage.get(), mainMenu.aboutPage.get() };
}

void VEXO_MainMenuController::jumpToSection (const juce::String& section)
{
    // Every built page leaves the carousel at once, so the later dispatch pushes onto an empty
    // stack and the first page arrives without a slide.
    for (auto* page : pagesInSlots())
        if (page != nullptr)
            carousel().removeItem (*page);

    // Earlier requests still run, in their turn; only the ones that have not run yet are
    // kept, so the destructor can cancel every one of them.
    waitingSectionRequests.removeIf ([] (const auto& handle) { return handle == nullptr; });

    // The request being replaced is not cancelled; it moves to the waiting list and still runs.
    if (pendingSectionRequest != nullptr)
        waitingSectionRequests.add (pendingSectionRequest);

    pendingSectionRequest = QV_CancellableLambdaInvoker::callAfterDelay (
        sectionDelayMs,
        [self = juce::WeakReference<VEXO_MainMenuController> (this), section]
        {
            if (self != nullptr)
                self->dispatchSection (section);
        });
}

void VEXO_MainMenuController::dispatchSection (const juce::String& section)
{
    // Case is ignored, so "ABOUT" opens the About page; an empty or unknown text falls through to
    // the root page.
    if (section.equalsIgnoreCase (VEXO_MainMenuSections::general))
        showGeneralPage();
    else if (section.equalsIgnoreCase (VEXO_MainMenuSections::paths))
        showInstallationPathsPage();
    else if (section.equalsIgnoreCase (VEXO_MainMenuSections::accessibiliy))
        showAccessibilityPage();
    else if (section.equalsIgnoreCase (VEXO_MainMenuSections::about))
        showAboutPage();
    else
        showRootPage();
}

void VEXO_MainMenuController::finishPageBuild (const juce::String& title, juce::Component& page)
{
    // The builders never run during a slide, so the title and the stack always name the
    // pushed pages.
    jassert (! isSliding());

    // The title is pushed here, so on a forward move currentItemChanged finds it already stacked.
    mainMenu.header.titleLabel.setText (title, juce::dontSendNotification);
    titles.add (title);

    // The flag passed to setCurrentItem is false only for the first page of an empty carousel.
    const auto hadPages = carousel().getNumItems() > 0;
    carousel().insertItem (carousel().getNumItems(), page, false);
    carousel().setCurrentItem (page, hadPages);
}

void VEXO_MainMenuController::backAction()
{
    auto* current = carousel().getCurrentItem();

    // Back is ignored during a slide or with no page shown, and at index 0 there is nothing
    // behind.
    if (isSliding() || current == nullptr)
        return;

    const auto index = carousel().getIndexOfItem (*current);

    if (index <= 0)
        return;

    // The top page is queued once for removal by the stack panel; a second Back press does not
    // queue it twice.
    if (auto* last = carousel().getItems().getLast().get())
        if (! mainMenu.stackPanel.pagesToRemove.contains (last))
            mainMenu.stackPanel.pagesToRemove.add (last);

    if (auto* previous = carousel().getItems()[index - 1].get())
        carousel().setCurrentItem (*previous, true);
}

//==============================================================================
void VEXO_MainMenuController::currentItemChanged (int newIndex, int oldIndex)
{
    // Every page change, forward or back, offers pending path changes first.
    verifyAndApplyCriticalActions();

    mainMenu.header.showBackButton = newIndex > 0;
    mainMenu.header.updateVisualState();

    // A negative index means the carousel is empty, so the whole title stack goes.
    if (newIndex < 0)
    {
        titles.clear();
        return;
    }

    // Pushes need no work here, since finishPageBuild has already stacked the title.
    if (newIndex >= oldIndex)
        return;

    // Going back from index 1 to 0 with titles [root, general] removes "general" and shows "root".
    if (titles.size() > oldIndex)
        titles.remove (oldIndex);

    mainMenu.header.titleLabel.setText (titles[newIndex], juce::dontSendNotification);
}

void VEXO_MainMenuController::criticalActionRecorded()
{
    updatePathsPageButtons();
}

void VEXO_MainMenuController::criticalActionsRestored()
{
    updatePathsPageButtons();
}

void VEXO_MainMenuController::updatePathsPageButtons()
{
    if (auto* page = mainMenu.pathsPage.get())
    {
        // Both buttons are usable only while path changes are pending.
        page->cancelButton.setEnabled (manager.settings.criticalActionsPending);
        page->applyButton.setEnabled (manager.settings.criticalActionsPending);
    }
}

void VEXO_MainMenuController::sidePanelClosed()
{
    verifyAndApplyCriticalActions();
}

//==============================================================================
void VEXO_MainMenuController::verifyAndApplyCriticalActions()
{
    // Nothing is asked when no change is pending.
    if (! manager.settings.criticalActionsPending)
        return;

    // With 12 available downloads, the headline reads "You are about to reinstall 12
    // instruments!".
    const auto count = manager.getNumberOfOfAvailableDownloads();
    auto* box = new QV_TwoOptionMessageBox ("You are about to reinstall " + juce::String (count) + " instruments!",
                                            reinstallMessage, "Apply", "Cancel", themes);
    // The second option's button takes the error colour from the theme.
    box->option2Button.setColour (QV_LookAndFeel::textButtonBackgroundColourId,
                                  themes.getColourById (QV_ColourIds::labelErrorColour));

    const juce::WeakReference<VEXO_MainMenuController> self (this);

    // The first callback applies the changes and the second undoes them; both do nothing once the
    // controller is gone.
    calloutPresenter.showTwoOptionMessageBox (
        box,
        [self]
        {
            if (self != nullptr)
                self->applyCriticalActions();
        },
        [self]
        {
            if (self != nullptr)
                self->undoCriticalActions();
        },
        false, 0, nullptr, false);
}

void VEXO_MainMenuController::applyCriticalActions()
{
    // The changes are committed first, so every reinstall below uses the new paths.
    manager.settings.applyPendingChanges();

    for (auto* product : manager.products)
    {
        if (ProductStatus::isInstalled (product->status))
            manager.downloadAndInstallProduct (product);
    }

    pageFrame.hideSidePanel();
}

void VEXO_MainMenuController::undoCriticalActions()
{
    // Undo runs only when the settings hold an undo manager for paths.
    if (manager.settings.pathsUndoManager != nullptr)
        manager.settings.undoPendingChanges();
}
