#include "tests/support/HeadlessDisplay.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace TestSupport
{
void prepareHeadlessDisplay()
{
    static Display* const display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE" })
        XInternAtom (display, name, False);
}
} // namespace TestSupport
