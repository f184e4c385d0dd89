#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Makes sure that window events already read from the X server are handled.

    JUCE 7.0.5 on Linux handles window events only when its connection's socket has data to
    read. Every request that waits for a reply (a focus check, a pointer query, a paint) also
    reads the events that arrived meanwhile into Xlib's own queue, where the socket no longer
    shows them; when nothing arrives after them, they stay there unhandled until the next
    event comes. A window manager's close request, sent while the pointer is on the frame and
    nothing else happens, could so wait for ever.

    While the window is on the desktop, this looks into Xlib's queue a few times a second
    (without talking to the server) and, when events wait there, sends the window an event of
    no meaning, whose arrival makes JUCE read and handle the whole queue.

    Message thread only: constructed, destroyed and run there. Does nothing on other systems. */
class XEventQueueWaker final : private juce::Timer
{
public:
    explicit XEventQueueWaker (juce::Component& window);
    ~XEventQueueWaker() override;

private:
    void timerCallback() override;

    juce::Component& window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XEventQueueWaker)
};
