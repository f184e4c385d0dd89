#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Runs other programs: always from an argument list, never through a command string, so
    no character of an argument is ever interpreted by a shell.

    Every child leads a process group of its own, and a call returns only once that whole
    group has ended: what a script starts and leaves running (a copy in the background) is
    waited for as the script is, and whatever ends a child ends its group. A process that
    leaves the group (a new session, a group of its own) is no longer waited for. Members that
    outlive the child by more than leftGroupLimitMs are ended.

    The child gets no standard input and its standard output and error are discarded, so it
    can never block on a pipe that nobody reads. It inherits the environment and the current
    folder, but none of the caller's other open files. Every call waits for the child and its
    group to end (or, for a script given a stop function, until they are stopped) and blocks
    the calling thread meanwhile: call it from a worker thread. A program the
    kernel refuses to run as busy (still open for writing somewhere, as a file this process has
    just written is in a child another thread starts at that moment) is tried again for up to
    five seconds.
*/
namespace ProcessRunner
{
/** The result of a child that could not be started at all. */
constexpr int notStarted = -1;

/** How long the processes a child leaves in its group may run on after the child itself has
    ended before they are ended (SIGTERM, and SIGKILL a tenth of a second later). */
constexpr int leftGroupLimitMs = 60 * 1000;

/** Runs a program with the given arguments (not including the program itself) and waits
    for it. A program without "/" is looked up in the PATH.
    Returns its exit code, 128 plus the signal number when a signal ended it, or
    notStarted. */
int run (const juce::String& program, const juce::StringArray& arguments);

/** Runs a script file directly when it has its execute bit (or when it is executable
    but has no "#!" line, through "/bin/sh"), and through "/bin/sh" when it lacks the bit.
    Returns as run() does; notStarted when the script is not an existing file.
    shouldStop, when given, is asked every few milliseconds while the script runs: once it
    says true, the script's whole group is ended (SIGTERM, and SIGKILL to what has not ended a
    tenth of a second later) and the script's result returned. */
int runScript (const juce::File& script, const juce::StringArray& arguments,
               const std::function<bool()>& shouldStop = {});
} // namespace ProcessRunner
