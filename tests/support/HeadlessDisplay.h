#pragma once

namespace TestSupport
{
/** Lets JUCE windows live on a shared test display that runs no window manager.

    JUCE 7.0.5 sets WM_PROTOCOLS on every window it creates and reads its WM_STATE, through
    atoms that only a window manager creates; on a bare Xvfb they are missing and Xlib ends
    the process on the resulting error. This interns the window manager's atoms before JUCE
    connects and keeps the connection open for the life of the process, so the server cannot
    reset and forget them.

    It also sets Xlib up as JUCE does for an application (thread support and an error handler
    that lets a failed request fail), which JUCE skips when it is not an application, as in a
    test binary. Without it, any X error ends the test process; and the test processes share
    one display, so a window of another process can vanish between two requests about it
    (JUCE's focus check walks the tree of whichever window has the focus).

    Does nothing when there is no display. Call it before JUCE is initialised.
*/
void prepareHeadlessDisplay();
} // namespace TestSupport
