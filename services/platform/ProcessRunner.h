#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Runs other programs: always from an argument list, never through a command string, so
    no character of an argument is ever interpreted by a shell.

    Every child runs unattended: it starts a session of its own, with no controlling terminal,
    its standard input reads /dev/null and its standard output and error are discarded. A
    script that asks the terminal for something (a password, a confirmation) gets an error or
    the end of its input instead of being stopped, and no child can block on a pipe that
    nobody reads. It inherits the environment and the current folder, but none of the caller's
    other open files.

    A call waits for the child itself, as the system shell waits for a command, and not for
    what the child leaves running: a copy it starts in the background, a program it launches at
    its end or a daemon goes on on its own. Nothing a child starts, and no child, is ever
    signalled from here.

    Every call blocks the calling thread: call it from a worker thread. A program the kernel
    refuses to run as busy (still open for writing somewhere, as a file this process has just
    written is in a child another thread starts at that moment) is tried again for up to five
    seconds.
*/
namespace ProcessRunner
{
/** The result of a child that could not be started at all. */
constexpr int notStarted = -1;

/** The result of a script whose caller stopped waiting for it (see runScript): the script
    runs on, on its own. */
constexpr int leftRunning = -2;

/** Runs a program with the given arguments (not including the program itself) and waits
    for it. A program without "/" is looked up in the PATH.
    Returns its exit code, 128 plus the signal number when a signal ended it, or
    notStarted. */
int run (const juce::String& program, const juce::StringArray& arguments);

/** Runs a script file directly when it has its execute bit (or when it is executable
    but has no "#!" line, through "/bin/sh"), and through "/bin/sh" when it lacks the bit.
    Returns as run() does; notStarted when the script is not an existing file.

    shouldStopWaiting, when given, is asked every few tens of milliseconds while the script
    runs: once it says true, the call returns leftRunning at once and the script runs on to its
    own end. started, when given, hears the script's process id as soon as it runs (before
    the wait), so that whoever runs it can note which process it is. */
int runScript (const juce::File& script, const juce::StringArray& arguments,
               const std::function<bool()>& shouldStopWaiting = {},
               const std::function<void (int processId)>& started = {});

/** When the process with that id started, in the system's own units (ticks since boot on
    Linux, microseconds since 1970 on macOS), or 0 when no such process runs. A process id
    with the start time it was noted with names one process: an id taken again later by
    another process has another start time. A process that has exited but was not reaped
    yet counts as not running. */
juce::int64 startTimeOf (int processId);
} // namespace ProcessRunner
