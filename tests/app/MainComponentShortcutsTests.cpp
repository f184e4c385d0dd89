/*
 * Each test signs in or builds the window, takes a `State` snapshot, delivers keys either straight
 * to `MainComponent::keyPressed` or through the window's peer, then checks the menu section shown,
 * the side panel's position, the request counts or the page. `signInAndWaitForTheProducts` is the
 * common start: it makes `mainComponent` exist, which `state()` reads. `settle` runs before any
 * comparison of snapshots, so that an effect that arrives late still counts as a change.
 * `closeTheSidePanel` between cases returns the panel to its closed position, so each key meets
 * the same starting state.
 */
#include "tests/app/ShellTestFixture.h"

#include "app/menu/VEXO_MainMenuInstallationPaths.h"
#include "services/VEXO_SettingsProperties.h"

#include <atomic>

// The window's keyboard shortcuts: the Command table (Control on Linux) and the side panel's
// Escape, Backspace and Return, on the products page of a signed-in user; nothing on the
// pages of a signed-out user or while the offline page covers the window.

namespace
{
// Kept as plain ints so that the case tables can join them with `|`; `keyOf` turns the sum back
// into `ModifierKeys`.
constexpr int command = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

// The text character is left at 0, so a press is told apart only by its key code and modifiers.
juce::KeyPress keyOf (int keyCode, int modifiers = 0)
{
    return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0);
}

class ShortcutsTest : public ShellTest
{
protected:
    /** Signs in with the first demo account and waits for the products page with its cards. */
    MainComponent& signInAndWaitForTheProducts()
    {
        auto& main = createMainComponent();
        EXPECT_TRUE (waitForPage (main.loginView));
        // Cleared before the sign-in, because the wait below expects the products page to follow
        // it.
        main.manager.settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);

        const auto& account = demoAccount (0);
        main.manager.accountManager.logIn (account.email, account.password);
        EXPECT_TRUE (waitForPage (main.mainView, 20000));
        // Ten cards matches the catalogue size the other tests expect. The refresh button being
        // enabled is taken as the sign that the catalogue fetch has ended.
        EXPECT_TRUE (TestSupport::pumpUntil (
            [&main]
            { return main.mainViewController.getCards().size() == 10 && main.mainView.refreshButton.isEnabled(); },
            20000));
        // Lets the account work finish first, so the first snapshot is not taken while sign-in
        // requests are still arriving.
        waitForAccountWorker();
        return main;
    }

    /** Lets every posted call and the menu's delayed section request run. */
    void settle()
    {
        TestSupport::flushMessageThread();
        // The 60 ms pump gives the menu's delayed section request time to arrive before a test
        // checks that nothing changed.
        TestSupport::pumpFor (60);
    }

    /** What a shortcut could have changed. */
    struct State
    {
        // Compared exactly: the tests read 1.0 for an open panel and 0.0 for a closed one.
        float sidePanelPosition;
        int catalogueRequests, downloadRequests;
        bool signedIn, calloutShown;

        bool operator== (const State& other) const
        {
            return sidePanelPosition == other.sidePanelPosition && catalogueRequests == other.catalogueRequests &&
                   downloadRequests == other.downloadRequests && signedIn == other.signedIn &&
                   calloutShown == other.calloutShown;
        }
    };

    // Reads `mainComponent` directly, so it needs a window to exist; the last test calls it only
    // while one does.
    State state() const
    {
        auto& main = *mainComponent;
        return { main.pageFrame.getSidePanelPosition(), countRequests ("installer/families"),
                 countRequests ("installer/download"), main.manager.user != nullptr,
                 main.calloutPresenter.hasCurrentCallout() };
    }

};
} // namespace

