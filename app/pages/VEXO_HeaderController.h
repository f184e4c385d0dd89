#pragma once

#include "app/pages/VEXO_Header.h"
#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/lists/QV_NavigationInstructions.h"
#include "services/Manager.h"

//==============================================================================
/** Gives the header its behaviour: the menu and About requests, the account callout with its
    Logout, the notifications callout, the signed-in user's name and picture, and the unseen
    count of the notification badge.

    Holds references only; the composition root builds it after the header and destroys it
    before the header, the presenter and the Manager.

    Message thread only: Manager posts userChanged() there, NotificationManager delivers its
    events there, and the rest are clicks. The account pictures go through VEXO_AccountPicture,
    which reads nothing on the message thread and shows a user's picture only while that user
    is signed in.
*/
class VEXO_HeaderController final : public juce::ReferenceCountedObject,
                                    private Manager::Listener,
                                    private NotificationManager::Listener
{
public:
    /** Puts the generic picture into the account button, sets the click actions of the
        header's four buttons, then listens to the Manager and its NotificationManager. The
        header keeps that picture, its name and its badge until the first events. */
    VEXO_HeaderController (VEXO_Header& headerToControl, QV_NavigationInstructions& navigationToUse,
                           Manager& managerToUse, QV_CalloutPresenter& presenterToUse);

    /** Stops listening and takes the click actions back from the header's buttons. */
    ~VEXO_HeaderController() override;

    //==============================================================================
    /** A non-null user's name and picture go into the header; null changes nothing. */
    void userChanged (User* user) override;

    /** Each only calls updateNotificationStatus(). */
    void notificationAdded (NotificationManager*, NotificationManager::Notification*) override;
    void notificationSeen (NotificationManager*, NotificationManager::Notification*) override;
    void notificationManagerChanged (NotificationManager*) override;

    /** Recounts the unseen notifications into the badge's flag and text. */
    void updateNotificationStatus();

    /** The account button's action: a new VEXO_AccountInfo for the signed-in user, 370 by 166,
        pointing at the account button; its picture opens the customer portal's account
        settings page. With nobody signed in, nothing happens. */
    void showAccountCallout();

    /** The notification button's action: a new VEXO_NotificationsInfo, 370 by 300. */
    void showNotificationsCallout();

private:
    /** Logout's action, run after the click that asked for it has returned. */
    void logOutFrom (juce::Component::SafePointer<VEXO_AccountInfo> callout);

    VEXO_Header& header;
    QV_NavigationInstructions& navigation;
    Manager& manager;
    QV_CalloutPresenter& calloutPresenter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VEXO_HeaderController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_HeaderController)
};
