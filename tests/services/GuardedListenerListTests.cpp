/*
 * Tests that removing a listener from a GuardedListenerList waits for a call running on another
 * thread, that a listener may remove itself from inside its own call, and that plain remove()
 * waits only for listener types that also derive from ListenerRemovalWaitsForCalls. Each threaded
 * test holds a call open in a spin on an atomic flag, starts the removal on a second thread,
 * sleeps 50 ms, and checks whether the removal has returned. It then releases the call and joins
 * both threads.
 */
#include "ground/GuardedListenerList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// call() spins until release is set, so a test can keep one call running on another thread for as
// long as it needs.
struct Listener
{
    std::atomic<bool> inCall { false }, release { false };
    std::atomic<int> calls { 0 };

    void call()
    {
        inCall = true;
        ++calls;

        while (! release)
            std::this_thread::yield();

        inCall = false;
    }
};
} // namespace

TEST (GuardedListenerList, RemovingAndWaitingReturnsOnlyAfterACallRunningOnAnotherThreadHasEnded)
{
    GuardedListenerList<Listener> list;
    Listener listener;
    list.add (&listener);

    std::thread caller ([&] { list.call ([] (Listener& l) { l.call(); }); });

    while (! listener.inCall)
        std::this_thread::yield();

    std::atomic<bool> removed { false };
    std::thread remover (
        [&]
        {
            list.removeAndWaitForCall (&listener);
            removed = true;
        });

    // If removed is still false after this pause, removeAndWaitForCall blocked while the call
    // spun.
    juce::Thread::sleep (50);
    EXPECT_FALSE (removed.load());

    listener.release = true;
    remover.join();
    caller.join();
    EXPECT_TRUE (removed.load());
    EXPECT_FALSE (listener.inCall.load());

    // The removed listener must not be reached again, so calls stays at 1 from the first call.
    list.call ([] (Listener& l) { l.call(); });
    EXPECT_EQ (listener.calls.load(), 1);
}

TEST (GuardedListenerList, AListenerMayRemoveItselfDuringItsOwnCall)
{
    GuardedListenerList<Listener> list;
    Listener listener;
    // Setting release first makes l.call() return at once, so the removal below runs inside the
    // list's own call on the same thread.
    listener.release = true;
    list.add (&listener);

    list.call (
        [&] (Listener& l)
        {
            l.call();
            list.removeAndWaitForCall (&l);
        });
    list.call ([] (Listener& l) { l.call(); });
    EXPECT_EQ (listener.calls.load(), 1);
}

//==============================================================================
namespace
{
struct Observer
{
    virtual ~Observer() = default;
    virtual void event() = 0;
};

/** Its call blocks until it is let go. */
template <typename... Bases>
struct BlockingObserver final : public Observer, public Bases...
{
    void event() override
    {
        entered = true;

        while (! letGo)
            std::this_thread::yield();

        ++calls;
    }

    std::atomic<bool> entered { false }, letGo { false };
    std::atomic<int> calls { 0 };
};

/** Removes the observer with remove() on another thread while its call runs; returns whether
    the removal returned before the call was let go. */
template <typename ObserverType>
bool plainRemovalReturnsWhileTheCallRuns (ObserverType& observer)
{
    GuardedListenerList<Observer> list;
    list.add (&observer);

    std::thread caller ([&] { list.call ([] (Observer& o) { o.event(); }); });

    while (! observer.entered)
        std::this_thread::yield();

    std::atomic<bool> removed { false };
    std::thread remover (
        [&]
        {
            list.remove (&observer);
            removed = true;
        });

    juce::Thread::sleep (50);
    // Sampled before letGo is set, so true means remove() returned while the call was still
    // running.
    const bool returnedEarly = removed;

    observer.letGo = true;
    remover.join();
    caller.join();
    return returnedEarly;
}
} // namespace

TEST (GuardedListenerList, PlainRemovalWaitsForARunningCallOnlyForListenersThatAskForIt)
{
    // The ListenerRemovalWaitsForCalls base makes remove() wait. With no Bases it returns early.
    BlockingObserver<ListenerRemovalWaitsForCalls> waiting;
    EXPECT_FALSE (plainRemovalReturnsWhileTheCallRuns (waiting));

    BlockingObserver<> plain;
    EXPECT_TRUE (plainRemovalReturnsWhileTheCallRuns (plain));
}
