// JUCE declares its X window system and the X11 entry points only on request; must come
// before anything includes juce_gui_basics.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/XEventQueueWaker.h"

namespace
{
constexpr int checkIntervalMs = 100;
}

XEventQueueWaker::XEventQueueWaker (juce::Component& windowToWake)
    : window (windowToWake)
{
#if JUCE_LINUX || JUCE_BSD
    startTimer (checkIntervalMs);
#endif
}

XEventQueueWaker::~XEventQueueWaker()
{
    stopTimer();
}

void XEventQueueWaker::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || peer == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    if (x11.xEventsQueued (display, QueuedAlready) == 0)
        return;

    // JUCE ignores client messages of a type it does not know; the event only has to arrive.
    static const auto wakeType = x11.xInternAtom (display, "_VEXO_HANDLE_QUEUED_EVENTS", False);

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = (::Window) peer->getNativeHandle();
    wake.xclient.message_type = wakeType;
    wake.xclient.format = 32;

    x11.xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
    x11.xFlush (display);
#endif
}
