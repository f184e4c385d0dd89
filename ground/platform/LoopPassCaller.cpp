#include "ground/platform/LoopPassCaller.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

LoopPassCaller::LoopPassCaller (std::function<void()> callbackToUse)
    : callback (std::move (callbackToUse))
{
}

LoopPassCaller::~LoopPassCaller()
{
    *self = nullptr;
    timer.stopTimer();

    if (descriptor < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (descriptor);
    close (descriptor);
}

void LoopPassCaller::start()
{
    if (running)
        return;

    running = true;

    // Tried at each start until one is made, so a shortage of descriptors lasts no longer
    // than the run that met it.
    if (descriptor < 0)
        openDescriptor();

    if (descriptor >= 0)
        setReadable (true);
    else
        timer.startTimer (1);
}

void LoopPassCaller::openDescriptor()
{
    // Made at the first start, when the message loop runs for sure, and kept from then on.
    descriptor = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (descriptor < 0)
    {
        const auto cause = juce::String (std::strerror (errno));
        juce::Logger::writeToLog ("LoopPassCaller: no descriptor for a call in each pass of the message loop (" +
                                  cause + "); a timer brings the calls instead");
        return;
    }

    // JUCE gathers the callbacks of a pass before it runs them, so one of this pass may still
    // come after an earlier one of the same pass has destroyed this caller.
    juce::LinuxEventLoop::registerFdCallback (descriptor,
                                              [self = self] (int)
                                              {
                                                  if (auto* caller = *self; caller != nullptr && caller->running)
                                                      caller->callback();
                                              });
}

void LoopPassCaller::stop()
{
    if (! running)
        return;

    running = false;
    timer.stopTimer();
    setReadable (false);
}

void LoopPassCaller::setReadable (bool shouldBeReadable)
{
    if (descriptor < 0)
        return;

    // An eventfd is readable while its count is above zero: one write sets it, one read clears it.
    eventfd_t count = 1;
    const auto result = shouldBeReadable ? eventfd_write (descriptor, count) : eventfd_read (descriptor, &count);
    jassert (result == 0);
    juce::ignoreUnused (result);
}

#else

LoopPassCaller::LoopPassCaller (std::function<void()> callbackToUse)
    : callback (std::move (callbackToUse))
{
}

LoopPassCaller::~LoopPassCaller()
{
    timer.stopTimer();
}

void LoopPassCaller::start()
{
    if (running)
        return;

    running = true;
    timer.startTimer (1);
}

void LoopPassCaller::stop()
{
    running = false;
    timer.stopTimer();
}

#endif

bool LoopPassCaller::runSlice (double sliceMs, const std::function<bool()>& step)
{
    const auto sliceEnd = juce::Time::getMillisecondCounterHiRes() + sliceMs;

    while (step())
        if (juce::Time::getMillisecondCounterHiRes() >= sliceEnd)
            return true;

    return false;
}
