#include "ground/QV_CancellableLambdaInvoker.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Invoker = QV_CancellableLambdaInvoker;

TEST (CancellableLambdaInvoker, RunsOnceAfterTheDelayWithItsHandleAlreadyNull)
{
    for (const int delayMs : { -5, 0, 1, 30 })
    {
        SCOPED_TRACE (delayMs);
        int calls = 0;
        bool handleWasNullDuringCall = false;
        Invoker::Handle handle;

        handle = Invoker::callAfterDelay (delayMs,
                                          [&]
                                          {
                                              ++calls;
                                              handleWasNullDuringCall = handle.get() == nullptr;
                                          });

        ASSERT_NE (handle.get(), nullptr);
        EXPECT_EQ (calls, 0) << "never runs synchronously";

        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calls > 0; }));
        TestSupport::pumpFor (3 * juce::jmax (delayMs, 10));

        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (handleWasNullDuringCall);
        EXPECT_EQ (handle.get(), nullptr);
    }
}

TEST (CancellableLambdaInvoker, AShorterDelayFiresFirst)
{
    juce::StringArray ran;
    Invoker::callAfterDelay (40, [&] { ran.add ("later"); });
    Invoker::callAfterDelay (0, [&] { ran.add ("sooner"); });

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ran.size() == 2; }));
    EXPECT_EQ (ran, juce::StringArray ({ "sooner", "later" }));
}

TEST (CancellableLambdaInvoker, CancellingBeforeTheDelayPreventsTheCall)
{
    for (const bool throughDelete : { false, true })
    {
        SCOPED_TRACE (throughDelete ? "deleting the invoker" : "cancel()");
        int calls = 0;
        auto handle = Invoker::callAfterDelay (20, [&] { ++calls; });

        // Cancel from inside another message-thread callback, as an owner would.
        juce::MessageManager::callAsync (
            [handle, throughDelete]
            {
                if (throughDelete)
                    delete handle.get();
                else
                    Invoker::cancel (handle);
            });

        TestSupport::pumpFor (80);
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (handle.get(), nullptr);
    }
}

TEST (CancellableLambdaInvoker, CancellingAfterTheCallRanFindsANullHandle)
{
    int calls = 0;
    auto handle = Invoker::callAfterDelay (1, [&] { ++calls; });
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calls == 1; }));

    EXPECT_EQ (handle.get(), nullptr);
    Invoker::cancel (handle);
    EXPECT_EQ (calls, 1);
}

TEST (CancellableLambdaInvoker, OverwrittenHandlesStillRunAndOnlyTheHeldOneCanBeCancelled)
{
    juce::StringArray ran;
    auto handle = Invoker::callAfterDelay (10, [&] { ran.add ("first"); });
    handle = Invoker::callAfterDelay (10, [&] { ran.add ("second"); });
    auto third = Invoker::callAfterDelay (10, [&] { ran.add ("third"); });
    third = Invoker::callAfterDelay (10, [&] { ran.add ("fourth"); });

    Invoker::cancel (handle);

    TestSupport::pumpFor (80);
    ran.sort (false);
    EXPECT_EQ (ran, juce::StringArray ({ "first", "fourth", "third" }));
}

TEST (CancellableLambdaInvoker, TheFunctionMayAskForANewCallAndDestroyTheHandleHolder)
{
    struct Holder
    {
        Invoker::Handle pending;
        ~Holder() { Invoker::cancel (pending); }
    };

    auto holder = std::make_unique<Holder>();
    int calls = 0;

    holder->pending = Invoker::callAfterDelay (1,
                                               [&]
                                               {
                                                   ++calls;
                                                   holder.reset();
                                                   Invoker::callAfterDelay (1, [&] { ++calls; });
                                               });

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calls == 2; }));
    EXPECT_EQ (holder, nullptr);
}

TEST (CancellableLambdaInvoker, AnEmptyFunctionIsIgnored)
{
    const auto handle = Invoker::callAfterDelay (1, std::function<void()>());
    EXPECT_EQ (handle.get(), nullptr);

    // Firing an empty function would throw from the timer callback and end the process.
    TestSupport::pumpFor (30);
    SUCCEED();
}
} // namespace
