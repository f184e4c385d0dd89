#include "app/MainComponent.h"

#include "app/menu/VEXO_MainMenuSections.h"
#include "app/VEXO_Logos.h"
#include "app/VEXO_SignOutRequest.h"
#include "kit/dialogs/QV_WaitingMessageBox.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "services/VEXO_SettingsProperties.h"

MainComponent::MainComponent()
{
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (pageFrame);
    addAndMakeVisible (offlinePage);

    // The shortcuts reach keyPressed only from a focused component inside this one. When a
    // page leaves with the focus (the login page after signing in) and nothing on the next
    // page takes it, the focus would otherwise fall to the window, which keeps the keys.
    setWantsKeyboardFocus (true);

    offlinePage.retryButton.onClick = [this] { retryConnection(); };

    applyOpenGLSetting();

    manager.settings.addSettingsListener (this);
    manager.apiManager.addListener (this);

    updateCurrentColourTheme();

    const auto size = sizeForMainDisplay (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
    setSize (size.getWidth(), size.getHeight());

    manager.addListener (this);
    calloutPresenter.addListener (this);

    // A control that is disabled, hidden or taken away while it has the focus (Install All as
    // its jobs start, Refresh during a refresh, a card's button, a page of the side panel, a
    // message box, a page that leaves) would leave the focus with nobody: keys would then reach
    // the window alone, not keyPressed.
    focusKeeper = std::make_unique<QV_FocusKeeper> (*this);

    // The window shows the checking state until the probe's report comes through the gate;
    // the probe runs on its own thread, so the window appears and answers meanwhile.
    manager.apiManager.startConnectionProbe();
}

MainComponent::~MainComponent()
{
    // First of all: a report that waits for the message-manager lock gives up, and no later
    // one gets through, so no worker keeps the Manager's destructor waiting.
    closeGate();
    focusKeeper.reset();

    // A box still showing is taken down while every page is here: taking it down hands the
    // focus back to this component, whose focusGained() looks at the pages.
    calloutPresenter.hideCurrentCallout();

    manager.apiManager.removeListener (this);
    manager.settings.removeSettingsListener (this);
    manager.removeListener (this);

    if (openGLContext.getTargetComponent() != nullptr)
        openGLContext.detach();

    setLookAndFeel (nullptr);
    calloutPresenter.removeListener (this);
}

//==============================================================================
juce::Rectangle<int> MainComponent::sizeForMainDisplay (const juce::Displays::Display* mainDisplay)
{
    constexpr int maxWidth = 1024, maxHeight = 768;

    if (mainDisplay == nullptr)
        return { maxWidth, maxHeight };

    const auto total = mainDisplay->totalArea;
    return { juce::jmin (maxWidth, juce::roundToInt (0.95 * total.getWidth())),
             juce::jmin (maxHeight, juce::roundToInt (0.95 * total.getHeight())) };
}

//==============================================================================
void MainComponent::showPage (const juce::String& pageName, const juce::StringArray& pageArguments)
{
    if (pageName.equalsIgnoreCase (PageNames::splashScreen))
        showSplashScreen (loadingUserText);
    else if (pageName.equalsIgnoreCase (PageNames::login))
        showLoginPage();
    else if (pageName.equalsIgnoreCase (PageNames::mainView))
        showMainView();
    else if (pageName.equalsIgnoreCase (PageNames::mainMenu))
        showMainMenu (pageArguments.isEmpty() ? juce::String (PageNames::mainMenuRoot) : pageArguments[0]);
}

void MainComponent::showSplashScreen (const juce::String& text)
{
    splashScreen.toFront (true);
    splashScreen.setLogo (VEXO_Logos::forCurrentTheme (graphicThemes));
    splashScreen.setTitle ({ QV_FormattedText::largeText (text, juce::Colours::black, QV_Fonts::Style (0)) });
    pageFrame.setMainContent (&splashScreen);
    pageFrame.setFullPage (true);
}

void MainComponent::showLoginPage()
{
    loginView.toFront (true);
    loginView.setLogo (VEXO_Logos::forCurrentTheme (graphicThemes));
    pageFrame.setMainContent (&loginView);
    pageFrame.setFullPage (true);

    // Putting the page in the frame took the focus from any field of it.
    loginView.focusFieldToFill();
}

void MainComponent::showMainView()
{
    mainView.toFront (true);
    pageFrame.setMainContent (&mainView);
    pageFrame.setFullPage (false);
    pageFrame.setHeader (&header);
}

void MainComponent::showMainMenu (const juce::String& section)
{
    // Over whatever the frame shows: the main content and the full-page mode stay.
    mainMenu.toFront (true);
    mainMenuController.jumpToSection (section);
    pageFrame.setSidePanel (&mainMenu);
    pageFrame.showSidePanel();
}

//==============================================================================
void MainComponent::paint (juce::Graphics&) {}

void MainComponent::resized()
{
    const bool isChecking = checkingConnection.load();
    const bool isOffline = offline.load();

    pageFrame.setVisible (isChecking || ! isOffline);
    offlinePage.setVisible (isOffline && ! isChecking);

    if (isChecking)
    {
        showSplashScreen (checkingConnectionText);
        pageFrame.setBounds (getLocalBounds());
    }
    else if (isOffline)
    {
        offlinePage.setBounds (getLocalBounds());
    }
    else
    {
        pageFrame.setBounds (getLocalBounds());
    }
}

void MainComponent::focusGained (FocusChangeType)
{
    // The window passes its focus to this component when nothing inside it has the focus: when
    // the window manager activates the window, at start for one. Typing then goes where the
    // login page expects it, without a click first.
    if (pageFrame.getMainContent() == &loginView && pageFrame.isVisible())
        loginView.focusFieldToFill();
}

void MainComponent::focusOfChildComponentChanged (FocusChangeType)
{
    if (focusKeeper != nullptr && ! hasKeyboardFocus (true))
        focusKeeper->keepFocusHome();
}

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (! answersShortcuts())
        return false;

    if (pageFrame.getSidePanelPosition() > 0.0f)
        pressSidePanelKey (key);

    return runCommandShortcut (key);
}

