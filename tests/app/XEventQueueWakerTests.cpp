// Before the X headers, whose macros (None, Bool, ...) would clash with its names.
#include <gtest/gtest.h>

// JUCE declares its X window system and the X11 entry points only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/XEventQueueWaker.h"
#include "tests/support/TestSupport.h"

#if JUCE_LINUX || JUCE_BSD

namespace
{
class CountingWindow final : public juce::DocumentWindow
{
public:
    CountingWindow()
        : DocumentWindow ("Queued events", juce::Colours::white, DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar (true);
        centreWithSize (300, 200);
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { ++closeRequests; }

    int closeRequests = 0;
    XEventQueueWaker waker { *this };
};

/** Sends the window manager's close request from a connection of its own, as a window
    manager does; returns once the server has passed it on. */
bool requestCloseFromOutside (::Window window)
{
    auto& x11 = *juce::X11Symbols::getInstance();
    auto* sender = x11.xOpenDisplay (nullptr);

    if (sender == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x11.xInternAtom (sender, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) x11.xInternAtom (sender, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const auto sent = x11.xSendEvent (sender, window, False, NoEventMask, &event) != 0;
    x11.xSync (sender, False);
    x11.xCloseDisplay (sender);
    return sent;
}
} // namespace

// The close request arrives while the application waits for the reply to a request of its
// own (as every focus check or paint does): Xlib reads it into its queue along with the
// reply, and nothing else arrives after it.
TEST (XEventQueueWaker, ACloseRequestReadWhileWaitingForAReplyIsStillHandled)
{
    CountingWindow window;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ASSERT_NE (windowSystem, nullptr);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return window.getPeer() != nullptr && window.isShowing(); }));
    TestSupport::pumpFor (200); // the first exposure and paint are handled

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (requestCloseFromOutside ((::Window) peer->getNativeHandle()));

    {
        auto& x11 = *juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11.xSync (windowSystem->getDisplay(), False);
        ASSERT_GT (x11.xEventsQueued (windowSystem->getDisplay(), QueuedAlready), 0)
            << "the close request should wait in Xlib's queue, not on the socket";
    }

    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return window.closeRequests == 1; }, 3000));
}

#endif
