// The page builders of VEXO_MainMenuController: the root page and the General,
// Accessibility, About and Welcome pages. The paths page is in
// VEXO_MainMenuControllerPaths.cpp.

#include "app/menu/VEXO_MainMenuController.h"

#include "app/VEXO_AccountPicture.h"
#include "app/VEXO_SignOutRequest.h"

#include "app/menu/VEXO_MainMenuAbout.h"
#include "app/menu/VEXO_MainMenuAccessibility.h"
#include "app/menu/VEXO_MainMenuGeneral.h"
#include "app/menu/VEXO_MainMenuInstallationPaths.h"
#include "app/menu/VEXO_MainMenuRoot.h"
#include "app/menu/VEXO_MainMenuSections.h"
#include "app/menu/VEXO_MainMenuWelcome.h"
#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_ColourIds.h"
#include "services/BuildSettings.h"

namespace
{
using Controller = VEXO_MainMenuController;

/** A card's action: opens a page through the controller, when it still exists. */
std::function<void()> opening (Controller* controller, void (Controller::*builder)())
{
    // The page is opened only if the controller still exists when the card is used, and builder is
    // called on it by member pointer.
    return [self = juce::WeakReference<Controller> (controller), builder]
    {
        if (self != nullptr)
            (self.get()->*builder)();
    };
}

void setAccessibleText (juce::Label& label, const juce::String& text)
{
    // Sets the label's text and the same text as its accessible description, without sending a
    // change notification.
    label.setText (text, juce::dontSendNotification);
    QV_AccessibilityHelpers::makeComponentAccessible (label, true, text);
}
} // namespace

juce::String VEXO_MainMenuController::getVersionText()
{
    // With version "1.0.11" and applicationBuild 288, this gives "1.0.11 (288)".
    return juce::String (JUCE_APPLICATION_VERSION_STRING) + " (" + juce::String (applicationBuild) + ")";
}

//==============================================================================
void VEXO_MainMenuController::showRootPage()
{
    if (isSliding())
        return;

    // makePage replaces any earlier root page in its slot, so its cards are always built fresh.
    auto& list = makePage (mainMenu.rootPage).menuList;

    // The paths card stays inert while downloads run, until the root page is built again.
    const auto pathsAction = manager.productsInstallerManager.getActiveJobs() > 0
                                 ? std::function<void()>()
                                 : opening (this, &Controller::showInstallationPathsPage);

    // The cards follow this order in the list; each holds the controller weakly through opening.
    list.addCard (VEXO_MainMenuSections::general, "User Account & Settings", QV_Icons::getCogIcon(), 0.4f,
                  opening (this, &Controller::showGeneralPage));
    list.addCard (VEXO_MainMenuSections::paths, "Application, Plugin, and Resource paths", QV_Icons::getFolderIcon(),
                  0.4f, pathsAction);
    list.addCard (VEXO_MainMenuSections::accessibiliy, "GUI Settings", QV_Icons::getWindowSizeIcon(), 0.4f,
                  opening (this, &Controller::showAccessibilityPage));
    list.addCard (VEXO_MainMenuSections::about, "Company and Software Information", QV_Icons::getInfoIcon(), 0.4f,
                  opening (this, &Controller::showAboutPage));

    // The root page's title is the root section name.
    finishPageBuild (VEXO_MainMenuSections::root, *mainMenu.rootPage);
}

//==============================================================================
void VEXO_MainMenuController::showGeneralPage()
{
    if (isSliding())
        return;

    auto& page = makePage (mainMenu.generalPage);
    // The account link always points at the customer portal's account-settings page.
    page.accountLink.setURL (BuildSettings::current().customerPortalPage (BuildSettings::PortalPage::accountSettings));

    const auto* user = manager.user.get();
    // The picture is shown even without a user, since the helper receives the null pointer.
    VEXO_AccountPicture::show (page.accountImage, themes, manager, user);

    // Without a user the three labels keep their defaults and Logout gets no action.
    if (user != nullptr)
    {
        setAccessibleText (page.userNameLabel, user->userName);
        setAccessibleText (page.nameLabel, user->firstName + " " + user->lastName);
        setAccessibleText (page.emailLabel, user->email);

        // Signing out leads to the login page, which may take this page away: the sign-out
        // runs after the button's click has been handled.
        page.logoutButton.onClick = [self = juce::WeakReference<Controller> (this)]
        {
            juce::MessageManager::callAsync (
                [self]
                {
                    if (self != nullptr)
                        VEXO_SignOutRequest::send (self->manager, self->calloutPresenter, self->themes);
                });
        };
    }

    // referTo binds each switch's state to a settings value both ways, so flipping the switch
    // writes the setting and a changed setting moves the switch.
    page.excludeFreeSwitch.getToggleStateValue().referTo (manager.settings.excludeFreeProductsFromInstallAllValue());
    page.openGLSwitch.getToggleStateValue().referTo (manager.settings.openGLRenderValue());

    finishPageBuild (VEXO_MainMenuSections::general, page);
}

//==============================================================================
void VEXO_MainMenuController::showAccessibilityPage()
{
    if (isSliding())
        return;

    auto& page = makePage (mainMenu.accessibilityPage);
    // The switch is bound to the stored outline setting, as on the General page.
    page.focusOutlineSwitch.getToggleStateValue().referTo (manager.settings.outlineFocusValue());

    // Each state change copies the switch's state into the themes' focusOutline flag, so the
    // outline follows without a restart.
    page.focusOutlineSwitch.onStateChange = [&toggle = page.focusOutlineSwitch, &graphicThemes = themes]
    { graphicThemes.focusOutline = toggle.getToggleState(); };

    finishPageBuild (VEXO_MainMenuSections::accessibiliy, page);
}

//==============================================================================
void VEXO_MainMenuController::showAboutPage()
{
    if (isSliding())
        return;

    auto& page = makePage (mainMenu.aboutPage);

    // The About page ignores theme changes, so the version text and credits take their colour from
    // the theme current at build time.
    const auto version = getVersionText();
    const auto mainColour = themes.getColourById (QV_ColourIds::labelMainColour);

    // The version appears as a bold "Version: " run followed by a regular run with the version
    // text.
    page.versionText.setText ({ QV_FormattedText::largeText ("Version: ", mainColour, QV_Fonts::bold),
                                QV_FormattedText::largeText (version, mainColour, QV_Fonts::regular) });

    // After the runs, which give the text their own description.
    QV_AccessibilityHelpers::makeComponentAccessible (page.versionText, true, "Version: " + version);

    page.creditsEditor.setColour (juce::TextEditor::textColourId, mainColour);
    // Applies the credits colour set just above.
    page.updateVisualState();

    finishPageBuild (VEXO_MainMenuSections::about, page);
}

//==============================================================================
void VEXO_MainMenuController::showWelcomePage()
{
    // There is no slide check here; the only caller shown, showInstallationPathsPage, has already
    // made it.
    auto& page = makePage (mainMenu.welcomePage);

    page.nextButton.onClick = [self = juce::WeakReference<Controller> (this)]
    {
        if (self != nullptr)
            self->leaveWelcomePage();
    };

    // The welcome page is pushed under the paths section's title, standing in for the paths page.
    finishPageBuild (VEXO_MainMenuSections::paths, page);
}

void VEXO_MainMenuController::leaveWelcomePage()
{
    // Through the application settings' undo manager: this is no pending path change.
    manager.settings.setShowWelcomePage (false);
    // The flag is saved at once so the welcome page stays away on the next launch too.
    manager.settings.save();

    // The paths builder checks showWelcomePage() again before building the real page.
    showInstallationPathsPage();
}
