/*
 * Builds three views: the header bar, the account callout's content and the notifications
 * callout's content. Each adds its children and lays out in updateVisualState() and takes theme
 * colours in colourThemeChanged(). The header defers its logo until it has first shown; a later
 * theme change swaps the logo, and setLogo, updateVisualState and colourThemeChanged call one
 * another in a cycle that ends once the logo matches the theme. The notifications view listens to
 * the manager and rebuilds every row on each event; each row keeps a pointer and an identifier,
 * and looks its notification up again before each use.
 */
#include "app/pages/VEXO_Header.h"

#include "app/VEXO_Logos.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/QV_LookAndFeel.h"

namespace
{
// Fixed colours, not read from the theme; the account and notification views use them.
const juce::Colour secondaryGrey { 0xffb6b6b6 };
const juce::Colour unseenRowBackground { 0xfff5f5f5 };

// Justification flags as the layout tables give them.
const juce::Justification centredBottom { juce::Justification::horizontallyCentred | juce::Justification::bottom };
const juce::Justification leftBottom { juce::Justification::left | juce::Justification::bottom };
const juce::Justification leftTop { juce::Justification::left | juce::Justification::top };
const juce::Justification rightBottom { juce::Justification::right | juce::Justification::bottom };

// A null theme gives juce::Colour(), transparent black.
juce::Colour colourOf (const QV_ColourTheme* theme, const juce::String& colourId)
{
    return theme != nullptr ? theme->getColourById (colourId) : juce::Colour();
}
} // namespace

//==============================================================================
VEXO_Header::VEXO_Header (QV_GraphicThemes& themes)
    : QV_Component ("Quarvel Dozezudo Vovizi Header", themes),
      notificationButton (QV_Icons::getNotificationIcon(), 0.4f, "Notification Button"),
      accountButton ("Account Button", {}),
      mainMenuButton (QV_Icons::getThreeDotsIcon(), 0.3f, "Main Menu Button"),
      userNameLabel ({}, QV_Label::standardText (juce::Colours::black, centredBottom, QV_Fonts::regular),
                     "User Name Label"),
      aboutButton ("About Button", {}),
      notificationBadge ("!", juce::Colours::white, juce::Colours::red, themes)
{
    using QV_AccessibilityHelpers::makeComponentAccessible;
    // The three clickable buttons get translated descriptions; the other children are passed false
    // with no text.
    makeComponentAccessible (mainMenuButton, true, themes.translated ("Access to the Main Menu"));
    makeComponentAccessible (accountButton, true, themes.translated ("Show Account Information"));
    makeComponentAccessible (notificationButton, true, themes.translated ("Show Notifications"));
    makeComponentAccessible (userNameLabel, false, {});
    makeComponentAccessible (notificationBadge, false, {});
    makeComponentAccessible (aboutButton, false, {});
    // The logo is scaled down to fit its bounds but never enlarged beyond its own size.
    aboutButton.setImagePlacement (juce::RectanglePlacement::onlyReduceInSize);

    for (auto* button : { &mainMenuButton, &notificationButton })
    {
        button->setCircular (true);
        button->setMargin (0.15f);
    }

    accountButton.setCircular (true);
    accountButton.setOutline (true);
    accountButton.setMargin (0.15f);

    // During construction the header cannot be showing yet, so this adds the children without
    // setting the logo.
    updateVisualState();
}

VEXO_Header::~VEXO_Header() = default;