//==============================================================================
TEST_F (ShortcutsTest, CommandShortcutsOpenTheMenuSectionsOnTheProductsPageAndOtherChordsAreLeftAlone)
{
    auto& main = signInAndWaitForTheProducts();

    // `consumed` is what `keyPressed` must return. A null `section` means the snapshot taken
    // before the key must still hold after it.
    struct Case
    {
        int keyCode, modifiers;
        bool consumed;
        const char* section; // null: nothing happens
    };

    // Command+A and Command+Shift+A both open About, and extra Shift or Alt on Command+G still
    // opens General. Command+M needs Shift, and Command+N is consumed without changing anything.
    // The three panel keys are not consumed while the panel is closed.
    const Case cases[] = {
        { ',', command, true, "Accessibility" },
        { 'a', command, true, "About" },
        { 'A', command, true, "About" },
        { 'g', command, true, "General" },
        { 'g', command | shift, true, "General" },
        { 'g', command | alt, true, "General" },
        { 'm', command | shift, true, "Main Menu" },
        { 'p', command, true, "Plugins, Formats & Path" },
        { 'n', command, true, nullptr },
        { 'n', command | shift, true, nullptr },
        { 'e', command, false, nullptr },
        { 'm', command, false, nullptr },
        { 'x', command, false, nullptr },
        { 'g', 0, false, nullptr },
        { 'a', shift, false, nullptr },
        { 'r', alt, false, nullptr },
        { juce::KeyPress::escapeKey, 0, false, nullptr },
        { juce::KeyPress::backspaceKey, 0, false, nullptr },
        { juce::KeyPress::returnKey, 0, false, nullptr },
    };

    for (const auto& c : cases)
    {
        // Modifiers print as their summed bits, so a failing Command+Shift+G case shows its flags
        // as one number.
        SCOPED_TRACE (juce::String::charToString ((juce::juce_wchar) c.keyCode) + " with " +
                      juce::String (c.modifiers));
        const auto before = state();

        EXPECT_EQ (main.keyPressed (keyOf (c.keyCode, c.modifiers)), c.consumed);

        if (c.section != nullptr)
        {
            EXPECT_TRUE (menuShows (c.section));
            // Closing the panel again makes the next case open a section rather than switch one.
            closeTheSidePanel();
        }
        else
        {
            // Settling before comparing lets a delayed section request or network request show up
            // as a change.
            settle();
            EXPECT_TRUE (state() == before);
        }
    }
}

TEST_F (ShortcutsTest, AShortcutSwitchesTheOpenPanelToItsSection)
{
    auto& main = signInAndWaitForTheProducts();

    EXPECT_TRUE (main.keyPressed (keyOf ('a', command)));
    EXPECT_TRUE (menuShows ("About"));

    EXPECT_TRUE (main.keyPressed (keyOf ('g', command)));
    EXPECT_TRUE (menuShows ("General"));
    // Switching menu sections leaves the products page as the main content.
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.mainView);
}

TEST_F (ShortcutsTest, WithTheSidePanelOpenEscapeBackspaceAndReturnWorkItsHeaderWithoutBeingConsumed)
{
    auto& main = signInAndWaitForTheProducts();
    auto& header = main.mainMenu.header;

    // Backspace presses Back: from General, opened from the root page, back to the root page.
    ASSERT_TRUE (main.keyPressed (keyOf ('m', command | shift)));
    ASSERT_TRUE (menuShows ("Main Menu"));
    // Opening General from the root page is what makes Back appear in the header.
    main.mainMenuController.showGeneralPage();
    ASSERT_TRUE (menuShows ("General"));
    ASSERT_TRUE (header.showBackButton);
    // Backspace goes back even though `keyPressed` reports it as not consumed.
    EXPECT_FALSE (main.keyPressed (keyOf (juce::KeyPress::backspaceKey)));
    EXPECT_TRUE (menuShows ("Main Menu"));

    // On the root page there is no Back to press.
    EXPECT_FALSE (header.showBackButton);
    EXPECT_FALSE (main.keyPressed (keyOf (juce::KeyPress::backspaceKey)));
    // After settling, nothing delayed has moved the panel off the root page.
    settle();
    EXPECT_TRUE (menuShows ("Main Menu"));

    // Return presses Done only while Done has the focus.
    putOnTheDesktop (main);
    // With the focus on the refresh button, Return leaves the panel fully open.
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (main.mainView.refreshButton));
    EXPECT_FALSE (main.keyPressed (keyOf (juce::KeyPress::returnKey)));
    settle();
    EXPECT_EQ (main.pageFrame.getSidePanelPosition(), 1.0f);

    ASSERT_TRUE (TestSupport::takeKeyboardFocus (header.doneButton));
    EXPECT_FALSE (main.keyPressed (keyOf (juce::KeyPress::returnKey)));
    // The panel slides, so the test pumps until its position reaches 0.0.
    EXPECT_TRUE (TestSupport::pumpUntil ([&main] { return main.pageFrame.getSidePanelPosition() == 0.0f; }));

    // Escape slides the panel out; the modifiers do not matter.
    ASSERT_TRUE (main.keyPressed (keyOf ('p', command)));
    ASSERT_TRUE (menuShows ("Plugins, Formats & Path"));
    // Adding Shift does not stop Escape from closing the panel.
    EXPECT_FALSE (main.keyPressed (keyOf (juce::KeyPress::escapeKey, shift)));
    EXPECT_TRUE (TestSupport::pumpUntil ([&main] { return main.pageFrame.getSidePanelPosition() == 0.0f; }));
}

