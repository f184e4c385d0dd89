#pragma once

#include "ground/QV_IndexedListenerArray.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** Marks a listener of a GuardedListenerList that must never be called once its removal has
    returned: remove() treats it as removeAndWaitForCall() does, so it may be destroyed right
    after, also by an owner that removes it through a service's plain removeListener(). Its
    handlers must therefore never wait for a thread that removes it (no message-manager lock,
    no blocking hand-over to the message thread).
*/
class ListenerRemovalWaitsForCalls
{
public:
    virtual ~ListenerRemovalWaitsForCalls() = default;
};

//==============================================================================
/** A listener list that several threads may add to, remove from and call at once.

    Listeners are called most recently added first, from a snapshot taken under the lock but
    never while holding it, so a listener may take other locks (the message-manager lock, say)
    without risking a deadlock. A listener removed before its turn comes is skipped; one whose
    call has already begun on another thread finishes that call, so stop the threads that raise
    events before deleting a listener, or remove it with removeAndWaitForCall() (which remove()
    does for a listener derived from ListenerRemovalWaitsForCalls).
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
        if (dynamic_cast<ListenerRemovalWaitsForCalls*> (listener) != nullptr)
        {
            removeAndWaitForCall (listener);
            return;
        }

        const std::lock_guard<std::mutex> guard (lock);
        listeners.remove (listener);
    }

    /** Removes the listener and, when a call to it is running on another thread, waits until
        that call has returned, so the listener may be deleted right after. Only for listeners
        whose calls never wait for the thread that removes them. */
    void removeAndWaitForCall (ListenerClass* listener)
    {
        std::unique_lock<std::mutex> guard (lock);
        listeners.remove (listener);
        const auto self = std::this_thread::get_id();

        callEnded.wait (guard,
                        [&]
                        {
                            return std::none_of (running.begin(), running.end(),
                                                 [&] (const RunningCall& c)
                                                 { return c.listener == listener && c.thread != self; });
                        });
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        listeners.clear();
    }

    template <typename Callback>
    void call (Callback&& callback)
    {
        std::vector<ListenerClass*> snapshot;

        {
            const std::lock_guard<std::mutex> guard (lock);
            snapshot = listeners.getListeners().toVector();
        }

        for (auto i = snapshot.rbegin(); i != snapshot.rend(); ++i)
        {
            auto* listener = *i;

            if (! beginCall (listener))
                continue;

            const RunningCallEnd end { *this, listener };
            callback (*listener);
        }
    }

private:
    struct RunningCall
    {
        ListenerClass* listener;
        std::thread::id thread;
    };

    struct RunningCallEnd
    {
        GuardedListenerList& list;
        ListenerClass* listener;

        ~RunningCallEnd() { list.endCall (listener); }
    };

    bool beginCall (ListenerClass* listener)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! listeners.contains (listener))
            return false;

        running.push_back ({ listener, std::this_thread::get_id() });
        return true;
    }

    void endCall (ListenerClass* listener)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto self = std::this_thread::get_id();
            running.erase (std::find_if (running.begin(), running.end(),
                                         [&] (const RunningCall& c)
                                         { return c.listener == listener && c.thread == self; }));
        }

        callEnded.notify_all();
    }

    std::mutex lock;
    std::condition_variable callEnded;
    std::vector<RunningCall> running; // calls under way, on any thread; guarded by lock
    // Every product card joins and leaves, so joining, leaving and the check before each call
    // find a listener without searching the list.
    juce::ListenerList<ListenerClass, QV_IndexedListenerArray<ListenerClass>> listeners;
};
