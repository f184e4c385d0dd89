#pragma once

#include "kit/base/QV_Component.h"
#include "kit/buttons/QV_IconButton.h"
#include "kit/buttons/QV_ImageButton.h"
#include "kit/buttons/QV_TextButton.h"
#include "kit/dialogs/QV_NotificationComponent.h"
#include "kit/images/QV_RectangleComponent.h"
#include "kit/lists/QV_ListPanel.h"
#include "kit/text/QV_Label.h"
#include "services/NotificationManager.h"

class QV_CalloutPresenter;

//==============================================================================
/** The bar across the top of the products page: the logo (a button to the About page) at the
    left, the signed-in user's name in the middle, the account picture and the main-menu button
    at the right.

    It also builds a notification button with an unseen-notification badge, and keeps both out
    of sight: updateVisualState() removes the button every time, and the badge is only ever
    placed beside that button.

    The logo is decoded when the header first shows, not when it is built: the application
    builds the header at start-up, while the first window shows the login page.

    The view has no behaviour of its own: VEXO_HeaderController gives the buttons their actions
    and writes the name, the pictures (the generic one too) and the badge. Message thread only.
*/
class VEXO_Header final : public QV_Component
{
public:
    explicit VEXO_Header (QV_GraphicThemes& themes);
    ~VEXO_Header() override;

    //==============================================================================
    /** The theme's window background, with a 1-pixel line in its window outline at the bottom. */
    void paint (juce::Graphics& g) override;

    /** The buttons in square columns from the right, the logo at the left, the name centred. */
    void resized() override;

    /** Adds the visible children (never the notification button; the badge only when
        showNotificationBadge is set), lays out and re-applies the current theme. */
    void updateVisualState() override;

    /** Recolours the user's name, switches the logo when the theme calls for the other one
        (only once the header has shown), lays out and repaints. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    /** The first showing decodes the logo of the current theme. */
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    /** Shows the logo of the current theme (the dark one while it is named "Dark") in
        aboutButton; does nothing when that logo already shows. */
    void setLogo();

    //==============================================================================
    QV_IconButton notificationButton;
    QV_ImageButton accountButton;
    QV_IconButton mainMenuButton;
    QV_Label userNameLabel;
    QV_ImageButton aboutButton;
    bool showNotificationBadge = false;
    QV_NotificationComponent notificationBadge;

private:
    void setLogoOnceShown();

    juce::String logoThemeName; // the theme whose logo aboutButton shows
    bool hasShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_Header)
};

//==============================================================================
/** The content of the callout that drops from the header's account button: the account
    picture (a button to the customer portal's settings page), the user's name and e-mail
    address, and a wide "Logout" button along the bottom.

    The header controller builds one for every press of the account button and fills it in:
    the texts, the picture and the actions of the picture and of "Logout"; the callout
    presenter owns it from then on. Message thread only.
*/
class VEXO_AccountInfo final : public QV_Component
{
public:
    explicit VEXO_AccountInfo (QV_GraphicThemes& themes);
    ~VEXO_AccountInfo() override;

    //==============================================================================
    /** The Logout button along the bottom, the picture in the left third above it, the name
        over the e-mail address beside the picture. */
    void resized() override;

    /** Adds the children, gives the Logout button the current theme's error colour, inverted,
        and re-applies the current theme. */
    void updateVisualState() override;

    /** Recolours the name, the e-mail address and the divider, lays out and repaints. The
        Logout button keeps its colour until updateVisualState() runs again. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    //==============================================================================
    QV_ImageButton accountImage;
    QV_Label nameLabel;
    QV_Label emailLabel;
    QV_TextButton logoutButton;
    QV_RectangleComponent divider; // built and coloured, but given no area

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_AccountInfo)
};

//==============================================================================
/** The content of the notifications callout: a title over one row per notification of the
    NotificationManager, unseen ones first, or the text "There are no notifications".

    It listens to the manager and rebuilds every row on each of its events, also while hidden,
    until it is destroyed. Opening a row marks its notification seen, runs the notification's
    action and closes the callout.

    A row refers to its notification without owning it. A removed notification is deleted at
    once, but the rows are rebuilt only when the manager's change check reports it (up to
    2000 ms later): until then a row looks its notification up in the manager's list before
    each use and treats one that is gone as read and without action.

    Message thread only: the manager delivers its events there and its list is read there.
*/
class VEXO_NotificationsInfo final : public QV_Component, private NotificationManager::Listener
{
public:
    //==============================================================================
    /** One row: a dot, the notification's title and its message. Clicks pass through to the
        list item that wraps it. */
    class NotificationComponent final : public QV_Component
    {
    public:
        NotificationComponent (NotificationManager::Notification& notificationToShow, NotificationManager& manager,
                               QV_GraphicThemes& themes);
        ~NotificationComponent() override;

        /** The light background and a filled dot while unseen; a hollow dot once seen. */
        void paint (juce::Graphics& g) override;

        /** The dot column at the left, the title over the message beside it. */
        void resized() override;

        /** Adds the labels and lays out. */
        void updateVisualState() override;

        /** Nothing: the row's colours are fixed. */
        void colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*) override {}

        /** The row's notification while it is still in the manager's list, else null. */
        NotificationManager::Notification* findNotification() const;

        //==============================================================================
        NotificationManager::Notification* notification; // not owned; see findNotification()
        QV_Label titleLabel;
        QV_Label descriptionLabel;
        QV_Label timeLabel; // built, but given no area

    private:
        NotificationManager& notificationManager;
        juce::String identifier;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationComponent)
    };

    //==============================================================================
    VEXO_NotificationsInfo (QV_GraphicThemes& themes, QV_CalloutPresenter& presenter, NotificationManager& manager);
    ~VEXO_NotificationsInfo() override;

    /** The title in the top 50 pixels, the list (or the empty text) below. */
    void resized() override;

    /** Shows the list when it holds rows, the empty text otherwise. */
    void updateVisualState() override;

    /** Nothing: the callout's colours are fixed. */
    void colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*) override {}

    /** Rebuilds every row from the manager's list. */
    void updateNotificationStatus();

    /** The date under which a row files its notification: "7 Mar 2024". */
    static juce::String dateText (juce::int64 creationTimeMs);

    //==============================================================================
    QV_ListPanel notificationList;
    QV_CalloutPresenter& calloutPresenter;
    NotificationManager& notificationManager;
    QV_Label titleLabel;
    QV_Label emptyLabel;

private:
    void notificationAdded (NotificationManager*, NotificationManager::Notification*) override;
    void notificationSeen (NotificationManager*, NotificationManager::Notification*) override;
    void notificationManagerChanged (NotificationManager*) override;

    void openRow (QV_ListPanel::Item& item);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_NotificationsInfo)
};
