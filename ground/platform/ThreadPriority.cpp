#include "ground/platform/ThreadPriority.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>
#endif

void ThreadPriority::yieldToOtherThreads()
{
#if JUCE_LINUX
    // On Linux the nice value belongs to the thread alone, named by its thread id. Raised from
    // where it is, so a program started at a higher value stays behind the others too.
    constexpr int highest = 19;
    const auto thread = (id_t) gettid();
    errno = 0;
    const auto current = getpriority (PRIO_PROCESS, thread);

    if (errno == 0)
        setpriority (PRIO_PROCESS, thread, std::min (highest, current + niceValueRaise));
#endif
}
