#pragma once

// JUCE before X11, whose macros (None, Status, ...) would break JUCE's headers; include this
// header after the program's own headers for the same reason.
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace XScreenReads
{
inline double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** What `readArea` returns once it has stayed the same for `quietMs` (or the last read after
    `timeoutMs`). */
template <typename Read>
auto settled (Read readArea, double quietMs, double timeoutMs)
{
    const auto start = now();
    auto last = readArea();
    auto since = now();

    while (now() - since < quietMs && now() - start < timeoutMs)
    {
        juce::Thread::sleep (10);

        if (auto pixels = readArea(); pixels != last)
        {
            last = std::move (pixels);
            since = now();
        }
    }

    return last;
}
} // namespace XScreenReads

/** A connection of its own to the X server, for the benchmarks that time the built program
    from outside: sends input with XTest and reads a window back. */
class XScreen
{
public:
    XScreen()
        : display (XOpenDisplay (nullptr))
    {
    }

    ~XScreen()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    struct ImageDeleter
    {
        void operator() (XImage* image) const { XDestroyImage (image); }
    };

    using CapturedImage = std::unique_ptr<XImage, ImageDeleter>;

    CapturedImage capture (unsigned long window, juce::Rectangle<int> area)
    {
        return CapturedImage (XGetImage (display, (Window) window, area.getX(), area.getY(), (unsigned) area.getWidth(),
                                         (unsigned) area.getHeight(), AllPlanes, ZPixmap));
    }

    std::vector<uint32_t> read (unsigned long window, juce::Rectangle<int> area)
    {
        std::vector<uint32_t> pixels;

        if (const auto image = capture (window, area))
        {
            pixels.reserve ((size_t) area.getWidth() * (size_t) area.getHeight());

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    pixels.push_back ((uint32_t) XGetPixel (image.get(), x, y));
        }

        return pixels;
    }

    /** The area's pixels as the X server sends them, for comparing one read with another. */
    std::vector<char> readRaw (unsigned long window, juce::Rectangle<int> area)
    {
        std::vector<char> bytes;

        if (const auto image = capture (window, area))
            bytes.assign (image->data, image->data + (size_t) image->bytes_per_line * (size_t) image->height);

        return bytes;
    }

    /** Whether the window is mapped and viewable; false once it is unmapped or destroyed. */
    bool isViewable (unsigned long window)
    {
        // A window already destroyed answers with an error, which must not end this program.
        const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        XWindowAttributes attributes {};
        const auto found = XGetWindowAttributes (display, (Window) window, &attributes) != 0;
        XSync (display, False);
        XSetErrorHandler (previous);
        return found && attributes.map_state == IsViewable;
    }

    void movePointer (unsigned long window, juce::Point<int> position)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display, (Window) window, DefaultRootWindow (display), position.x, position.y, &rootX,
                               &rootY, &child);
        XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
        XSync (display, False);
    }

    void wheel (bool down)
    {
        const auto button = down ? 5u : 4u; // X's wheel buttons
        XTestFakeButtonEvent (display, button, True, CurrentTime);
        XTestFakeButtonEvent (display, button, False, CurrentTime);
        XFlush (display);
    }

    void click()
    {
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    void key (KeySym symbol)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XFlush (display);
    }

    /** Presses the keys in order and releases them in reverse, as a chord is typed. */
    void chord (std::initializer_list<KeySym> symbols)
    {
        std::vector<KeyCode> codes;

        for (auto symbol : symbols)
            codes.push_back (XKeysymToKeycode (display, symbol));

        for (auto code : codes)
            XTestFakeKeyEvent (display, code, True, CurrentTime);

        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            XTestFakeKeyEvent (display, *it, False, CurrentTime);

        XFlush (display);
    }

    /** Milliseconds from `sent` (on the high-resolution millisecond counter) until the
        condition holds, or `giveUpMs` when it never does. */
    static double waitFor (const std::function<bool()>& changed, double sent, double giveUpMs)
    {
        while (XScreenReads::now() - sent < giveUpMs)
        {
            if (changed())
                return XScreenReads::now() - sent;

            juce::Thread::sleep (1);
        }

        return giveUpMs;
    }

    /** The area once it has stayed the same for `quietMs` (or the last read after `timeoutMs`). */
    std::vector<uint32_t> readSettled (unsigned long window, juce::Rectangle<int> area, double quietMs = 150.0,
                                       double timeoutMs = 3000.0)
    {
        return XScreenReads::settled ([&] { return read (window, area); }, quietMs, timeoutMs);
    }

    std::vector<char> readRawSettled (unsigned long window, juce::Rectangle<int> area, double quietMs = 150.0,
                                      double timeoutMs = 3000.0)
    {
        return XScreenReads::settled ([&] { return readRaw (window, area); }, quietMs, timeoutMs);
    }

private:
    Display* display;
};
