/*
 * Tests for QV_CancellableLambdaInvoker that run through the message loop. Each test asks for a
 * delayed call with callAfterDelay, then keeps, overwrites, cancels or deletes the returned
 * Handle. It pumps messages with the TestSupport helpers and checks how often and in what order
 * the functions ran. The tests show three things about the handle: it is already null while its
 * function runs, it is null after a cancel or delete, and only the handle a variable still holds
 * can stop its call. To prove a cancelled call would already have fired, a sentinel call with
 * twice the longest delay is awaited.
 */
#include "ground/QV_CancellableLambdaInvoker.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Invoker = QV_CancellableLambdaInvoker;

TEST (CancellableLambdaInvoker, RunsOnceAfterTheDelayWithItsHandleAlreadyNull)
{
    // A negative delay and a zero delay must still give a deferred call, just as the positive ones
    // do.
    for (const int delayMs : { -5, 0, 1, 30 })
    {
        SCOPED_TRACE (delayMs);
        int calls = 0;
        bool handleWasNullDuringCall = false;
        Invoker::Handle handle;

        // The lambda reads the handle by reference and so sees this assignment. The assignment is
        // done before any message is pumped, because the call never runs synchronously.
        handle = Invoker::callAfterDelay (delayMs,
                                          [&]
                                          {
                                              ++calls;
                                              handleWasNullDuringCall = handle.get() == nullptr;
                                          });

        ASSERT_NE (handle.get(), nullptr);
        EXPECT_EQ (calls, 0) << "never runs synchronously";

        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calls > 0; }));
        // After the first run, this waits three times the delay, but at least 30 ms (90 ms when
        // delayMs is 30), so that a second firing would be counted.
        TestSupport::pumpFor (3 * juce::jmax (delayMs, 10));

        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (handleWasNullDuringCall);
        EXPECT_EQ (handle.get(), nullptr);
    }
}

TEST (CancellableLambdaInvoker, AShorterDelayFiresFirst)
{
    juce::StringArray ran;
    // The calls are asked for longest first, so the order that results must come from the delays
    // and not from the order of the requests.
    Invoker::callAfterDelay (40, [&] { ran.add ("later"); });
    Invoker::callAfterDelay (0, [&] { ran.add ("sooner"); });

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ran.size() == 2; }));
    EXPECT_EQ (ran, juce::StringArray ({ "sooner", "later" }));
}

/** Runs the message loop until a call asked for now, with a delay longer than any the test used,
    has run: a cancelled call that had still been pending would have run before it. */
void pumpPastTheDelaysOfCancelledCalls (int longestDelayMs)
{
    bool sentinelRan = false;
    // With longestDelayMs at 20 the sentinel waits 40 ms. Shorter delays fire first, as
    // AShorterDelayFiresFirst checks.
    Invoker::callAfterDelay (2 * longestDelayMs, [&] { sentinelRan = true; });
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return sentinelRan; }));
}

TEST (CancellableLambdaInvoker, CancellingBeforeTheDelayPreventsTheCall)
{
    for (const bool throughDelete : { false, true })
    {
        SCOPED_TRACE (throughDelete ? "deleting the invoker" : "cancel()");
        int calls = 0;
        bool cancelled = false;
        Invoker::Handle handle;

        // Cancel from inside another message-thread callback, as an owner would. It is posted
        // before the call is asked for, so it comes first in the message queue whatever the
        // machine's load: the timer posts its callback only once the delay has passed.
        juce::MessageManager::callAsync (
            [&handle, &cancelled, throughDelete]
            {
                if (throughDelete)
                    delete handle.get();
                else
                    Invoker::cancel (handle);

                cancelled = true;
            });

        // The handle is assigned after the cancelling callback was posted but before any pumping,
        // so that callback reads the real handle.
        handle = Invoker::callAfterDelay (20, [&] { ++calls; });

        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cancelled; }));
        EXPECT_EQ (handle.get(), nullptr);

        pumpPastTheDelaysOfCancelledCalls (20);
        EXPECT_EQ (calls, 0);
    }
}

TEST (CancellableLambdaInvoker, CancellingAfterTheCallRanFindsANullHandle)
{
    int calls = 0;
    // The handle is kept past the call, so the invoker itself must have cleared it by the time the
    // function has run.
    auto handle = Invoker::callAfterDelay (1, [&] { ++calls; });
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calls == 1; }));

    EXPECT_EQ (handle.get(), nullptr);
    // Cancelling through a handle that is already null must neither run the function again nor
    // fail.
    Invoker::cancel (handle);
    EXPECT_EQ (calls, 1);
}

TEST (CancellableLambdaInvoker, OverwrittenHandlesStillRunAndOnlyTheHeldOneCanBeCancelled)
{
    juce::StringArray ran;
    // Overwriting a handle cancels nothing: "first" and "third" lose their handles but still run.
    // Only "second", whose handle is still held, is cancelled.
    auto handle = Invoker::callAfterDelay (10, [&] { ran.add ("first"); });
    handle = Invoker::callAfterDelay (10, [&] { ran.add ("second"); });
    auto third = Invoker::callAfterDelay (10, [&] { ran.add ("third"); });
    third = Invoker::callAfterDelay (10, [&] { ran.add ("fourth"); });

    Invoker::cancel (handle);

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ran.size() == 3; }));
    // "second" shares the 10 ms delay, so waiting past it shows the cancelled call stayed
    // cancelled.
    pumpPastTheDelaysOfCancelledCalls (10);
    // All four calls share one delay, so the result is sorted, making the check independent of
    // firing order.
    ran.sort (false);
    EXPECT_EQ (ran, juce::StringArray ({ "first", "fourth", "third" }));
}

TEST (CancellableLambdaInvoker, TheFunctionMayAskForANewCallAndDestroyTheHandleHolder)
{
    struct Holder
    {
        Invoker::Handle pending;
        // The holder cancels on destruction, as an owner of a pending call would.
        ~Holder() { Invoker::cancel (pending); }
    };

    auto holder = std::make_unique<Holder>();
    int calls = 0;

    holder->pending = Invoker::callAfterDelay (1,
                                               [&]
                                               {
                                                   ++calls;
                                                   // This destroys the holder while its call is
                                                   // running, so cancel is given the handle of the call
                                                   // in progress, which is already null by then.
                                                   holder.reset();
                                                   // A new call asked for from inside a running
                                                   // function must still be scheduled and run, which
                                                   // brings calls to 2.
                                                   Invoker::callAfterDelay (1, [&] { ++calls; });
                                               });

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calls == 2; }));
    EXPECT_EQ (holder, nullptr);
}

TEST (CancellableLambdaInvoker, AnEmptyFunctionIsIgnored)
{
    // An empty function gives a null handle, so there is nothing to cancel.
    const auto handle = Invoker::callAfterDelay (1, std::function<void()>());
    EXPECT_EQ (handle.get(), nullptr);

    // Firing an empty function would throw from the timer callback and end the process.
    TestSupport::pumpFor (30);
    SUCCEED();
}
} // namespace
