/*
 * Starts the built programs as child processes and drives and watches their X11 windows from
 * outside. ChildProgram forks and execs an executable with the test's environment plus extra
 * variables, sending its output to a file; the program runs in a process group of its own that is
 * killed with the test. BackendProgram starts the development backend that way, reads the port it
 * announces and reads its request log, and startApplication points the application at that port
 * through an environment variable. The Windows functions run xdotool to find windows, read
 * geometry, click and press keys, and use Xlib directly for pixels, screenshots, close requests
 * and activation messages. Every wait goes through waitFor, whose time-outs are scaled by
 * VEXO_TEST_TIME_SCALE.
 */
#include "tests/blackbox/ProgramHarness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The test process's own environment, which each child inherits before the extra variables
// override it.
extern char** environ;

namespace ProgramHarness
{
bool waitFor (const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    // The deadline is the time-out scaled by VEXO_TEST_TIME_SCALE: 1500 ms with a scale of 2 gives
    // 3000 ms.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * VEXO_TEST_TIME_SCALE);

    for (;;)
    {
        if (condition())
            return true;

        // One last check after the deadline, so a condition met during the final sleep still
        // counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        juce::Thread::sleep (pollMs);
    }
}

bool pressUntil (const juce::String& chord, const std::function<bool()>& condition, int timeoutMs)
{
    // Presses the chord, then gives the condition a scaled 1500 ms before pressing again; the
    // outer poll of 0 presses again at once. A press lost because the window was not ready is
    // repeated, but a slow effect may be pressed for twice.
    return waitFor (
        [&]
        {
            Windows::key (chord);
            return waitFor (condition, 1500);
        },
        timeoutMs, 0);
}

juce::File emptyTemporaryFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    // Anything from an earlier run is deleted, so each run starts with an empty folder.
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

namespace
{
    /** The texts as exec wants its arguments and environment: pointers into them, then a null.
        The pointers are valid as long as the texts are neither changed nor destroyed. */
    std::vector<char*> nullTerminatedPointersTo (std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;

        for (auto& text : texts)
            pointers.push_back (text.data());

        pointers.push_back (nullptr);
        return pointers;
    }
} // namespace

//==============================================================================
ChildProgram::ChildProgram (const juce::File& executable, const juce::StringArray& arguments,
                            const std::map<std::string, std::string>& extraEnvironment, const juce::File& outputFile)
{
    // argv[0] is the full path, which is also what execve runs.
    std::vector<std::string> argumentTexts { executable.getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());

    auto argv = nullTerminatedPointersTo (argumentTexts);

    std::map<std::string, std::string> variables;

    // The inherited environment as a map by name; entries without '=' are dropped.
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto equals = text.find ('=');

        if (equals != std::string::npos)
            variables[text.substr (0, equals)] = text.substr (equals + 1);
    }

    // Extra variables replace inherited ones of the same name.
    for (const auto& [name, value] : extraEnvironment)
        variables[name] = value;

    std::vector<std::string> environmentTexts;

    for (const auto& [name, value] : variables)
        environmentTexts.push_back (name + "=" + value);

    auto envp = nullTerminatedPointersTo (environmentTexts);

    // Both values are taken before the fork, since only async-signal-safe calls may follow it in
    // the child.
    const auto output = outputFile.getFullPathName().toStdString();
    const auto parent = getpid();

    // fork and exec rather than posix_spawn, for the two steps in between: a process group of
    // its own (ending it also ends whatever it started), and an end of the program when the
    // test process dies without running its destructors (a crash, or killed at a time-out).
    // Only async-signal-safe calls follow the fork.
    pid = fork();

