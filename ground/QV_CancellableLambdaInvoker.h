#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Runs a function once, on the message thread, after a delay, and lets the one who asked
    for it cancel it before it runs.

    The pending call owns itself: it deletes itself just before it calls the function, or
    when the holder of its handle cancels it. The caller keeps only a weak reference, which
    reads null once the call has run or was cancelled. Dropping or overwriting that handle
    cancels nothing; owners cancel their pending calls in their destructors.

    Message thread only.
*/
class QV_CancellableLambdaInvoker final : private juce::Timer
{
public:
    using Handle = juce::WeakReference<QV_CancellableLambdaInvoker>;

    /** Schedules the function to run once after delayMs milliseconds (the timer's minimum
        period of 1 ms when less). An empty function is ignored: nothing is scheduled and the
        returned handle reads null.
    */
    static Handle callAfterDelay (int delayMs, std::function<void()> function);

    /** Cancels the call that the handle still refers to: its timer stops and it is deleted,
        so the function never runs. Does nothing when the handle reads null.
    */
    static void cancel (const Handle& handle);

    /** Clears the weak references to this call, destroys the function and stops the timer.
        Deleting a pending call through its handle is the same as cancel().
    */
    ~QV_CancellableLambdaInvoker() override;

private:
    //==============================================================================
    explicit QV_CancellableLambdaInvoker (std::function<void()> functionToCall);

    void timerCallback() override;

    std::function<void()> function;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QV_CancellableLambdaInvoker)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_CancellableLambdaInvoker)
};
