#include "tests/support/HeadlessDisplay.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

namespace TestSupport
{
namespace
{
// Like JUCE's own handler for applications: the failed request just has no effect. It is
// reported, so that an error a test did not expect shows up in that test's output.
int reportXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d, resource 0x%lx)\n", text, (int) event->request_code,
                  (unsigned long) event->resourceid);
    return 0;
}

// The server refuses connections for a moment while it resets, which it does whenever its
// last client has left (between two test processes); wait that out.
Display* openDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return nullptr;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (auto* display = XOpenDisplay (nullptr))
            return display;

        usleep (20000);
    }

    return nullptr;
}
} // namespace

void prepareHeadlessDisplay()
{
    // Must come before any other Xlib call of the process.
    XInitThreads();
    XSetErrorHandler (reportXError);

    static Display* const display = openDisplay();

    if (display == nullptr)
        return;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE" })
        XInternAtom (display, name, False);
}
} // namespace TestSupport