    if (pid == 0)
    {
        setpgid (0, 0);
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        // If the test process died between fork and prctl, the death signal would never come, so
        // the child ends at once.
        if (getppid() != parent)
            _exit (127);

        // Input from /dev/null, so the program never waits on a terminal; output is appended, so
        // stdout and stderr interleave in one file.
        const int input = open ("/dev/null", O_RDONLY);
        const int out = open (output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

        if (input < 0 || out < 0)
            _exit (127);

        dup2 (input, STDIN_FILENO);
        dup2 (out, STDOUT_FILENO);
        dup2 (out, STDERR_FILENO);

        for (int fd = 3; fd < 1024; ++fd) // nothing of the test process leaks into the program
            close (fd);

        // execve returns only on failure, and the child then exits with 127, as it does when setup
        // fails.
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    // setpgid in both parent and child, so the group exists whichever runs first. A failed fork
    // leaves pid negative, and every method then treats the program as never started.
    if (pid > 0)
        setpgid (pid, pid); // also here, so the group exists before the first kill
}

ChildProgram::~ChildProgram()
{
    terminate();
}

bool ChildProgram::reap (bool block)
{
    // True means no longer running: never started, or already reaped. False means a non-blocking
    // wait found it still running, or waitpid failed for a reason other than EINTR.
    if (pid <= 0 || ended)
        return true;

    int status = 0;
    pid_t result;

    // A wait interrupted by a signal is retried.
    while ((result = waitpid (pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR)
    {
    }

    if (result != pid)
        return false;

    ended = true;
    // A program ended by a signal, such as SIGKILL from terminate, gets -1.
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return true;
}

bool ChildProgram::isRunning()
{
    // Each call may reap the program, which records its exit code.
    return pid > 0 && ! reap (false);
}

bool ChildProgram::waitForExit (int timeoutMs)
{
    // Polls every 20 ms until the program has been reaped.
    return waitFor ([this] { return ! isRunning(); }, timeoutMs, 20);
}

void ChildProgram::terminate (int graceMs)
{
    if (pid <= 0)
        return;

    // The group outlives its leader when the leader started others; end them all.
    ::kill (-pid, SIGTERM);

    if (! waitForExit (graceMs))
        ::kill (-pid, SIGKILL);

    reap (true);
    ::kill (-pid, SIGKILL); // whatever of the group is left
}

//==============================================================================
BackendProgram::BackendProgram (const juce::File& folder, int portToUse, const juce::StringArray& options)
    : requestLog (folder.getChildFile ("backend-requests.txt"))
{
    const auto output = folder.getChildFile ("backend-output.txt");
    output.deleteFile(); // a backend started again in the folder announces its own port
    juce::StringArray arguments { juce::String (portToUse), "--request-log", requestLog.getFullPathName() };
    arguments.addArray (options);
    // Arguments: the port, then the request log's path, then the caller's options.
    program = std::make_unique<ChildProgram> (juce::File (VEXO_DEVBACKEND_PROGRAM), arguments,
                                              std::map<std::string, std::string> {}, output);

    // "Development backend at http://127.0.0.1:<port>/api/" once it listens.
    waitFor (
        [&]
        {
            const auto text = output.loadFileAsString();
            const auto address = text.fromFirstOccurrenceOf ("http://127.0.0.1:", false, false);
            port = address.upToFirstOccurrenceOf ("/", false, false).getIntValue();
            // Stops early if the backend exited; port then stays 0, as it does after the 15 s
            // time-out.
            return port > 0 || ! program->isRunning();
        },
        15000);
}

// Reads the whole log afresh on every call and counts lines starting with the prefix, such as
// "POST installer/download".
int BackendProgram::countRequests (const juce::String& lineStart) const
{
    int n = 0;

    for (const auto& line : requests())
        n += line.startsWith (lineStart) ? 1 : 0;

    return n;
}

juce::StringArray BackendProgram::requests() const
{
    juce::StringArray lines;
    lines.addLines (requestLog.loadFileAsString());
    // Empty lines are dropped, so a trailing newline is not counted as a request.
    lines.removeEmptyStrings();
    return lines;
}

bool BackendProgram::waitForRequest (const juce::String& lineStart, int timeoutMs) const
{
    return waitFor (
        [&]
        {
            for (const auto& line : requests())
                if (line.startsWith (lineStart))
                    return true;

            return false;
        },
        timeoutMs);
}

//==============================================================================
std::unique_ptr<ChildProgram> startApplication (const BackendProgram& backend, const juce::File& outputFile)
{
    return startApplication (backend, outputFile, juce::File (VEXO_APP_PROGRAM));
}

std::unique_ptr<ChildProgram> startApplication (const BackendProgram& backend, const juce::File& outputFile,
                                                const juce::File& program)
{
    // The application gets no arguments; the backend's port comes through VEXO_DEV_BACKEND_PORT,
    // and PATH and the rest are inherited as they are at this call.
    return std::make_unique<ChildProgram> (
        program, juce::StringArray(),
        std::map<std::string, std::string> { { "VEXO_DEV_BACKEND_PORT", std::to_string (backend.getPort()) } },
        outputFile);
}

//==============================================================================
namespace Windows
{
    namespace
    {
        // Returns xdotool's standard output; succeeded, when given, is false if it did not start
        // or exited with a non-zero code. A failed start returns an empty string.
        juce::String runXdotool (const juce::StringArray& arguments, bool* succeeded = nullptr)
        {
            juce::ChildProcess process;
            juce::StringArray command { VEXO_XDOTOOL_PROGRAM };
            command.addArray (arguments);

            if (! process.start (command, juce::ChildProcess::wantStdOut))
            {
                if (succeeded != nullptr)
                    *succeeded = false;

                return {};
            }

            const auto output = process.readAllProcessOutput();
            process.waitForProcessToFinish (10000);

            if (succeeded != nullptr)
                *succeeded = process.getExitCode() == 0;

            return output;
        }

        bool runXdotoolOk (const juce::StringArray& arguments)
        {
            bool ok = false;
            runXdotool (arguments, &ok);
            return ok;
        }
    } // namespace

    // Returns the ids xdotool prints, one decimal number per line, of visible windows whose name
    // is exactly the given one.
    std::vector<unsigned long> findVisible (const juce::String& name)
    {
        // xdotool matches names by regular expression: anchor the escaped text.
        juce::String pattern;

        // Each regular-expression character is escaped, so "a.b" becomes the pattern "^a\.b$".
        for (auto c : name)
            pattern += juce::String ("\\^$.|?*+()[]{}").containsChar (c) ? "\\" + juce::String::charToString (c)
                                                                         : juce::String::charToString (c);

        juce::StringArray lines;
        lines.addLines (runXdotool ({ "search", "--onlyvisible", "--name", "^" + pattern + "$" }));

        std::vector<unsigned long> windows;

        for (const auto& line : lines)
            if (line.trim().isNotEmpty())
                windows.push_back ((unsigned long) line.trim().getLargeIntValue());

        return windows;
    }

    // Parses --shell lines such as "WIDTH=800"; a missing line leaves its value 0, so a failed
    // call gives an empty rectangle at the origin.
    juce::Rectangle<int> geometry (unsigned long window)
    {
        juce::StringArray lines;
        lines.addLines (runXdotool ({ "getwindowgeometry", "--shell", juce::String ((juce::int64) window) }));

        int x = 0, y = 0, w = 0, h = 0;

        for (const auto& line : lines)
        {
            const auto number = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();

            if (line.startsWith ("X="))
                x = number;
            else if (line.startsWith ("Y="))
                y = number;
            else if (line.startsWith ("WIDTH="))
                w = number;
            else if (line.startsWith ("HEIGHT="))
                h = number;
        }

        return { x, y, w, h };
    }

    bool clickAt (unsigned long window, juce::Point<int> position)
    {
        // The position is relative to the window's top-left corner; button 1 is the left button.
        return runXdotoolOk ({ "mousemove", "--window", juce::String ((juce::int64) window), juce::String (position.x),
                               juce::String (position.y), "click", "1" });
    }

    bool doubleClickAt (unsigned long window, juce::Point<int> position, int millisecondsBetween)
    {
        return runXdotoolOk ({ "mousemove", "--window", juce::String ((juce::int64) window), juce::String (position.x),
                               juce::String (position.y), "click", "--repeat", "2", "--delay",
                               juce::String (millisecondsBetween), "1" });
    }

    bool movePointerTo (unsigned long window, juce::Point<int> position)
    {
        return runXdotoolOk ({ "mousemove", "--window", juce::String ((juce::int64) window), juce::String (position.x),
                               juce::String (position.y) });
    }

    bool wheelDown()
    {
        // Button 5 is the X11 wheel-down button, turned wherever the pointer is.
        return runXdotoolOk ({ "click", "5" });
    }

    bool type (const juce::String& text)
    {
        // 20 ms between keys; "--" keeps text that starts with '-' from being read as an option.
        return runXdotoolOk ({ "type", "--delay", "20", "--", text });
    }

    bool key (const juce::String& chord)
    {
        // The chord is in xdotool's syntax, such as "ctrl+shift+a".
        return runXdotoolOk ({ "key", "--", chord });
    }

    juce::Colour pixelAt (unsigned long window, juce::Point<int> position)
    {
        // Each call opens its own connection to the display named by DISPLAY and closes it again.
        auto* display = XOpenDisplay (nullptr);

        // With no display, or when XGetImage fails, the colour is juce::Colour's default.
        if (display == nullptr)
            return {};

        juce::Colour colour;

        if (auto* image = XGetImage (display, (Window) window, position.x, position.y, 1, 1, AllPlanes, ZPixmap))
        {
            const auto pixel = XGetPixel (image, 0, 0); // 24-bit TrueColor: 0xRRGGBB
            colour = juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                   (juce::uint8) (pixel & 0xff));
            XDestroyImage (image);
        }

        XCloseDisplay (display);
        return colour;
    }

    juce::Image screenshot (unsigned long window)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        juce::Image result;
        XWindowAttributes attributes {};

        // XGetWindowAttributes returns non-zero on success; a window of zero size gives a null
        // image.
        if (XGetWindowAttributes (display, (Window) window, &attributes) != 0 && attributes.width > 0 &&
            attributes.height > 0)
        {
            if (auto* image = XGetImage (display, (Window) window, 0, 0, (unsigned int) attributes.width,
                                         (unsigned int) attributes.height, AllPlanes, ZPixmap))
            {
                // An RGB image with no alpha, the size of the window's inside.
                result = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
                const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < attributes.height; ++y)
                    for (int x = 0; x < attributes.width; ++x)
                    {
                        const auto pixel = XGetPixel (image, x, y); // 24-bit TrueColor: 0xRRGGBB
                        pixels.setPixelColour (x, y,
                                               juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff),
                                                             (juce::uint8) ((pixel >> 8) & 0xff),
                                                             (juce::uint8) (pixel & 0xff)));
                    }

                XDestroyImage (image);
            }
        }