//==============================================================================
void VEXO_Header::paint (juce::Graphics& g)
{
    // Painting is showing, also after an ancestor was made visible, which tells no descendant.
    setLogoOnceShown();

    g.fillAll (graphicThemes.getColourById (QV_ColourIds::windowBackgroundColour));
    g.setColour (graphicThemes.getColourById (QV_ColourIds::windowOutlineColour));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void VEXO_Header::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    auto x = width;

    // Buttons fill square columns leftward from the right edge: on an 800 by 60 header the main
    // menu takes x 740 to 800 and the account button 680 to 740, leaving x at 680.
    for (juce::Component* button : { (juce::Component*) &mainMenuButton, (juce::Component*) &accountButton,
                                     (juce::Component*) &notificationButton })
    {
        // A button that is not a child takes no column; the notification button is removed in
        // updateVisualState(), so it is skipped here.
        if (button->getParentComponent() != this)
            continue;

        // When less than a full square remains, the last column shrinks to what is left, down to
        // zero.
        const auto side = juce::jmin (x, height);
        button->setBounds (x - side, 0, side, height);
        x -= side;
    }

    // The 20 by 20 badge sits near the notification button's top right, and is placed only while
    // both are children.
    if (notificationButton.getParentComponent() == this && notificationBadge.getParentComponent() == this)
        notificationBadge.setBounds (notificationButton.getRight() - 34, notificationButton.getY() + 14, 20, 20);

    if (aboutButton.getParentComponent() == this)
    {
        // The logo gets the space left of the buttons, at most two heights wide, inset by 20 % of
        // the height: at height 60 and x 680 the margin is 12 and the logo 96 by 36.
        const auto margin = (int) (0.2f * (float) height);
        aboutButton.setBounds (margin, margin, juce::jmax (juce::jmin (x, 2 * height) - 2 * margin, 0),
                               juce::jmax (height - 2 * margin, 0));
    }

    if (userNameLabel.getParentComponent() == this)
    {
        // A fixed 200-pixel label centred horizontally 10 pixels from the top: at height 60 the
        // label area is 40 and the label 24 tall.
        const auto labelArea = height > 20 ? height - 20 : 0;
        userNameLabel.setBounds ((width - 200) / 2, 10, 200, juce::jmin (labelArea, (int) (0.6f * (float) labelArea)));
    }
}

void VEXO_Header::updateVisualState()
{
    addAndMakeVisible (mainMenuButton);
    addAndMakeVisible (accountButton);
    addAndMakeVisible (userNameLabel);
    resized();

    // Never shown: nothing in the application opens the notifications callout.
    removeChildComponent (&notificationButton);
    resized();

    // The badge follows showNotificationBadge only when this method runs; setting the flag alone
    // changes nothing.
    if (showNotificationBadge)
        addAndMakeVisible (notificationBadge);
    else
        removeChildComponent (&notificationBadge);

    resized();

    addAndMakeVisible (aboutButton);
    // This also calls setLogoOnceShown(), lays out and repaints.
    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_Header::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* newTheme)
{
    userNameLabel.setColour (juce::Label::textColourId, colourOf (newTheme, QV_ColourIds::labelMainColour));
    setLogoOnceShown();
    resized();
    repaint();
}

// Being added under a showing parent makes the header show without a visibility change of its own.
void VEXO_Header::parentHierarchyChanged()
{
    setLogoOnceShown();
}

void VEXO_Header::visibilityChanged()
{
    setLogoOnceShown();
}

void VEXO_Header::setLogoOnceShown()
{
    // The flag latches: once set it stays set, so theme changes made while the header is hidden
    // still swap the logo.
    hasShown = hasShown || isShowing();

    if (hasShown)
        setLogo();
}

void VEXO_Header::setLogo()
{
    const auto* theme = graphicThemes.currentColourTheme;
    const auto themeName = theme != nullptr ? theme->name : juce::String();

    // The names are compared ignoring case, so the logo is decoded only when the theme changes to
    // one with a different name.
    if (themeName.equalsIgnoreCase (logoThemeName))
        return;

    // Every theme not named dark gets the bright logo.
    aboutButton.setImage (themeName.equalsIgnoreCase (QV_ColourThemeIds::dark) ? VEXO_Logos::dark()
                                                                               : VEXO_Logos::bright());
    // The name must be stored before updateVisualState(): that call reaches setLogo() again
    // through colourThemeChanged(), and this check ends the cycle.
    logoThemeName = themeName;
    updateVisualState();
}