bool MainComponent::answersShortcuts() const
{
    // Only over a page of a signed-in user that the window shows: not before any page, not on
    // the login or splash page, and not while the offline page covers the frame.
    const auto* content = pageFrame.getMainContent();

    return content != nullptr && content != &loginView && content != &splashScreen && pageFrame.isVisible();
}

void MainComponent::pressSidePanelKey (const juce::KeyPress& key)
{
    auto& menuHeader = mainMenu.header;
    const auto keyCode = key.getKeyCode();

    if (keyCode == juce::KeyPress::escapeKey)
    {
        pageFrame.hideSidePanel();
    }
    else if (keyCode == juce::KeyPress::backspaceKey)
    {
        // Back is taken off the header on the menu's first page; it is pressed only where the
        // user could press it.
        if (menuHeader.showBackButton)
            menuHeader.backButton.triggerClick();
    }
    else if (keyCode == juce::KeyPress::returnKey)
    {
        if (menuHeader.doneButton.hasKeyboardFocus (false))
            menuHeader.doneButton.triggerClick();
    }
}

bool MainComponent::runCommandShortcut (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (! modifiers.isCommandDown())
        return false;

    const bool shift = modifiers.isShiftDown();
    const auto openSection = [this] (const juce::String& section) { showPage (PageNames::mainMenu, { section }); };

    // A letter typed with Control comes in lower case on Linux.
    switch (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()))
    {
        case ',':
            openSection (VEXO_MainMenuSections::accessibiliy);
            return true;

        case 'A':
            if (! shift)
                openSection (VEXO_MainMenuSections::about);
            else if (mainView.installAllButton.isEnabled())
                mainViewController.triggerInstall();

            return true;

        case 'E':
            if (! shift)
                return false;

            VEXO_SignOutRequest::send (manager, calloutPresenter, graphicThemes);
            return true;

        case 'G':
            openSection (VEXO_MainMenuSections::general);
            return true;

        case 'M':
            if (! shift)
                return false;

            openSection (VEXO_MainMenuSections::root);
            return true;

        case 'N':
            return true;

        case 'P':
            openSection (VEXO_MainMenuSections::paths);
            return true;

        case 'R':
            if (mainView.refreshButton.isEnabled())
                mainViewController.triggerRefresh();

            return true;

        default:
            return false;
    }
}

