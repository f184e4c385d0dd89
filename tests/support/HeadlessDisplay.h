#pragma once

namespace TestSupport
{
/** Lets JUCE windows live on a test display that runs no window manager.

    JUCE 7.0.5 sets WM_PROTOCOLS on every window it creates and reads its WM_STATE, through
    atoms that only a window manager creates; on a bare Xvfb they are missing and Xlib ends
    the process on the resulting error. This interns the window manager's atoms before JUCE
    connects and keeps the connection open for the life of the process, so the server cannot
    reset and forget them.
    Does nothing when there is no display. Call it before JUCE is initialised.
*/
void prepareHeadlessDisplay();
} // namespace TestSupport
