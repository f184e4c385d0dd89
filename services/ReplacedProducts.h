#pragma once

#include "ground/SerialWorker.h"
#include "ground/platform/LoopPassCaller.h"
#include "services/Product.h"

/** The products a refresh replaced, let go a few milliseconds' worth in each pass of the
    message loop, the newest first. Dropping tens of thousands of them at once, in the turn
    that announces the new catalogue, held the loop for tens of milliseconds. A product that a
    job still holds lives on with the job, as it would have anyway. Once the last is gone, the
    allocator is asked, on a thread of its own, to hand the pages they freed back to the system.

    Message thread only.
*/
class ReplacedProducts final
{
public:
    ReplacedProducts() = default;

    /** Takes over the products, leaving `replaced` empty; they are let go in later passes. */
    void takeOver (juce::ReferenceCountedArray<Product>& replaced);

    /** Lets go of every product still waiting, now. */
    void releaseAllNow();

    bool isEmpty() const noexcept { return waiting.isEmpty(); }

private:
    void releaseSlice();

    juce::ReferenceCountedArray<Product> waiting;
    LoopPassCaller slices { [this] { releaseSlice(); } };

    // Handing the freed pages back walks the allocator's free blocks: tens of milliseconds
    // after a long catalogue, kept off the message thread.
    SerialWorker pageReturner { "Freed Pages Return" };

    JUCE_DECLARE_NON_COPYABLE (ReplacedProducts)
};
