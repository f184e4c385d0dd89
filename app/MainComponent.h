#pragma once

#include "app/menu/VEXO_MainMenu.h"
#include "app/menu/VEXO_MainMenuController.h"
#include "app/pages/VEXO_Header.h"
#include "app/pages/VEXO_HeaderController.h"
#include "app/pages/VEXO_LoginController.h"
#include "app/pages/VEXO_MainViewController.h"
#include "app/pages/VEXO_OfflinePage.h"
#include "app/ServerStatusGate.h"
#include "app/VEXO_PageNames.h"
#include "kit/base/QV_FocusKeeper.h"
#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/lists/QV_NavigationInstructions.h"
#include "kit/themes/QV_GraphicThemes.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "kit/views/QV_LoginView.h"
#include "kit/views/QV_PageFrame.h"
#include "kit/views/QV_SplashScreenView.h"
#include "services/Manager.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>

/** The one component inside the main window and the composition root of the system.

    It owns, as plain members in the order they are built, the Manager with every service, the
    kit context, the callout presenter, the look-and-feel, the page frame, every page with its
    controller and the OpenGL context; it wires them once and takes them apart in reverse
    order. It is the navigator of the pages (showPage) and the watcher of the backend's
    reachability: the page frame or the offline page fills it, by connection state, and the
    first online report after an offline period starts the account flow and asks once again for
    the pictures whose download failed in a way that may pass (other online reports do not).

    Threads: everything runs on the message thread except the backend's status reports, which
    come on the thread that made the request (the connection probe, at start, on "Retry" and
    every minute, runs on ApiManager's probe thread, so the window shows and answers while the
    backend is slow) and are handled under the message-manager lock
    in the order their replies were read (see ServerStatusGate: a report that arrives after a
    newer one is dropped). `offline` and `checkingConnection` are written there, under that
    lock, and read by resized() on the message thread, hence atomics. The start of the account
    flow and the relayout after a report are posted to the message thread and hold this
    component through a SafePointer, so neither outlives it; the account flow itself (reading
    the remembered sign-in, then the sign-in or loggedOut()) runs on the account's worker. The Manager posts the
    application update's events to the message thread, where the waiting box, the opening of
    the downloaded file and the end of the run happen.
*/
class MainComponent final : public juce::Component,
                            public QV_NavigationInstructions,
                            private ServerStatusGate,
                            private juce::ValueTree::Listener,
                            private Manager::Listener,
                            private QV_CalloutPresenter::Listener
{
public:
    /** Builds the whole system, sizes itself from the main display and starts the first
        connection probe, which runs on the probe's thread: the component is in the checking
        state until its report comes. Message thread, before the window shows. */
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    /** Shows a page by name, compared ignoring case: "Splash Screen", "Login", "Main View",
        "Main Menu" (whose first argument names the menu section). Other names do nothing.
        Message thread, or under the message-manager lock. */
    void showPage (const juce::String& pageName, const juce::StringArray& pageArguments) override;

    /** Puts the splash page with this title into the page frame, over the whole window. */
    void showSplashScreen (const juce::String& text);

    /** Applies darkMode (the theme "Dark" or "Bright") and outlineFocus. */
    void updateCurrentColourTheme();

    //==============================================================================
    void paint (juce::Graphics&) override;

    /** The page frame while a probe runs or the backend answers, else the offline page. */
    void resized() override;

    /** The window's shortcuts, over a page of a signed-in user that the window shows: with
        the side panel open Escape closes it, Backspace presses Back and Return a focused
        Done (none of them consumed); Command (Control on Linux) with "," "A" "G" "P" and
        Shift "M" opens a menu section, Shift "A" installs all, Shift "E" signs out, "R"
        refreshes, "N" is consumed and does nothing. True when the key was consumed. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** On the login page, hands the focus on to the field to fill (see QV_LoginView). */
    void focusGained (FocusChangeType cause) override;

    /** When the last focused component inside let go of the focus without handing it on (it
        was disabled, hidden or taken away), takes it, so the shortcuts and Tab keep working. */
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    //==============================================================================
    /** The component's first size for the display marked as main: 0.95 of its total area,
        at most 1024 by 768; 1024 by 768 without a main display. */
    static juce::Rectangle<int> sizeForMainDisplay (const juce::Displays::Display* mainDisplay);

    /** The page names of the navigation. */
    using PageNames = VEXO_PageNames;

    static constexpr const char* checkingConnectionText = "Check Internet Connection...";
    static constexpr const char* loadingUserText = "Loading User Information...";

    /** The waiting box while the newer application version downloads, and the message when
        that download fails. */
    struct UpdateTexts
    {
        static constexpr const char* title = "Update Available";
        static constexpr const char* message = "Updating Quarvel Dozezudo Vovizi";
        static constexpr const char* failedTitle = "Update Failed";
        static constexpr const char* failedMessage = "The update of Quarvel Dozezudo Vovizi could not be downloaded.";
        static constexpr const char* failedButton = "Got it!";
    };

    /** Ends the run once the application update has arrived: stops the message loop, after
        which the application shuts down. Tests put something observable in its place. */
    std::function<void()> quitApplication { stopMessageLoop };

    //==============================================================================
    // Members in the order they are built; they are destroyed in reverse.
    Manager manager;
    QV_GraphicThemes graphicThemes;
    QV_CalloutPresenter calloutPresenter { *this };
    VEXO_LookAndFeel lookAndFeel { graphicThemes };
    QV_PageFrame pageFrame { graphicThemes };
    VEXO_Header header { graphicThemes };
    VEXO_HeaderController headerController { header, *this, manager, calloutPresenter };
    QV_LoginView loginView { graphicThemes };
    VEXO_LoginController loginController { loginView, *this, manager.accountManager, pageFrame };
    QV_SplashScreenView splashScreen { graphicThemes };
    VEXO_OfflinePage offlinePage { graphicThemes };
    VEXO_MainView mainView { graphicThemes };
    VEXO_MainViewController mainViewController { mainView, pageFrame, *this, manager, graphicThemes, calloutPresenter };
    VEXO_MainMenu mainMenu { graphicThemes };
    VEXO_MainMenuController mainMenuController { mainMenu, pageFrame, *this, manager, graphicThemes, calloutPresenter };
    juce::OpenGLContext openGLContext;
    std::atomic<bool> offline { true };
    std::atomic<bool> checkingConnection { true };

private:
    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void calloutBoxShown() override {}
    void calloutBoxHidden() override {}

    // The application update (Manager::Listener).
    void applicationUpdateStarted (juce::File) override;
    void applicationUpdateFinished (juce::File) override;
    void applicationUpdateFailed (juce::File) override;

    void handleServerStatus (ApiManager::ServerStatus status, int httpStatusCode) override;

    void showLoginPage();
    void showMainView();
    void showMainMenu (const juce::String& section);
    void applyOpenGLSetting();
    void retryConnection();
    void startAccountFlow();
    bool answersShortcuts() const;
    void pressSidePanelKey (const juce::KeyPress& key);
    bool runCommandShortcut (const juce::KeyPress& key);
    static void stopMessageLoop();

    // Built last and let go of first: the pages' teardown gives nothing the focus.
    std::unique_ptr<QV_FocusKeeper> focusKeeper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
