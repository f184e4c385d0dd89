#include "services/ReplacedProducts.h"

ReplacedProducts::ReplacedProducts (std::function<void()> returnPages, int quietMilliseconds)
    : returnFreedPages (std::move (returnPages)),
      quietMs (quietMilliseconds)
{
}

void ReplacedProducts::takeOver (juce::ReferenceCountedArray<Product>& replaced)
{
    if (replaced.isEmpty())
        return;

    if (waiting.isEmpty())
        waiting.swapWith (replaced);
    else
        waiting.addArray (replaced);

    replaced.clear();
    quietTimer.stopTimer(); // the pages are handed back once these too are gone
    slices.start();
}

void ReplacedProducts::releaseAllNow()
{
    slices.stop();
    waiting.clear();
}

void ReplacedProducts::releaseSlice()
{
    // About a frame's worth, then the loop's other messages have their turn.
    constexpr double sliceMs = 6.0;

    const auto productsLeft = ! waiting.isEmpty()
                              && LoopPassCaller::runSlice (sliceMs,
                                                           [this]
                                                           {
                                                               waiting.removeLast();
                                                               return ! waiting.isEmpty();
                                                           });

    if (productsLeft)
        return;

    slices.stop();

    // A whole catalogue has just been let go; what it held would otherwise stay with the
    // allocator and the next refresh would take as much again.
    quietTimer.startTimer (quietMs);
}

void ReplacedProducts::returnPagesLater()
{
    if (returnFreedPages != nullptr && ! pageReturner.isBusy())
        pageReturner.post (returnFreedPages);
}
