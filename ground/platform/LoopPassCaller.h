#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/** Calls a function once in each pass of the message loop, from start() until stop(): for
    work done in slices across turns of the loop, where the window's input must get in
    between two slices whatever runs between them.

    On Linux the calls come from a descriptor of its own in JUCE's event loop, one that is
    readable while the caller runs. JUCE runs every posted message there, also those posted
    meanwhile, before it looks at the window's events again; slices brought by a timer joined
    into one long turn whenever the work between two of them (painting, the slices' own
    updates) outlasted the pause before the next, and a click or a close request then waited
    for the last slice. A descriptor is looked at once in each pass of the loop, with the
    window's, so the window's events are read between any two calls. Elsewhere a timer brings
    the calls: the loop there lets input in between posted messages. A start on Linux that
    cannot get a descriptor says so in the log and lets the timer bring the calls of that
    run, so the work they carry still ends; the next start tries for a descriptor again.

    Message thread only.
*/
class LoopPassCaller final
{
public:
    explicit LoopPassCaller (std::function<void()> callback);

    /** Stops the calls; none comes after the destructor. */
    ~LoopPassCaller();

    /** Calls the function in the next pass of the loop and in each pass after, until stop().
        Does nothing when the calls run already. */
    void start();

    /** No further call comes (also when called from the function itself). */
    void stop();

    bool isRunning() const noexcept { return running; }

    /** One call's slice of work: runs `step` once, then again while it returns true (work is
        left) and less than `sliceMs` has passed since the slice began. Returns whether work
        is left. */
    static bool runSlice (double sliceMs, const std::function<bool()>& step);

private:
    struct PassTimer final : public juce::Timer
    {
        explicit PassTimer (LoopPassCaller& o)
            : owner (o)
        {
        }
        void timerCallback() override { owner.callback(); }
        LoopPassCaller& owner;
    };

    std::function<void()> callback;
    bool running = false;

    // Brings the calls where no descriptor does: always on other systems, and on Linux for a
    // run whose start could not get a descriptor (the process had used up its allowance).
    PassTimer timer { *this };

#if JUCE_LINUX || JUCE_BSD
    void openDescriptor();
    void setReadable (bool shouldBeReadable);

    std::shared_ptr<LoopPassCaller*> self = std::make_shared<LoopPassCaller*> (this); // null once destroyed
    int descriptor = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (LoopPassCaller)
};
