#pragma once

#include <juce_core/juce_core.h>

namespace TestSupport
{
/** Holds the keyboard focus of the test display for this process while it lives.

    An X server has one input focus for all its clients, and the tests run side by side as
    processes of their own on one display: a test that focuses a component, or presses the
    mouse on one that takes the focus, moves the focus away from every other window. So a
    test that needs the focus, or may take it, holds one of these (before its windows appear
    and until they are gone); any other such test waits for it. It is a lock between processes
    on a file named after the display, released by the system when a process ends. Holders in
    one process share it.
*/
class DisplayFocusLock final
{
public:
    DisplayFocusLock();
    ~DisplayFocusLock();

private:
    JUCE_DECLARE_NON_COPYABLE (DisplayFocusLock)
};
} // namespace TestSupport
