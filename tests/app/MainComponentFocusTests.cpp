#include "tests/app/ShellTestFixture.h"

#include "app/pages/VEXO_ProductComponent.h"
#include "services/VEXO_SettingsProperties.h"

#include <atomic>
#include <functional>

// The keyboard focus never goes to nobody: when the control that has it is disabled, hidden or
// taken away, the window's content, which answers the shortcuts, takes it, so the next key works
// without a click. The content sits in a window of its own here, as in the application: a key
// that reaches no focused component goes to that window alone, which passes it to no one.

namespace
{
constexpr int command = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

juce::KeyPress keyOf (int keyCode, int modifiers = 0)
{
    return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0);
}

class FocusKeptTest : public ShellTest
{
protected:
    /** Builds the content inside a window, as the application does, and waits for the login page. */
    MainComponent& createInAWindow()
    {
        auto& main = createMainComponent();
        main.manager.settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
        window.setBounds (main.getLocalBounds());
        window.addAndMakeVisible (main);
        window.addToDesktop (0);
        window.setVisible (true);
        EXPECT_TRUE (waitForPage (main.loginView));
        return main;
    }

    /** Delivers the key the way the window does (to the focused component, then upwards; to the
        window when none has the focus), after everything already posted, as a key the user
        presses right after. */
    void pressSoon (const juce::KeyPress& key)
    {
        juce::MessageManager::callAsync (
            [safeWindow = juce::Component::SafePointer<juce::Component> (&window), key]
            {
                if (safeWindow != nullptr)
                    if (auto* peer = safeWindow->getPeer())
                        peer->handleKeyPress (key);
            });
    }

    bool pageIsReady()
    {
        auto& main = *mainComponent;
        return TestSupport::pumpUntil (
            [&main]
            { return main.mainViewController.getCards().size() == 10 && main.mainView.refreshButton.isEnabled(); },
            20000);
    }

    juce::Component window;
};

/** One way a focused control goes: it takes the focus, then is made to go. */
struct Loss
{
    const char* name;
    std::function<juce::Component&(MainComponent&)> focusedControl;
    std::function<void (MainComponent&)> takeAway;
    std::function<bool (MainComponent&)> hasGone;
};
} // namespace