//==============================================================================
VEXO_AccountInfo::VEXO_AccountInfo (QV_GraphicThemes& themes)
    : QV_Component ("Account Info", themes),
      accountImage ("Account Image", {}),
      nameLabel ("Name", QV_Label::largeText (juce::Colours::black, leftBottom, QV_Fonts::regular), "Name Label"),
      emailLabel ("E-Mail", QV_Label::standardText (secondaryGrey, leftTop, QV_Fonts::regular), "E-Mail Label"),
      logoutButton ("Logout", "Logout Button"),
      divider (juce::Colours::black)
{
    using QV_AccessibilityHelpers::makeComponentAccessible;
    makeComponentAccessible (accountImage, true, themes.translated ("Open Customer Portal"));
    makeComponentAccessible (logoutButton, true, themes.translated ("Log Out"));
    makeComponentAccessible (nameLabel, false, {});
    makeComponentAccessible (emailLabel, false, {});
    makeComponentAccessible (divider, false, {});

    accountImage.setCircular (true);
    accountImage.setOutline (true);
    accountImage.setMargin (0.05f);

    updateVisualState();
}

VEXO_AccountInfo::~VEXO_AccountInfo() = default;

//==============================================================================
void VEXO_AccountInfo::resized()
{
    // An 8-pixel border on every side: a 300 by 150 view leaves a 284 by 134 area, with Logout 50
    // tall at y 92.
    const auto width = juce::jmax (0, getWidth() - 16);
    const auto area = juce::jmax (0, getHeight() - 16);

    const auto logoutHeight = juce::jmin (area, 50);
    logoutButton.setBounds (8, 8 + area - logoutHeight, width, logoutHeight);

    // In that example the row above Logout is 76 tall and the picture column 93 wide (284 times
    // 0.33, truncated); the picture is 76 square at x 16, y 8.
    const auto rowHeight = juce::jmax (0, area - logoutHeight - 8);
    const auto column = juce::jmin (width, (int) (width * 0.33));
    const auto side = juce::jmin (column, rowHeight);
    accountImage.setBounds (8 + (column - side) / 2, 8 + (rowHeight - side) / 2, side, side);

    const auto textHeight = juce::jmax (0, rowHeight - 16);
    // With a 60-pixel text height the name takes 30 pixels from y 16 and the e-mail address the 30
    // below.
    const auto nameHeight = juce::jmin (textHeight, (int) (0.5f * (float) textHeight));
    nameLabel.setBounds (8 + column, 16, width - column, nameHeight);
    emailLabel.setBounds (8 + column, 16 + nameHeight, width - column, textHeight - nameHeight);
}

void VEXO_AccountInfo::updateVisualState()
{
    for (juce::Component* child :
         { (juce::Component*) &emailLabel, (juce::Component*) &nameLabel, (juce::Component*) &accountImage,
           (juce::Component*) &divider, (juce::Component*) &logoutButton })
    {
        addAndMakeVisible (child);
        resized();
    }

    // The error colour is read only here, not in colourThemeChanged().
    logoutButton.setColour (QV_LookAndFeel::textButtonBackgroundColourId,
                            graphicThemes.getColourById (QV_ColourIds::labelErrorColour));
    logoutButton.setInvertedColours (true);

    colourThemeChanged (&graphicThemes, graphicThemes.currentColourTheme);
}

void VEXO_AccountInfo::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme* newTheme)
{
    // A null theme leaves both texts and the divider transparent.
    nameLabel.setColour (juce::Label::textColourId, colourOf (newTheme, QV_ColourIds::labelMainColour));
    emailLabel.setColour (juce::Label::textColourId, colourOf (newTheme, QV_ColourIds::labelSecondaryColour));
    divider.setFillColour (colourOf (newTheme, QV_ColourIds::windowOutlineColour));
    resized();
    repaint();
}

