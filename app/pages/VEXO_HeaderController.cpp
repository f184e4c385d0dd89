#include "app/pages/VEXO_HeaderController.h"

#include "app/menu/VEXO_MainMenuSections.h"
#include "app/VEXO_AccountPicture.h"
#include "app/VEXO_PageNames.h"
#include "app/VEXO_SignOutRequest.h"

#include "ground/platform/PlatformOpener.h"
#include "kit/base/QV_AccessibilityHelpers.h"
#include "services/BuildSettings.h"

VEXO_HeaderController::VEXO_HeaderController (VEXO_Header& headerToControl, QV_NavigationInstructions& navigationToUse,
                                              Manager& managerToUse, QV_CalloutPresenter& presenterToUse)
    : header (headerToControl),
      navigation (navigationToUse),
      manager (managerToUse),
      calloutPresenter (presenterToUse)
{
    // Nobody is signed in yet as far as the header knows: the generic picture.
    VEXO_AccountPicture::show (header.accountButton, header.graphicThemes, manager, nullptr);

    header.mainMenuButton.onClick = [this]
    { navigation.showPage (VEXO_PageNames::mainMenu, { VEXO_PageNames::mainMenuRoot }); };
    header.aboutButton.onClick = [this]
    { navigation.showPage (VEXO_PageNames::mainMenu, { VEXO_MainMenuSections::about }); };
    header.accountButton.onClick = [this] { showAccountCallout(); };
    header.notificationButton.onClick = [this] { showNotificationsCallout(); };

    manager.addListener (this);
    manager.notificationManager.addListener (this);
}

VEXO_HeaderController::~VEXO_HeaderController()
{
    manager.removeListener (this);
    manager.notificationManager.removeListener (this);

    for (juce::Button* button : { (juce::Button*) &header.mainMenuButton, (juce::Button*) &header.aboutButton,
                                  (juce::Button*) &header.accountButton, (juce::Button*) &header.notificationButton })
        button->onClick = nullptr;
}

//==============================================================================
void VEXO_HeaderController::userChanged (User* user)
{
    if (user == nullptr)
        return;

    header.userNameLabel.setText (user->getFullName(), juce::dontSendNotification);
    VEXO_AccountPicture::show (header.accountButton, header.graphicThemes, manager, user);
}

//==============================================================================
void VEXO_HeaderController::notificationAdded (NotificationManager*, NotificationManager::Notification*)
{
    updateNotificationStatus();
}

void VEXO_HeaderController::notificationSeen (NotificationManager*, NotificationManager::Notification*)
{
    updateNotificationStatus();
}

void VEXO_HeaderController::notificationManagerChanged (NotificationManager*)
{
    updateNotificationStatus();
}

void VEXO_HeaderController::updateNotificationStatus()
{
    const auto unseen = manager.notificationManager.getNumUnseen();

    header.showNotificationBadge = unseen > 0;
    header.notificationBadge.text = juce::String (unseen);
    header.notificationBadge.repaint();
    header.updateVisualState();
}

//==============================================================================
void VEXO_HeaderController::showAccountCallout()
{
    // The header shows only after a sign-in; should the button be pressed with nobody signed
    // in all the same, there is no account to show.
    const auto* user = manager.user.get();

    if (user == nullptr)
        return;

    auto callout = std::make_unique<VEXO_AccountInfo> (header.graphicThemes);
    const auto name = user->getFullName();

    callout->nameLabel.setText (name, juce::dontSendNotification);
    callout->emailLabel.setText (user->email, juce::dontSendNotification);
    QV_AccessibilityHelpers::makeComponentAccessible (
        callout->accountImage, true,
        header.graphicThemes.translated ("Open Customer Portal: " + name + " " + user->email));

    // Signing out may show the "Log Out" message box in place of this callout, which deletes
    // the button and this very function while the click still runs; so it is asked for only
    // once the click has returned.
    callout->logoutButton.onClick = [self = juce::WeakReference<VEXO_HeaderController> (this),
                                     safeCallout = juce::Component::SafePointer<VEXO_AccountInfo> (callout.get())]
    {
        juce::MessageManager::callAsync (
            [self, safeCallout]
            {
                if (auto* controller = self.get())
                    controller->logOutFrom (safeCallout);
            });
    };

    // The callout stays open: the page opens in the browser.
    callout->accountImage.onClick = []
    {
        PlatformOpener::openWebPage (
            BuildSettings::current().customerPortalPage (BuildSettings::PortalPage::accountSettings));
    };

    VEXO_AccountPicture::show (callout->accountImage, header.graphicThemes, manager, user);
    callout->setSize (370, 166);

    calloutPresenter.showCallout (callout.release(), &header.accountButton, true, false);
}

void VEXO_HeaderController::logOutFrom (juce::Component::SafePointer<VEXO_AccountInfo> callout)
{
    // Once the first click went ahead the callout is closed, so a second click queued behind
    // it (a double click) asks for nothing more, as it could not have reached the button.
    const auto stillShowing = callout != nullptr && calloutPresenter.hasCurrentCallout() &&
                              calloutPresenter.getCurrentContent() == callout.getComponent();

    if (stillShowing)
        VEXO_SignOutRequest::send (manager, calloutPresenter, header.graphicThemes);
}

void VEXO_HeaderController::showNotificationsCallout()
{
    auto* callout = new VEXO_NotificationsInfo (header.graphicThemes, calloutPresenter, manager.notificationManager);
    callout->setSize (370, 300);

    calloutPresenter.showCallout (callout, &header.notificationButton, true, false);
}
