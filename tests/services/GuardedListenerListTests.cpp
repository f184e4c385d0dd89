#include "services/GuardedListenerList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
struct Listener
{
    virtual ~Listener() = default;
    virtual void event() = 0;
};

/** Its call blocks until it is let go. */
template <typename... Bases>
struct BlockingListener final : public Listener, public Bases...
{
    void event() override
    {
        entered = true;

        while (! letGo)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        ++calls;
    }

    std::atomic<bool> entered { false }, letGo { false };
    std::atomic<int> calls { 0 };
};

/** Removes the listener on another thread while its call runs; returns whether the removal
    returned before the call was let go. */
template <typename ListenerType>
bool removalReturnsWhileTheCallRuns (ListenerType& listener)
{
    GuardedListenerList<Listener> list;
    list.add (&listener);

    std::thread caller ([&] { list.call ([] (Listener& l) { l.event(); }); });

    while (! listener.entered)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::atomic<bool> removed { false };
    std::thread remover ([&]
    {
        list.remove (&listener);
        removed = true;
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const bool returnedEarly = removed;

    listener.letGo = true;
    remover.join();
    caller.join();

    list.call ([] (Listener& l) { l.event(); });
    EXPECT_EQ (listener.calls, 1) << "never called after its removal";
    return returnedEarly;
}
} // namespace

TEST (GuardedListenerListTest, RemovalWaitsForARunningCallOnlyForListenersThatAskForIt)
{
    BlockingListener<ListenerRemovalWaitsForCalls> waiting;
    EXPECT_FALSE (removalReturnsWhileTheCallRuns (waiting));

    BlockingListener<> plain;
    EXPECT_TRUE (removalReturnsWhileTheCallRuns (plain));
}

TEST (GuardedListenerListTest, AListenerMayRemoveItselfDuringItsOwnCall)
{
    struct SelfRemoving final : public Listener, public ListenerRemovalWaitsForCalls
    {
        explicit SelfRemoving (GuardedListenerList<Listener>& l) : list (l) {}
        void event() override { list.remove (this); ++calls; }

        GuardedListenerList<Listener>& list;
        int calls = 0;
    };

    GuardedListenerList<Listener> list;
    SelfRemoving listener (list);
    list.add (&listener);

    list.call ([] (Listener& l) { l.event(); });
    list.call ([] (Listener& l) { l.event(); });
    EXPECT_EQ (listener.calls, 1);
}
