#pragma once

// A small harness for tests of the built programs, as a user meets them: each program runs
// as a child process in a process group of its own, with the test process's sandboxed HOME
// and X server (see tests/support/TestMain.cpp), and is ended with its whole group when the
// object that started it goes, whatever the test's outcome. Conditions are waited for with
// deadlines, never for a fixed time alone.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ProgramHarness
{
/** Checks the condition every pollMs until it holds or the time-out passes (ten times
    longer in sanitizer builds, as TestSupport's waits are); returns its last value. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs, int pollMs = 50);

/** Presses the key chord again and again until the condition holds (given 1.5 s after each
    press) or the time-out passes: a chord pressed before the page is ready for it does
    nothing, by design. */
bool pressUntil (const juce::String& chord, const std::function<bool()>& condition, int timeoutMs);

/** An empty folder of that name in the temporary folder, for a test's files. */
juce::File emptyTemporaryFolder (const juce::String& name);

//==============================================================================
/** One started program. */
class ChildProgram
{
public:
    /** Starts the program with the arguments, the test process's environment plus `extraEnvironment`,
        and standard output and error written to `outputFile`. */
    ChildProgram (const juce::File& executable, const juce::StringArray& arguments,
                  const std::map<std::string, std::string>& extraEnvironment, const juce::File& outputFile);

    /** Ends the program's whole process group (see terminate()). */
    ~ChildProgram();

    bool started() const noexcept { return pid > 0; }
    pid_t getPid() const noexcept { return pid; }

    /** True while the program has not ended. */
    bool isRunning();

    /** Waits until the program ends; true when it did within the time-out. */
    bool waitForExit (int timeoutMs);

    /** The exit status once ended (-1 while running or when killed by a signal). */
    int getExitCode() const noexcept { return exitCode; }

    /** SIGTERM to the process group, SIGKILL after `graceMs`, then reaps the program. */
    void terminate (int graceMs = 5000);

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

private:
    bool reap (bool block);

    pid_t pid = -1;
    int exitCode = -1;
    bool ended = false;
};

//==============================================================================
/** The development backend program on a free loopback port, writing every request it
    receives to a file as one line: "<METHOD> <endpoint>" and, for a sign-in, " username=<...>"
    and " password=<...>". */
class BackendProgram
{
public:
    /** Starts it on the port, a free one when 0, with its files in the folder and the
        further program options given (e.g. "--rate-limit", "0.05"). */
    explicit BackendProgram (const juce::File& folder, int portToUse = 0, const juce::StringArray& options = {});

    bool isServing() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }

    /** The request lines so far. */
    juce::StringArray requests() const;

    /** The number of request lines that start with the text. */
    int countRequests (const juce::String& lineStart) const;

    /** Waits until some request line starts with the text. */
    bool waitForRequest (const juce::String& lineStart, int timeoutMs) const;

    ChildProgram& getProgram() { return *program; }

private:
    juce::File requestLog;
    std::unique_ptr<ChildProgram> program;
    int port = 0;
};

//==============================================================================
/** Starts the built application against the backend program, in the test process's sandbox
    (HOME, XDG folders, X server), with output to the file. */
std::unique_ptr<ChildProgram> startApplication (const BackendProgram& backend, const juce::File& outputFile);

/** As above, with another build of the application (an older one, for a comparison). */
std::unique_ptr<ChildProgram> startApplication (const BackendProgram& backend, const juce::File& outputFile,
                                                const juce::File& program);

/** The application window's title, which is also its name on the X server. */
constexpr const char* applicationWindowTitle = "Quarvel Dozezudo Vovizi";

//==============================================================================
/** Windows of the X server that DISPLAY names, through xdotool and Xlib. */
namespace Windows
{
    /** The ids of the visible windows whose name is exactly this text. */
    std::vector<unsigned long> findVisible (const juce::String& name);

    /** The window's size. */
    juce::Rectangle<int> geometry (unsigned long window);

    /** Moves the pointer to the point (relative to the window) and clicks the left button. */
    bool clickAt (unsigned long window, juce::Point<int> position);

    /** Moves the pointer to the point (relative to the window) and clicks the left button
        twice, the given time apart: a user's double click. */
    bool doubleClickAt (unsigned long window, juce::Point<int> position, int millisecondsBetween);

    /** Moves the pointer to the point (relative to the window). */
    bool movePointerTo (unsigned long window, juce::Point<int> position);

    /** Turns the mouse wheel one notch down (towards the user), wherever the pointer is. */
    bool wheelDown();

    /** Types the text into whatever has the keyboard focus. */
    bool type (const juce::String& text);

    /** Presses and releases a key chord ("Return", "Tab", "ctrl+q"). */
    bool key (const juce::String& chord);

    /** The colour of one pixel of the window, as the X server holds it (transparent black when
        it cannot be read). */
    juce::Colour pixelAt (unsigned long window, juce::Point<int> position);

    /** The window's content as the X server holds it, opaque (a null image when it cannot
        be read). */
    juce::Image screenshot (unsigned long window);

    /** The share of a grid of pixels (every second one each way) that two screenshots of one
        size have (nearly) alike; 0 when their sizes differ or the first is null. */
    double sameShare (const juce::Image& a, const juce::Image& b);

    /** A screenshot once the window has stopped changing (pictures loaded, nothing moving):
        taken every `everyMs` until two in a row are alike, for at most `timeoutMs`. */
    juce::Image stillScreenshot (unsigned long window, int timeoutMs, int everyMs);

    /** Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW). */
    bool requestClose (unsigned long window);

    /** Hears the requests that programs send to the window manager to bring a window to the
        front (_NET_ACTIVE_WINDOW), from its making on; the test's X server runs no window
        manager that would act on them. */
    class ActivationRequests
    {
    public:
        ActivationRequests();
        ~ActivationRequests();

        /** Whether a request for that window has come so far. */
        bool cameFor (unsigned long window);

        ActivationRequests (const ActivationRequests&) = delete;
        ActivationRequests& operator= (const ActivationRequests&) = delete;

    private:
        void* display = nullptr;
        std::vector<unsigned long> windows;
    };
} // namespace Windows
} // namespace ProgramHarness