TEST_F (ShortcutsTest, OnceTheFolderChooserClosesTheSidePanelHasTheFocusAndEscapeClosesIt)
{
    auto& main = signInAndWaitForTheProducts();
    main.manager.settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
    putOnTheDesktop (main);

    std::function<void (const juce::Array<juce::File>&)> closeChooser;
    // The launcher only keeps the result callback, so no system dialog opens and the test decides
    // when the chooser closes.
    main.mainMenuController.setFolderChooserLauncher ([&closeChooser] (const auto&, auto onResult)
                                                      { closeChooser = std::move (onResult); });

    ASSERT_TRUE (main.keyPressed (keyOf ('p', command)));
    ASSERT_TRUE (menuShows ("Plugins, Formats & Path"));
    auto* paths = main.mainMenu.pathsPage.get();
    ASSERT_NE (paths, nullptr);
    // The pencil on the first format row is what starts the folder chooser.
    paths->getFormatItems()[0]->pathEditor.getPencilButton().triggerClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&closeChooser] { return closeChooser != nullptr; }));

    // The dialog is a window of its own: it takes the focus, then goes (closed with Escape).
    juce::Component dialog;
    // This focusable window takes the keyboard focus away from the main window. It is removed
    // before the chooser's callback runs with an empty selection.
    dialog.setWantsKeyboardFocus (true);
    dialog.setSize (300, 200);
    dialog.addToDesktop (0);
    dialog.setVisible (true);
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (dialog));
    dialog.removeFromDesktop();
    closeChooser ({});

    // The focus must come back to the side panel within 3 s for the Escape below to reach it.
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return main.mainMenu.hasKeyboardFocus (true); }, 3000));

    // Delivered the way the window delivers keys: to the focused component, then upwards.
    main.getPeer()->handleKeyPress (keyOf (juce::KeyPress::escapeKey));
    EXPECT_TRUE (TestSupport::pumpUntil ([&main] { return main.pageFrame.getSidePanelPosition() == 0.0f; }));
}

TEST_F (ShortcutsTest, RefreshInstallAllAndSignOutRunOnlyWhileNoJobRuns)
{
    auto& main = signInAndWaitForTheProducts();
    // Product downloads are held until `downloadsReleased` is set, so the install jobs stay
    // running through the middle of this test.
    holdProductDownloads();

    // Command+R: the catalogue is asked for again.
    const auto catalogues = countRequests ("installer/families");
    EXPECT_TRUE (main.keyPressed (keyOf ('r', command)));
    ASSERT_TRUE (
        TestSupport::pumpUntil ([&] { return countRequests ("installer/families") == catalogues + 1; }, 15000));
    // Install All is enabled again only once the refresh has ended.
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return main.mainView.installAllButton.isEnabled(); }, 15000));

    // Command+Shift+A: "Install All" queues every product that needs it.
    const auto toInstall = main.manager.getNumberOfAvailableUpdates();
    // Install All queues one job per available update, so at least one is needed.
    ASSERT_GT (toInstall, 0);
    EXPECT_TRUE (main.keyPressed (keyOf ('A', command | shift)));
    ASSERT_TRUE (
        TestSupport::pumpUntil ([&main] { return main.manager.productsInstallerManager.getActiveJobs() > 0; }, 15000));
    EXPECT_EQ (main.manager.productsInstallerManager.getNumJobs(), toInstall);

    // While the jobs run both are consumed and do nothing, and signing out is refused.
    settle();
    ASSERT_FALSE (main.mainView.refreshButton.isEnabled());
    ASSERT_FALSE (main.mainView.installAllButton.isEnabled());
    const auto before = state();
    // Both keys are consumed even though they have no effect while jobs run.
    EXPECT_TRUE (main.keyPressed (keyOf ('r', command)));
    EXPECT_TRUE (main.keyPressed (keyOf ('a', command | shift)));
    settle();
    EXPECT_EQ (countRequests ("installer/families"), before.catalogueRequests);
    EXPECT_EQ (main.manager.productsInstallerManager.getNumJobs(), toInstall);

    // While jobs run, Command+Shift+E leaves the user signed in and shows a "Log Out" message box.
    EXPECT_TRUE (main.keyPressed (keyOf ('e', command | shift)));
    settle();
    EXPECT_NE (main.manager.user, nullptr);
    auto* refusal = dynamic_cast<QV_SimpleMessageBox*> (main.calloutPresenter.getCurrentContent());
    ASSERT_NE (refusal, nullptr);
    EXPECT_EQ (refusal->titleLabel.getText(), "Log Out");

    // Once everything has ended, Command+Option+Shift+E signs out: the login page.
    downloadsReleased->store (true);
    ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return main.mainView.refreshButton.isEnabled(); }, 30000));
    // With every job ended, sign-out goes through and the login page returns.
    EXPECT_TRUE (main.keyPressed (keyOf ('E', command | alt | shift)));
    EXPECT_TRUE (waitForPage (main.loginView));
}

