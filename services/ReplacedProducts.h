#pragma once

#include "ground/SerialWorker.h"
#include "ground/platform/AllocatorTuning.h"
#include "ground/platform/LoopPassCaller.h"
#include "services/Product.h"

/** The products a refresh replaced, let go a few milliseconds' worth in each pass of the
    message loop, the newest first. Dropping tens of thousands of them at once, in the turn
    that announces the new catalogue, held the loop for tens of milliseconds. A product that a
    job still holds lives on with the job, as it would have anyway.

    Once the last is gone and no more have come for `quietMs`, the pages they freed are handed
    back to the system (returnFreedPages), on a thread of its own. Not at once: the allocator
    locks each of its areas while it hands back that area's free pages, the message thread's
    too, and right after a refresh, while the new list was built in that area and the old one
    torn down, this held the message thread for 300-500 ms (20,000 products). Once the window
    has settled the same work takes a few milliseconds there.

    Message thread only.
*/
class ReplacedProducts final
{
public:
    static constexpr int defaultQuietMs = 3000;

    /** `returnFreedPages` is what hands the freed pages back (the allocator's, by default). */
    explicit ReplacedProducts (std::function<void()> returnFreedPages = AllocatorTuning::returnFreedPages,
                               int quietMs = defaultQuietMs);

    /** Takes over the products, leaving `replaced` empty; they are let go in later passes. */
    void takeOver (juce::ReferenceCountedArray<Product>& replaced);

    /** Lets go of every product still waiting, now. */
    void releaseAllNow();

    bool isEmpty() const noexcept { return waiting.isEmpty(); }

private:
    void releaseSlice();
    void returnPagesLater();

    juce::ReferenceCountedArray<Product> waiting;
    LoopPassCaller slices { [this] { releaseSlice(); } };

    // Handing the freed pages back walks the allocator's free blocks: kept off the message
    // thread, and for a quiet moment.
    const std::function<void()> returnFreedPages;
    const int quietMs;
    SerialWorker pageReturner { "Freed Pages Return" };

    struct QuietTimer final : public juce::Timer
    {
        explicit QuietTimer (ReplacedProducts& o)
            : owner (o)
        {
        }

        void timerCallback() override
        {
            stopTimer();
            owner.returnPagesLater();
        }

        ReplacedProducts& owner;
    } quietTimer { *this };

    JUCE_DECLARE_NON_COPYABLE (ReplacedProducts)
};