//==============================================================================
void MainComponent::handleServerStatus (ApiManager::ServerStatus status, int)
{
    const bool nowOffline = status == ApiManager::ServerStatus::offline;

    // The catalogue held by the Manager stays as it is; its cards leave the installation
    // queue as they go, waiting for an event being delivered to them on another thread.
    if (nowOffline)
        mainView.productList.clearAllItems (false, false);

    checkingConnection = false;
    const bool wasOffline = offline.exchange (nowOffline);

    if (wasOffline && ! nowOffline)
    {
        showPage (PageNames::splashScreen, {});

        // The report may come on the account worker itself (a catalogue request after a
        // sign-in): replaying the sign-in there would replace that very worker while it runs,
        // so the account flow goes to the message thread.
        juce::MessageManager::callAsync (
            [safeThis = juce::Component::SafePointer<MainComponent> (this)]
            {
                if (safeThis != nullptr)
                    safeThis->startAccountFlow();
            });
    }

    const bool backOnline = wasOffline && ! nowOffline;

    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<MainComponent> (this), backOnline]
        {
            if (safeThis == nullptr)
                return;

            safeThis->resized();

            // Pictures whose failure may have passed with the time offline are asked for again,
            // once for this return: not at every online report (the minute's probe, every reply).
            if (backOnline)
                safeThis->mainView.askAgainForFailedPictures();
        });
}

void MainComponent::startAccountFlow()
{
    // The secret store is read on the account's worker: it may take a while, or wait for the
    // user to unlock it, and the window keeps answering meanwhile behind the splash page.
    manager.accountManager.replayRememberedSignIn();
}

void MainComponent::retryConnection()
{
    checkingConnection = true;
    resized();

    // A probe that runs already (the periodic one) ends the checking state with its report.
    manager.apiManager.startConnectionProbe();
}

//==============================================================================
void MainComponent::applicationUpdateStarted (juce::File)
{
    // Not dismissible: the run ends when the download does, so there is nothing to go back to.
    calloutPresenter.showCallout (new QV_WaitingMessageBox (UpdateTexts::title, UpdateTexts::message, graphicThemes),
                                  nullptr, false, false);
}

void MainComponent::applicationUpdateFinished (juce::File)
{
    // The Manager opens only a download that finished and whose file is still there; the
    // run ends either way.
    manager.openApplicationUpdate();
    calloutPresenter.hideCurrentCallout();

    if (quitApplication != nullptr)
        quitApplication();
}

void MainComponent::applicationUpdateFailed (juce::File)
{
    // The waiting box would otherwise stay up for good; the user learns why it goes and
    // carries on with this version.
    calloutPresenter.hideCurrentCallout();
    calloutPresenter.showSimpleMessageBox (new QV_SimpleMessageBox (UpdateTexts::failedTitle,
                                                                    UpdateTexts::failedMessage,
                                                                    UpdateTexts::failedButton, graphicThemes),
                                           nullptr, false, 0, nullptr, false);
}

void MainComponent::stopMessageLoop()
{
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageManager->stopDispatchLoop();
}

//==============================================================================
void MainComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == VEXO_SettingsProperties::openGLRender)
        applyOpenGLSetting();

    updateCurrentColourTheme();
}

void MainComponent::updateCurrentColourTheme()
{
    const auto& settings = manager.settings;

    graphicThemes.setCurrentColourTheme (settings.darkMode() ? QV_ColourThemeIds::dark : QV_ColourThemeIds::bright);
    graphicThemes.focusOutline = settings.outlineFocus();
}

void MainComponent::applyOpenGLSetting()
{
    // "Attached" means attached to this component: the context's own isAttached() only
    // turns true once the component is on screen.
    if (manager.settings.openGLRender())
        openGLContext.attachTo (*this); // does nothing when already attached here
    else if (openGLContext.getTargetComponent() != nullptr)
        openGLContext.detach();
}
