#pragma once

/** The scheduling of threads that do long processor work which can wait a moment. */
namespace ThreadPriority
{
/** From now on, the calling thread lets the other threads of the program go first on the
    processor. For workers such as picture decoders: without it, pictures arriving by the
    thousand kept every processor busy decoding, and the downloads bringing the next ones, which
    need the processor only for moments between waits for the network, waited for it each time.

    On Linux the thread takes the idle scheduling class: a thread of any other class that wakes
    takes the processor from it at once and is placed on a processor it holds as if that one
    were free. A lower share alone (a raised nice value, even the highest) did not do that: each
    wake of a download still waited for a decoder's turn to end. Where the class is refused,
    the nice value is raised instead (niceValueRaise). On macOS a juce::Thread::Priority::low
    worker already runs at a lower quality of service, and this does nothing. A thread cannot
    take it back: call it only on a thread that does such work alone.
*/
void yieldToOtherThreads();

/** How much yieldToOtherThreads raises the nice value on Linux where the idle class is refused:
    ten steps leave the thread about a tenth of the share of a thread at the program's own value. */
constexpr int niceValueRaise = 10;
} // namespace ThreadPriority
