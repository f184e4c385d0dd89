#include "services/ReplacedProducts.h"

void ReplacedProducts::takeOver (juce::ReferenceCountedArray<Product>& replaced)
{
    if (replaced.isEmpty())
        return;

    if (waiting.isEmpty())
        waiting.swapWith (replaced);
    else
        waiting.addArray (replaced);

    replaced.clear();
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

    if (! productsLeft)
        slices.stop();
}