//==============================================================================
VEXO_NotificationsInfo::NotificationComponent::NotificationComponent (
    NotificationManager::Notification& notificationToShow, NotificationManager& manager, QV_GraphicThemes& themes)
    : QV_Component ("Notification", themes),
      notification (&notificationToShow),
      titleLabel (notificationToShow.title, QV_Label::largeText (juce::Colours::black, leftBottom, QV_Fonts::regular),
                  "Title Label"),
      descriptionLabel (notificationToShow.message, QV_Label::standardText (secondaryGrey, leftTop, QV_Fonts::regular),
                        "Description Label"),
      timeLabel (dateText (notificationToShow.creationTime),
                 QV_Label::standardText (secondaryGrey, rightBottom, QV_Fonts::italic), "Time Label"),
      notificationManager (manager),
      identifier (notificationToShow.identifier)
{
    using QV_AccessibilityHelpers::makeComponentAccessible;
    // The row's accessible text is the translated title and message on two lines, though the
    // labels show them untranslated.
    makeComponentAccessible (*this, true,
                             themes.translated (notificationToShow.title) + "\n" +
                                 themes.translated (notificationToShow.message));

    // Clicks land on the list item that wraps the row.
    setInterceptsMouseClicks (false, false);

    for (auto* label : { &titleLabel, &descriptionLabel, &timeLabel })
    {
        makeComponentAccessible (*label, false, {});
        label->setInterceptsMouseClicks (false, false);
    }

    updateVisualState();
}

VEXO_NotificationsInfo::NotificationComponent::~NotificationComponent() = default;

// The && stops at contains(), so the pointer is read only while the manager's list still holds
// that address.
NotificationManager::Notification* VEXO_NotificationsInfo::NotificationComponent::findNotification() const
{
    // The identifier tells a new record that happens to reuse a deleted one's address.
    if (notificationManager.contains (notification) && notification->identifier.equalsIgnoreCase (identifier))
        return notification;

    return nullptr;
}

void VEXO_NotificationsInfo::NotificationComponent::paint (juce::Graphics& g)
{
    // A notification that is gone is painted as seen: no background and a hollow dot.
    const auto* current = findNotification();
    const auto unseen = current != nullptr && ! current->seen;

    if (unseen)
        g.fillAll (unseenRowBackground);

    // The 10-pixel dot is centred in the left square column: on a 300 by 60 row it sits at 25, 25.
    const auto column = (float) juce::jmin (getWidth(), getHeight());
    const juce::Rectangle<float> dot ((column - 10.0f) / 2.0f, ((float) getHeight() - 10.0f) / 2.0f, 10.0f, 10.0f);
    g.setColour (juce::Colours::black);

    if (unseen)
        g.fillEllipse (dot);
    else
        g.drawEllipse (dot, 1.0f);
}

void VEXO_NotificationsInfo::NotificationComponent::resized()
{
    // On a 300 by 60 row the text is 230 wide from x 60; the title takes y 2 to 30 and the message
    // y 30 to 58.
    const auto column = juce::jmin (getWidth(), getHeight());
    const auto textWidth = juce::jmax (0, getWidth() - column - 10);
    const auto textHeight = juce::jmax (0, getHeight() - 4);
    const auto messageHeight = juce::jmin (textHeight, (int) (0.5f * (float) textHeight));

    descriptionLabel.setBounds (column, 2 + textHeight - messageHeight, textWidth, messageHeight);
    titleLabel.setBounds (column, 2, textWidth, textHeight - messageHeight);
}

void VEXO_NotificationsInfo::NotificationComponent::updateVisualState()
{
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);
    addAndMakeVisible (timeLabel);
    resized();
}

