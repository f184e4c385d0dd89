#pragma once

/** The scheduling of threads that do long processor work which can wait a moment. */
namespace ThreadPriority
{
/** From now on, the calling thread lets the other threads of the program go first on the
    processor. For workers such as picture decoders: without it, pictures arriving by the
    thousand kept every processor busy decoding, and the downloads bringing the next ones, which
    need the processor only for moments between waits for the network, waited for it each time.

    On Linux it raises the thread's nice value (juce's low thread priority changes nothing
    there). Not the idle scheduling class, although a waking thread takes the processor from an
    idle-class one at once: such a thread takes locks the message thread takes too (the
    allocator's area a decoded picture's memory comes from, which the message thread locks
    again when it lets the picture go; the queue of posted messages; the cache's deliveries),
    and on a machine kept busy at the normal priority it may not run again for a long time
    while it holds one, and the window waits with it. A raised nice value leaves it a small
    share that it always gets. On macOS a juce::Thread::Priority::low worker already runs at a
    lower quality of service, and this does nothing. A thread cannot take it back: call it only
    on a thread that does such work alone.
*/
void yieldToOtherThreads();

/** How much yieldToOtherThreads raises the nice value on Linux: ten steps leave the thread about
    a tenth of the share of a thread at the program's own value. */
constexpr int niceValueRaise = 10;
} // namespace ThreadPriority