        XCloseDisplay (display);
        return result;
    }

    // Compares every second pixel in each direction: an 800 by 600 window gives 120000 samples. A
    // sample is the same when its summed channel difference is at most 24. Null or differently
    // sized images give 0.
    double sameShare (const juce::Image& a, const juce::Image& b)
    {
        if (a.isNull() || a.getBounds() != b.getBounds())
            return 0.0;

        int same = 0, all = 0;

        for (int y = 0; y < a.getHeight(); y += 2)
            for (int x = 0; x < a.getWidth(); x += 2, ++all)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const auto distance = std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                                      + std::abs (p.getBlue() - q.getBlue());
                same += distance <= 24 ? 1 : 0;
            }

        return all > 0 ? (double) same / all : 0.0;
    }

    juce::Image stillScreenshot (unsigned long window, int timeoutMs, int everyMs)
    {
        juce::Image previous, current;

        waitFor (
            [&]
            {
                previous = current;
                current = screenshot (window);
                // The first round has no previous image, so at least two screenshots are taken.
                // With 120000 samples, at most 11 may differ. After the time-out the last
                // screenshot is returned, still or not.
                return previous.isValid() && sameShare (previous, current) > 0.9999;
            },
            timeoutMs, everyMs);

        return current;
    }

    // Sends the WM_PROTOCOLS / WM_DELETE_WINDOW message that a window manager sends for the close
    // button; the program decides what to do with it. The result says only whether the message was
    // sent.
    bool requestClose (unsigned long window)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;

        const auto sent = XSendEvent (display, (Window) window, False, NoEventMask, &event) != 0;
        // Pushes the message out before the connection closes.
        XFlush (display);
        XCloseDisplay (display);
        return sent;
    }

    // One connection kept open for the object's lifetime, so that messages arriving between calls
    // are queued.
    ActivationRequests::ActivationRequests() : display (XOpenDisplay (nullptr))
    {
        if (auto* x = static_cast<Display*> (display))
        {
            // The requests go to the root window, to whoever listens there for its children.
            XSelectInput (x, DefaultRootWindow (x), SubstructureNotifyMask);
            // The subscription is in force before the constructor returns; requests made earlier
            // are never seen.
            XSync (x, False);
        }
    }

    ActivationRequests::~ActivationRequests()
    {
        if (auto* x = static_cast<Display*> (display))
            XCloseDisplay (x);
    }

    // Drains the queued events and keeps the window of each _NET_ACTIVE_WINDOW request in windows
    // across calls, so the answer is whether any request since construction named the window.
    bool ActivationRequests::cameFor (unsigned long window)
    {
        auto* x = static_cast<Display*> (display);

        if (x == nullptr)
            return false;

        const auto activeWindow = XInternAtom (x, "_NET_ACTIVE_WINDOW", False);
        // XSync first, so events the server has generated so far are in the queue.
        XSync (x, False);

        while (XPending (x) > 0)
        {
            XEvent event {};
            XNextEvent (x, &event);

            if (event.type == ClientMessage && event.xclient.message_type == activeWindow)
                windows.push_back ((unsigned long) event.xclient.window);
        }

        return std::find (windows.begin(), windows.end(), window) != windows.end();
    }
} // namespace Windows
} // namespace ProgramHarness
