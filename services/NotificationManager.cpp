#include "services/NotificationManager.h"

//==============================================================================
int NotificationManager::NotificationSorter::compareElements (const Notification* first,
                                                              const Notification* second) noexcept
{
    if (first->seen != second->seen)
        return first->seen ? 1 : -1;

    if (first->creationTime != second->creationTime)
        return first->creationTime < second->creationTime ? -1 : 1;

    return 0;
}

//==============================================================================
NotificationManager::NotificationManager()
{
    // Made here, on the constructing thread, so that other threads only ever copy it.
    selfReference = this;

    clearNotifications();
    startTimer (changeCheckIntervalMs);
}

NotificationManager::~NotificationManager()
{
    masterReference.clear();
    byIdentifier.clear();
    notifications.clear();
    stopTimer();
    cancelPendingUpdate();
}

//==============================================================================
void NotificationManager::addNotification (const juce::String& identifier,
                                           const juce::String& title,
                                           const juce::String& message,
                                           std::function<void()> action)
{
    auto record = std::make_shared<Notification>();
    record->identifier = identifier;
    record->title = title;
    record->message = message;
    record->creationTime = juce::Time::currentTimeMillis();
    record->action = std::move (action);

    runOnMessageThread ([record] (NotificationManager& manager)
    {
        const auto key = identifierKey (record->identifier);

        if (manager.byIdentifier.count (key) > 0)
            return;

        auto* added = manager.notifications.add (new Notification (std::move (*record)));
        manager.byIdentifier.emplace (key, added);

        // The list is kept sorted, so only a record out of order at the end needs a sort; a
        // refresh adds one per product, which would otherwise sort the whole list every time.
        const auto count = manager.notifications.size();
        NotificationSorter sorter;

        if (count >= 2 && sorter.compareElements (manager.notifications.getUnchecked (count - 2), added) > 0)
            manager.sortNotifications();

        manager.postToListeners ([added] (NotificationManager& owner, Listener& listener)
        {
            listener.notificationAdded (&owner, added);
        }, added);
    });
}

void NotificationManager::removeNotification (const juce::String& identifier)
{
    runOnMessageThread ([identifier] (NotificationManager& manager)
    {
        manager.changed = true;

        const auto found = manager.byIdentifier.find (identifierKey (identifier));

        if (found == manager.byIdentifier.end())
            return;

        // Removing keeps the sorted list sorted.
        manager.notifications.removeObject (found->second);
        manager.byIdentifier.erase (found);
    });
}

void NotificationManager::readNotification (Notification* notification)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (contains (notification))
    {
        if (notification->seen)
            return;

        notification->seen = true;

        postToListeners ([notification] (NotificationManager& owner, Listener& listener)
        {
            listener.notificationSeen (&owner, notification);
        }, notification);
    }

    sortNotifications();
}

void NotificationManager::clearNotifications()
{
    runOnMessageThread ([] (NotificationManager& manager)
    {
        manager.byIdentifier.clear();
        manager.notifications.clear();
        manager.changed = true;
    });
}

bool NotificationManager::contains (const Notification* notification) const
{
    return notification != nullptr && notifications.contains (notification);
}

int NotificationManager::getNumUnseen() const
{
    int unseen = 0;

    for (const auto* notification : notifications)
        if (! notification->seen)
            ++unseen;

    return unseen;
}

void NotificationManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void NotificationManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void NotificationManager::runChangeCheckNow()
{
    timerCallback();
}

void NotificationManager::timerCallback()
{
    if (changed)
        triggerAsyncUpdate();

    changed = false;
}

void NotificationManager::handleAsyncUpdate()
{
    listeners.call ([this] (Listener& listener) { listener.notificationManagerChanged (this); });
}

//==============================================================================
void NotificationManager::runOnMessageThread (std::function<void (NotificationManager&)> change)
{
    // The message thread, or a thread that holds its lock, may change the list at once.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        change (*this);
        return;
    }

    juce::MessageManager::callAsync ([weakSelf = selfReference, change = std::move (change)]
    {
        if (auto* manager = weakSelf.get())
            change (*manager);
    });
}

void NotificationManager::postToListeners (std::function<void (NotificationManager&, Listener&)> call,
                                           const Notification* subject)
{
    juce::MessageManager::callAsync ([weakSelf = selfReference, call = std::move (call), subject]
    {
        auto* manager = weakSelf.get();

        // A record removed before the call runs is not announced: its address may be gone,
        // and the removal is reported by the next change check anyway.
        if (manager == nullptr || ! manager->contains (subject))
            return;

        manager->listeners.call ([manager, &call] (Listener& listener) { call (*manager, listener); });
    });
}

void NotificationManager::sortNotifications()
{
    NotificationSorter sorter;
    notifications.sort (sorter, true);
}

// juce::String::equalsIgnoreCase compares the characters' upper-case forms, so two identifiers
// are equal ignoring case exactly when their upper-case texts are equal.
juce::String NotificationManager::identifierKey (const juce::String& identifier)
{
    return identifier.toUpperCase();
}