//==============================================================================
TEST_F (FocusKeptTest, AShortcutActsAtOnceAfterTheFocusedControlIsDisabledHiddenOrTakenAway)
{
    auto& main = createInAWindow();
    holdProductDownloads();
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (main.loginView.usernameEditor));

    // A page switch: the login page leaves the window with its field, the products page comes.
    const auto& account = demoAccount (0);
    main.manager.accountManager.logIn (account.email, account.password);
    ASSERT_TRUE (waitForPage (main.mainView, 20000));
    ASSERT_TRUE (pageIsReady());
    waitForAccountWorker();
    pressSoon (keyOf ('m', command | shift));
    EXPECT_TRUE (menuShows ("Main Menu")) << "after the login page left";
    closeTheSidePanel();

    int catalogues = 0;
    const Loss losses[] {
        { "Refresh, during its refresh", [] (MainComponent& m) -> juce::Component& { return m.mainView.refreshButton; },
          [this, &catalogues] (MainComponent& m)
          {
              catalogues = countRequests ("installer/families");
              m.mainView.refreshButton.triggerClick();
          },
          [this, &catalogues] (MainComponent&) { return countRequests ("installer/families") > catalogues; } },
        { "a card's button, its card deleted by a refresh",
          [] (MainComponent& m) -> juce::Component&
          { return m.mainViewController.getCards().getFirst()->optionsButton; },
          [] (MainComponent& m) { m.mainViewController.triggerRefresh(); },
          [] (MainComponent& m) { return m.mainViewController.getCards().size() != 10; } },
        { "the message box's button, the box closed by it",
          [] (MainComponent& m) -> juce::Component&
          {
              m.calloutPresenter.showSimpleMessageBox (
                  new QV_SimpleMessageBox ("Title", "Message", "Got it!", m.graphicThemes), nullptr, false, 0, nullptr,
                  false);
              return dynamic_cast<QV_SimpleMessageBox*> (m.calloutPresenter.getCurrentContent())->confirmButton;
          },
          [] (MainComponent& m) {
              dynamic_cast<QV_SimpleMessageBox*> (m.calloutPresenter.getCurrentContent())->confirmButton.triggerClick();
          },
          [] (MainComponent& m) { return ! m.calloutPresenter.hasCurrentCallout(); } },
        { "Back of the side panel, taken off its header on the first page",
          [this] (MainComponent& m) -> juce::Component&
          {
              // Two sections asked for at once: the second page slides in over the first.
              m.keyPressed (keyOf ('g', command));
              m.keyPressed (keyOf ('a', command));
              menuShows ("About");
              return m.mainMenu.header.backButton;
          },
          [] (MainComponent& m) { m.mainMenu.header.backButton.triggerClick(); },
          [] (MainComponent& m) { return m.mainMenu.header.backButton.getParentComponent() == nullptr; } },
        { "Install All, disabled as its jobs start",
          [] (MainComponent& m) -> juce::Component& { return m.mainView.installAllButton; },
          [] (MainComponent& m) { m.mainView.installAllButton.triggerClick(); },
          [] (MainComponent& m) { return ! m.mainView.installAllButton.isEnabled(); } },
    };

    for (const auto& loss : losses)
    {
        SCOPED_TRACE (loss.name);
        auto& control = loss.focusedControl (main);
        ASSERT_TRUE (TestSupport::takeKeyboardFocus (control));

        loss.takeAway (main);
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return loss.hasGone (main); }, 10000));

        pressSoon (keyOf ('m', command | shift));
        EXPECT_TRUE (menuShows ("Main Menu"));
        closeTheSidePanel();

        // The page back as it was for the next way (a refresh runs until its cards are built).
        if (main.manager.productsInstallerManager.getActiveJobs() == 0)
        {
            ASSERT_TRUE (pageIsReady());
        }
    }
}

TEST_F (FocusKeptTest, TabMovesTheFocusOnAtOnceAfterTheFocusedControlIsDisabledOrDeleted)
{
    auto& main = createInAWindow();
    const auto& account = demoAccount (0);
    main.manager.accountManager.logIn (account.email, account.password);
    ASSERT_TRUE (waitForPage (main.mainView, 20000));
    ASSERT_TRUE (pageIsReady());
    waitForAccountWorker();

    const std::pair<const char*, std::function<void()>> losses[] {
        { "disabled",
          [&main]
          {
              ASSERT_TRUE (TestSupport::takeKeyboardFocus (main.mainView.refreshButton));
              main.mainView.refreshButton.setEnabled (false);
          } },
        { "deleted with its message box",
          [&main]
          {
              main.calloutPresenter.showSimpleMessageBox (
                  new QV_SimpleMessageBox ("Title", "Message", "Got it!", main.graphicThemes), nullptr, false, 0,
                  nullptr, false);
              auto* box = dynamic_cast<QV_SimpleMessageBox*> (main.calloutPresenter.getCurrentContent());
              ASSERT_TRUE (TestSupport::takeKeyboardFocus (box->confirmButton));
              main.calloutPresenter.hideCurrentCallout(); // deletes the box around the button
          } },
    };

    for (const auto& [name, loseFocus] : losses)
    {
        SCOPED_TRACE (name);
        loseFocus();
        main.mainView.refreshButton.setEnabled (true);

        pressSoon (keyOf (juce::KeyPress::tabKey));
        EXPECT_TRUE (TestSupport::pumpUntil (
            [&main]
            {
                const auto* focused = juce::Component::getCurrentlyFocusedComponent();
                return focused != nullptr && focused != &main && main.isParentOf (focused);
            }))
            << "Tab leaves the focus with a control of the window";
    }
}
