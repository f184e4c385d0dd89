#include "services/GuardedListenerList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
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

    juce::Thread::sleep (50);
    EXPECT_FALSE (removed.load());

    listener.release = true;
    remover.join();
    caller.join();
    EXPECT_TRUE (removed.load());
    EXPECT_FALSE (listener.inCall.load());

    list.call ([] (Listener& l) { l.call(); });
    EXPECT_EQ (listener.calls.load(), 1);
}

TEST (GuardedListenerList, AListenerMayRemoveItselfDuringItsOwnCall)
{
    GuardedListenerList<Listener> list;
    Listener listener;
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
