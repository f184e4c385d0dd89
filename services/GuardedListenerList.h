#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** A listener list that several threads may add to, remove from and call at once.

    Listeners are called most recently added first, from a snapshot taken under the lock but
    never while holding it, so a listener may take other locks (the message-manager lock, say)
    without risking a deadlock. A listener removed before its turn comes is skipped; one whose
    call has already begun on another thread finishes that call, so stop the threads that raise
    events before deleting a listener.
*/
template <typename ListenerClass>
class GuardedListenerList final
{
public:
    void add (ListenerClass* listener)
    {
        const std::lock_guard<std::mutex> guard (lock);
        listeners.add (listener);
    }

    void remove (ListenerClass* listener)
    {
        const std::lock_guard<std::mutex> guard (lock);
        listeners.remove (listener);
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        listeners.clear();
    }

    template <typename Callback>
    void call (Callback&& callback)
    {
        juce::Array<ListenerClass*> snapshot;

        {
            const std::lock_guard<std::mutex> guard (lock);
            snapshot = listeners.getListeners();
        }

        for (int i = snapshot.size(); --i >= 0;)
        {
            auto* listener = snapshot.getUnchecked (i);

            if (contains (listener))
                callback (*listener);
        }
    }

private:
    bool contains (ListenerClass* listener)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return listeners.contains (listener);
    }

    std::mutex lock;
    juce::ListenerList<ListenerClass> listeners;
};
