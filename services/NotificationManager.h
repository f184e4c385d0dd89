#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <unordered_map>

/** The application's notifications, in memory only.

    The list is kept sorted: unseen notifications before seen ones, each group from the oldest
    to the newest. Additions and first readings are posted to the
    listeners one by one; removals and clearing are only recorded, and reported together as
    notificationManagerChanged() by a check that runs every 2000 ms.

    Threads: the list is changed and read on the message thread only, so views may read
    `notifications` there without a lock. addNotification(), removeNotification() and
    clearNotifications() may be called from any thread: called from another thread they post
    their change to the message thread, so it shows in the list once the message loop has run
    it. readNotification() belongs to the message thread. Every listener call arrives on the
    message thread.
*/
class NotificationManager final : private juce::Timer,
                                  private juce::AsyncUpdater
{
public:
    //==============================================================================
    /** One notification, owned by the list. */
    struct Notification
    {
        juce::String identifier;      ///< Unique in the list, compared ignoring case.
        juce::String title;           ///< First line shown.
        juce::String message;         ///< Text under the title.
        juce::int64 creationTime = 0; ///< Milliseconds since 1970 when it was added.
        std::function<void()> action; ///< What opening it does; may be empty.
        bool seen = false;            ///< Set once the user has opened it.
    };

    /** The order of the list: unseen before seen, then the older before the newer. The list
        sorts stably, so notifications of the same millisecond keep the order of addition. */
    struct NotificationSorter
    {
        static int compareElements (const Notification* first, const Notification* second) noexcept;
    };

    /** Observers of the list. The calls are signals to re-read `notifications`: a posted call
        can arrive after its record was removed, so look the record up (contains()) before
        using its address. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void notificationAdded (NotificationManager*, Notification*) {}
        virtual void notificationSeen (NotificationManager*, Notification*) {}
        virtual void notificationManagerChanged (NotificationManager*) {}
    };

    //==============================================================================
    /** Starts with an empty list whose clearing is reported by the first check, 2000 ms on. */
    NotificationManager();

    /** Clears the list and stops the check; calls no listener, and posted calls that have not
        run yet are dropped. */
    ~NotificationManager() override;

    /** Adds an unseen notification stamped with the current time, unless one with the same
        identifier (ignoring case) is already there; then nothing changes and the action is
        discarded. Posts notificationAdded() when the notification was added. */
    void addNotification (const juce::String& identifier,
                          const juce::String& title,
                          const juce::String& message,
                          std::function<void()> action);

    /** Removes the notification with this identifier (ignoring case), if any, and records a
        change in either case. */
    void removeNotification (const juce::String& identifier);

    /** Marks a notification of the list as seen and posts notificationSeen(); re-sorts the list.
        An already seen notification changes nothing. Message thread only. */
    void readNotification (Notification* notification);

    /** Removes every notification and records a change. */
    void clearNotifications();

    /** True when the record is (still) in the list. Message thread only. */
    bool contains (const Notification* notification) const;

    /** The number of notifications not yet seen. Message thread only. */
    int getNumUnseen() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Runs the periodic change check at once, as the timer does every 2000 ms (tests). */
    void runChangeCheckNow();

    static constexpr int changeCheckIntervalMs = 2000;

    //==============================================================================
    /** The list, sorted; read it on the message thread, and change it only through the
        members above. */
    juce::OwnedArray<Notification> notifications;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void runOnMessageThread (std::function<void (NotificationManager&)> change);
    void postToListeners (std::function<void (NotificationManager&, Listener&)> call, const Notification* subject);
    void sortNotifications();
    static juce::String identifierKey (const juce::String& identifier);

    // Every record of `notifications` under the key of its identifier, so that a refresh, which
    // adds or removes one notification per product, looks each up at once instead of comparing
    // it with the whole list. Changed together with `notifications`; message thread only.
    std::unordered_map<juce::String, Notification*> byIdentifier;

    juce::ListenerList<Listener> listeners;
    bool changed = false; // a removal or clearing since the last check; message thread only

    juce::WeakReference<NotificationManager> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NotificationManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationManager)
};
