#include "ground/QV_CancellableLambdaInvoker.h"

QV_CancellableLambdaInvoker::Handle QV_CancellableLambdaInvoker::callAfterDelay (int delayMs,
                                                                                 std::function<void()> function)
{
    // An empty function would throw std::bad_function_call from inside the timer callback.
    if (! function)
        return {};

    auto* invoker = new QV_CancellableLambdaInvoker (std::move (function));
    invoker->startTimer (delayMs);
    return invoker;
}

void QV_CancellableLambdaInvoker::cancel (const Handle& handle)
{
    delete handle.get();
}

QV_CancellableLambdaInvoker::QV_CancellableLambdaInvoker (std::function<void()> functionToCall)
    : function (std::move (functionToCall))
{
}

QV_CancellableLambdaInvoker::~QV_CancellableLambdaInvoker()
{
    masterReference.clear();
    function = nullptr;
    stopTimer();
}

void QV_CancellableLambdaInvoker::timerCallback()
{
    // The call is gone before the function runs, so the function may ask for a new call or
    // destroy the object that holds the handle.
    const auto functionToCall = function;
    delete this;
    functionToCall();
}
