#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** Marks a listener of a GuardedListenerList that must never be called once its removal has
    returned: removing it waits until its calls running on other threads have ended, so it may
    be destroyed right after. Its handlers must therefore never wait for a thread that removes
    it (no message-manager lock, no blocking hand-over to the message thread).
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
    events before deleting a listener - unless the listener derives from
    ListenerRemovalWaitsForCalls, whose removal waits for such calls.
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
        std::unique_lock<std::mutex> guard (lock);
        listeners.remove (listener);

        if (dynamic_cast<ListenerRemovalWaitsForCalls*> (listener) == nullptr)
            return;

        // A call made on this thread is left alone: the listener may remove itself.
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
        juce::Array<ListenerClass*> snapshot;

        {
            const std::lock_guard<std::mutex> guard (lock);
            snapshot = listeners.getListeners();
        }

        for (int i = snapshot.size(); --i >= 0;)
        {
            auto* listener = snapshot.getUnchecked (i);

            if (! enter (listener))
                continue;

            callback (*listener);
            leave (listener);
        }
    }

private:
    struct RunningCall
    {
        ListenerClass* listener;
        std::thread::id thread;
    };

    /** Registers the call when the listener is still in the list. */
    bool enter (ListenerClass* listener)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! listeners.contains (listener))
            return false;

        running.push_back ({ listener, std::this_thread::get_id() });
        return true;
    }

    void leave (ListenerClass* listener)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto self = std::this_thread::get_id();
        const auto found = std::find_if (running.begin(), running.end(),
                                         [&] (const RunningCall& c) { return c.listener == listener && c.thread == self; });

        if (found != running.end())
            running.erase (found);

        // Under the lock, so that a remover that returns cannot see the list gone before this.
        callEnded.notify_all();
    }

    std::mutex lock;
    std::condition_variable callEnded;
    juce::ListenerList<ListenerClass> listeners; // guarded by lock
    std::vector<RunningCall> running;            // guarded by lock
};
