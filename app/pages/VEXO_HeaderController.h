#pragma once

#include "app/pages/VEXO_Header.h"
#include "kit/QV_CalloutPresenter.h"
#include "kit/QV_NavigationInstructions.h"
#include "services/Manager.h"

//==============================================================================
/** Gives the header its behaviour: the menu and About requests, the account callout with its
    Logout, the notifications callout, the signed-in user's name and picture, and the unseen
    count of the notification badge.

    Holds references only; the composition root builds it after the header and destroys it
    before the header, the presenter and the Manager.

    Message thread only: Manager posts userChanged() there, NotificationManager delivers its
    events there, and the rest are clicks. The account picture is never read here: a cached one
    shows at once, otherwise the generic picture shows until the download into the image cache
    hands the user's picture over (through the message loop).
*/
class VEXO_HeaderController final : public juce::ReferenceCountedObject,
                                    private Manager::Listener,
                                    private NotificationManager::Listener
{
public:
    /** Sets the click actions of the header's four buttons, then listens to the Manager and
        its NotificationManager. The header keeps its picture, name and badge until the first
        events. */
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
        pointing at the account button. With nobody signed in, nothing happens. */
    void showAccountCallout();

    /** The notification button's action: a new VEXO_NotificationsInfo, 370 by 300. */
    void showNotificationsCallout();

private:
    /** The user's picture in the button: the cached one at once, else the generic picture
        until the user's arrives (a picture for a user who is no longer signed in is dropped). */
    void showUserPicture (QV_ImageButton& button, const User& user);

    /** Logout's action, run after the click that asked for it has returned. */
    void logOutFrom (juce::Component::SafePointer<VEXO_AccountInfo> callout);

    VEXO_Header& header;
    QV_NavigationInstructions& navigation;
    Manager& manager;
    QV_CalloutPresenter& calloutPresenter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VEXO_HeaderController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_HeaderController)
};
