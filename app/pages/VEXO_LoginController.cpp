/*
 * Ties the sign-in form to the account service. The constructor fills in the title, the two portal
 * links and the login button's action, then subscribes to the account service. signIn() starts a
 * request. Each listener callback only hands a reaction to post(), which runs it later on the
 * message thread, and only while the controller still exists. errorTextOf() picks the text shown
 * when a reply carries no account.
 */
#include "app/pages/VEXO_LoginController.h"

#include "app/VEXO_PageNames.h"
#include "services/BuildSettings.h"

namespace
{
// Every reply that gives no account says why: a reply that tells nothing must not leave the
// page as if nothing had been asked, whatever its status and body.
juce::String errorTextOf (const AccountManager::UserAccountValidityResponse& result)
{
    const auto& reply = result.serverResponse;

    // Any error text the server gave is shown as it stands, whatever the status.
    if (reply.error.isNotEmpty())
        return reply.error;

    // For example, status 503 with no error text gives "Error 503: Unreadable Server Reply"; a
    // status below 400 gives only the bare text.
    if (reply.httpStatusCode >= 400)
        return "Error " + juce::String (reply.httpStatusCode) + ": " + VEXO_LoginController::unreadableReplyText;

    return VEXO_LoginController::unreadableReplyText;
}
} // namespace

VEXO_LoginController::VEXO_LoginController (QV_LoginView& loginView, QV_NavigationInstructions& navigationToUse,
                                            AccountManager& accountManagerToUse, QV_PageFrame& pageFrameToUse)
    : view (loginView),
      navigation (navigationToUse),
      accountManager (accountManagerToUse),
      pageFrame (pageFrameToUse)
{
    // Made once here, so that post(), which may run on other threads, only ever copies this weak
    // reference.
    self = this;

    view.loginTitle.setText ({ QV_FormattedText::largeText (titleText, juce::Colours::black, QV_Fonts::Style (0)) });
    view.updateVisualState();

    view.loginButton.onClick = [this] { signIn(); };

    const auto settings = BuildSettings::current();
    view.forgotPasswordLink.setURL (settings.customerPortalPage (BuildSettings::PortalPage::passwordRecovery));
    view.createAccountLink.setURL (settings.customerPortalPage (BuildSettings::PortalPage::registration));

    accountManager.addListener (this);
}

VEXO_LoginController::~VEXO_LoginController()
{
    accountManager.removeListener (this);
}

//==============================================================================
void VEXO_LoginController::signIn()
{
    // Any earlier error is cleared and the waiting indicator shown before the request. The answer
    // comes later through loggedIn() or serverTimeout().
    view.showError = false;
    view.showWaiting = true;
    view.updateVisualState();

    accountManager.logIn (view.usernameEditor.getText(), view.passwordEditor.getText());
}

void VEXO_LoginController::loggedIn (AccountManager::UserAccountValidityResponse& result)
{
    // The reply is captured by copy because the reaction runs on the message thread after this
    // call has returned.
    post (
        [result] (VEXO_LoginController& controller)
        {
            auto& view = controller.view;

            if (result.success)
            {
                // Once per sign-in the picture cache reads its folder afresh.
                view.graphicThemes.imagesCacher.forgetListing();
                view.showError = false;
                view.showWaiting = false;
                view.updateVisualState();
                controller.navigation.showPage (VEXO_PageNames::mainView, {});
            }
            else
            {
                // On failure the login page is shown again first, and then the error text and the
                // password focus are set on it.
                controller.navigation.showPage (VEXO_PageNames::login, {});
                view.showErrorMessage (errorTextOf (result));
                view.focusPasswordToRetype();
            }
        });
}

void VEXO_LoginController::loggedOut()
{
    post (
        [] (VEXO_LoginController& controller)
        {
            // The next user must not find the previous password in the form. Cleared without
            // a change message, which would also take the error text and the waiting
            // indicator away.
            controller.view.passwordEditor.setText ({}, false);
            controller.pageFrame.hideSidePanel();
            controller.navigation.showPage (VEXO_PageNames::login, {});
        });
}

void VEXO_LoginController::serverTimeout()
{
    post (
        [] (VEXO_LoginController& controller)
        {
            controller.navigation.showPage (VEXO_PageNames::login, {});
            controller.view.showErrorMessage ("Server Timeout");
        });
}

// Every reaction passes through here. The weak reference becomes null once the controller is
// destroyed, so a reaction queued before that runs as a no-op instead of touching freed members.
void VEXO_LoginController::post (std::function<void (VEXO_LoginController&)> reaction)
{
    juce::MessageManager::callAsync (
        [weak = self, reaction = std::move (reaction)]
        {
            if (auto* controller = weak.get())
                reaction (*controller);
        });
}