TEST_F (ShortcutsTest, KeysThatTheFocusedMessageBoxLeavesReachTheWindow)
{
    auto& main = signInAndWaitForTheProducts();
    putOnTheDesktop (main);

    main.calloutPresenter.showSimpleMessageBox (
        new QV_SimpleMessageBox ("Title", "Message", "Got it!", main.graphicThemes), nullptr, false, 0, nullptr, false);
    auto* box = dynamic_cast<QV_SimpleMessageBox*> (main.calloutPresenter.getCurrentContent());
    ASSERT_NE (box, nullptr);
    // With the focus on the box's confirm button, a key the box does not handle travels upward to
    // the window.
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (box->confirmButton));

    // Delivered the way the window delivers keys: to the focused component, then upwards.
    EXPECT_TRUE (main.getPeer()->handleKeyPress (keyOf ('g', command)));
    EXPECT_TRUE (menuShows ("General"));
}

//==============================================================================
TEST_F (ShortcutsTest, NoKeyWorksOnTheLoginAndSplashPagesNorUnderTheOfflinePage)
{
    // Every shortcut in the table, plus the side panel's three keys.
    const juce::KeyPress keys[] = { keyOf (',', command),
                                    keyOf ('a', command),
                                    keyOf ('a', command | shift),
                                    keyOf ('e', command | shift),
                                    keyOf ('g', command),
                                    keyOf ('m', command | shift),
                                    keyOf ('n', command),
                                    keyOf ('p', command),
                                    keyOf ('r', command),
                                    keyOf (juce::KeyPress::escapeKey),
                                    keyOf (juce::KeyPress::backspaceKey),
                                    keyOf (juce::KeyPress::returnKey) };

    // The page is checked right after construction, while the first probe is still running.
    auto& main = constructMainComponent();

    // The splash page "Check Internet Connection..." shows while the first probe runs.
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.splashScreen);

    for (const auto& key : keys)
        EXPECT_FALSE (main.keyPressed (key)) << key.getTextDescription();

    ASSERT_TRUE (waitForPage (main.loginView));
    const auto before = state();

    for (const auto& key : keys)
        EXPECT_FALSE (main.keyPressed (key)) << key.getTextDescription();

    settle();
    EXPECT_TRUE (state() == before);

    // Not even Escape with the menu open over the login page.
    main.showPage ("Main Menu", {});
    ASSERT_TRUE (menuShows ("Main Menu"));
    // Even over the login page, an open menu does not close on Escape; its position stays at 1.0.
    EXPECT_FALSE (main.keyPressed (keyOf (juce::KeyPress::escapeKey)));
    settle();
    EXPECT_EQ (main.pageFrame.getSidePanelPosition(), 1.0f);
    closeTheSidePanel();

    // Keys are tried a second time on the splash page, reached here through `showPage`.
    main.showPage ("Splash Screen", {});
    for (const auto& key : keys)
        EXPECT_FALSE (main.keyPressed (key)) << key.getTextDescription();

    // Signed in, but the backend is gone: the offline page covers the products page.
    mainComponent.reset();
    // A fresh window, signed in, for the offline part of the test.
    auto& signedIn = signInAndWaitForTheProducts();
    backend.stop();
    signedIn.manager.apiManager.checkURL();
    TestSupport::flushMessageThread();
    ASSERT_TRUE (signedIn.offlinePage.isVisible());
    // The products page stays the main content underneath the offline page, so any key that got
    // through would reach it.
    ASSERT_EQ (signedIn.pageFrame.getMainContent(), &signedIn.mainView);

    for (const auto& key : keys)
        EXPECT_FALSE (signedIn.keyPressed (key)) << key.getTextDescription();

    settle();
    // The panel staying closed and the user staying signed in show that neither the menu shortcuts
    // nor sign-out acted.
    EXPECT_EQ (signedIn.pageFrame.getSidePanelPosition(), 0.0f);
    EXPECT_NE (signedIn.manager.user, nullptr);
}