//==============================================================================
VEXO_NotificationsInfo::VEXO_NotificationsInfo (QV_GraphicThemes& themes, QV_CalloutPresenter& presenter,
                                                NotificationManager& manager)
    : QV_Component ("Notifications Info", themes),
      notificationList (QV_ListPanel::flexList (juce::FlexBox::Direction::column, 60, 4.0f),
                        QV_ListPanel::Axis::vertical),
      calloutPresenter (presenter),
      notificationManager (manager),
      titleLabel ("Notifications",
                  QV_Label::largeText (juce::Colours::black, juce::Justification::centred, QV_Fonts::regular),
                  "Title Label"),
      emptyLabel ("There are no notifications",
                  QV_Label::standardText (secondaryGrey, juce::Justification::centred, QV_Fonts::italic),
                  "No Notification Label")
{
    notificationList.setName ("Notification List");

    using QV_AccessibilityHelpers::makeComponentAccessible;
    makeComponentAccessible (titleLabel, true, themes.translated ("Notifications"));
    makeComponentAccessible (emptyLabel, true, themes.translated ("There are no notifications"));
    makeComponentAccessible (notificationList, true, themes.translated ("Notification List"));

    // Registered before the first build, so no event is missed between the two.
    notificationManager.addListener (this);

    updateNotificationStatus();
    updateVisualState();

    notificationList.onItemClicked = [this] (QV_ListPanel&, QV_ListPanel::Item& item) { openRow (item); };
}

VEXO_NotificationsInfo::~VEXO_NotificationsInfo()
{
    // Unregistering here stops the manager calling into a destroyed view.
    notificationManager.removeListener (this);
}

// The millisecond time is shown with the date only, without the time of day.
juce::String VEXO_NotificationsInfo::dateText (juce::int64 creationTimeMs)
{
    return juce::Time (creationTimeMs).toString (true, false);
}

//==============================================================================
void VEXO_NotificationsInfo::resized()
{
    // The title takes 50 pixels, or the whole height when that is less, and none when it is not a
    // child.
    const auto titleHeight = titleLabel.getParentComponent() == this ? juce::jmin (getHeight(), 50) : 0;
    titleLabel.setBounds (0, 0, getWidth(), titleHeight);

    const juce::Rectangle<int> rest (0, titleHeight, getWidth(), getHeight() - titleHeight);

    // Only one of the list and the empty text is a child at a time, so only that one gets the
    // rest.
    if (notificationList.getParentComponent() == this)
        notificationList.setBounds (rest);
    else if (emptyLabel.getParentComponent() == this)
        emptyLabel.setBounds (rest);
}

void VEXO_NotificationsInfo::updateVisualState()
{
    addAndMakeVisible (titleLabel);
    resized();

    // Read after a rebuild, so the choice follows the rows just built.
    const auto hasRows = ! notificationList.items.isEmpty();

    if (hasRows)
        addAndMakeVisible (notificationList);
    else
        removeChildComponent (&notificationList);

    resized();

    if (hasRows)
        removeChildComponent (&emptyLabel);
    else
        addAndMakeVisible (emptyLabel);

    resized();
}

void VEXO_NotificationsInfo::updateNotificationStatus()
{
    // Each rebuild starts from an empty list, so rows are never duplicated.
    notificationList.clearAllItems (false, false);

    // The rows follow the order of the manager's list.
    for (auto* notification : notificationManager.notifications)
    {
        notificationList.insertItem (new NotificationComponent (*notification, notificationManager, graphicThemes),
                                     true, -1, true, false);
        resized();
    }

    updateVisualState();
}

void VEXO_NotificationsInfo::notificationAdded (NotificationManager*, NotificationManager::Notification*)
{
    updateNotificationStatus();
}

// Every event, even one that marks a single notification seen, rebuilds every row.
void VEXO_NotificationsInfo::notificationSeen (NotificationManager*, NotificationManager::Notification*)
{
    updateNotificationStatus();
}

void VEXO_NotificationsInfo::notificationManagerChanged (NotificationManager*)
{
    updateNotificationStatus();
}

void VEXO_NotificationsInfo::openRow (QV_ListPanel::Item& item)
{
    // dynamic_cast gives null for an item whose content is not a row.
    const auto* row = dynamic_cast<NotificationComponent*> (item.content);

    // A row whose notification was removed in the meantime only closes the callout.
    if (auto* notification = row != nullptr ? row->findNotification() : nullptr)
    {
        // The notification is marked read before its action runs.
        notificationManager.readNotification (notification);

        // Run from a copy: the action may change the list and delete the record.
        if (auto action = notification->action)
            action();
    }

    // The callout closes in every case, also when no row or notification was found.
    calloutPresenter.hideCurrentCallout();
}
