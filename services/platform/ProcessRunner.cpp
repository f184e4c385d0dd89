#include "services/platform/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#if JUCE_MAC
#include <libproc.h>
#include <sys/proc.h>
#endif

extern char** environ;

namespace
{
using ProcessRunner::notStarted;

constexpr const char* shell = "/bin/sh";

/** The spawn settings shared by every child: a session of its own with no controlling
    terminal (a script that reads the terminal gets an error instead of being stopped by
    SIGTTIN as a background group would be), standard streams on /dev/null, no other open file
    of ours, default signal handling and an empty signal mask (an ignored signal would
    otherwise stay ignored in the child). */
class SpawnSettings final
{
public:
    SpawnSettings()
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);

        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

#if defined(POSIX_SPAWN_SETSID)
        flags |= POSIX_SPAWN_SETSID;
#else
        // Without a new session the child at least leads a group of its own; its input is
        // /dev/null all the same, so only a script that opens the terminal itself can stop.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup (&attributes, 0);
#endif

#if JUCE_MAC
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
#endif

        sigset_t noSignals;
        sigemptyset (&noSignals);
        posix_spawnattr_setsigmask (&attributes, &noSignals);

        sigset_t defaults;
        sigemptyset (&defaults);
        for (const int signal : { SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
                                  SIGTTIN, SIGTTOU, SIGTSTP })
            sigaddset (&defaults, signal);
        posix_spawnattr_setsigdefault (&attributes, &defaults);

        posix_spawnattr_setflags (&attributes, (short) flags);
    }

    ~SpawnSettings()
    {
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    /** Starts the child; returns 0 or the error number. */
    int spawn (pid_t& child, const juce::StringArray& commandLine, bool searchPath) const
    {
        std::vector<std::string> texts;
        texts.reserve ((size_t) commandLine.size());

        for (const auto& argument : commandLine)
            texts.push_back (argument.toStdString());

        std::vector<char*> argv;
        for (auto& text : texts)
            argv.push_back (text.data());
        argv.push_back (nullptr);

        return searchPath ? posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ)
                          : posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);
    }

private:
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    JUCE_DECLARE_NON_COPYABLE (SpawnSettings)
};

//==============================================================================
/** How often a waiting caller is asked whether it still waits. */
constexpr int stopCheckMs = 25;

/** Reaps the child, waiting for its end: its exit code, 128 plus the signal that ended it, or
    notStarted. */
int reap (pid_t child)
{
    int status = 0;

    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return notStarted;

    if (WIFEXITED (status))
        return WEXITSTATUS (status);

    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);

    return notStarted;
}

/** The end of one child of ours, waited for a while at a time without reaping it. On Linux a
    process file descriptor wakes the wait at the child's end; elsewhere the child is looked at
    once per wait. */
class ChildEnd final
{
public:
    explicit ChildEnd (pid_t childToWaitFor)
        : child (childToWaitFor)
    {
#if defined(SYS_pidfd_open)
        processFile = (int) syscall (SYS_pidfd_open, child, 0);
#endif
    }

    ~ChildEnd()
    {
        if (processFile >= 0)
            ::close (processFile);
    }

    /** True once the child has ended (or is no child of ours); waits up to `ms` for that. */
    bool waitUpTo (int ms)
    {
        if (processFile >= 0)
        {
            pollfd watched { processFile, POLLIN, 0 };
            const auto ready = poll (&watched, 1, ms);
            return ready > 0 || (ready < 0 && errno != EINTR);
        }

        if (hasEnded())
            return true;

        juce::Thread::sleep (ms);
        return hasEnded();
    }

private:
    bool hasEnded() const
    {
        siginfo_t info {};

        for (;;)
        {
            info.si_pid = 0;

            if (waitid (P_PID, (id_t) child, &info, WEXITED | WNOWAIT | WNOHANG) == 0)
                return info.si_pid == child;

            if (errno != EINTR)
                return true;
        }
    }

    const pid_t child;
    int processFile = -1;

    JUCE_DECLARE_NON_COPYABLE (ChildEnd)
};

/** Waits for the child itself, as a shell waits for a command; what it leaves running is not
    waited for. Once shouldStopWaiting says true the child is left to run on, unreaped (its
    number stays its own meanwhile), and leftRunning returned. */
int waitFor (pid_t child, const std::function<bool()>& shouldStopWaiting)
{
    if (shouldStopWaiting == nullptr)
        return reap (child);

    ChildEnd end (child);

    for (;;)
    {
        if (shouldStopWaiting())
            return ProcessRunner::leftRunning;

        if (end.waitUpTo (stopCheckMs))
            return reap (child);
    }
}

/** Starts the child, trying again for a while as long as the program is busy (ETXTBSY): a
    file this process has just written, such as an installer extracted on another job's
    thread, is also open in every child another thread starts meanwhile, from its start until
    its exec; the kernel refuses to run the file until that copy is closed. */
int spawnUnlessBusyForLong (const SpawnSettings& settings, pid_t& child, const juce::StringArray& commandLine,
                            bool searchPath)
{
    constexpr juce::uint32 busyLimitMs = 5000;
    const auto giveUpAt = juce::Time::getMillisecondCounter() + busyLimitMs;

    for (int pauseMs = 1;; pauseMs = juce::jmin (2 * pauseMs, 50))
    {
        const auto error = settings.spawn (child, commandLine, searchPath);

        if (error != ETXTBSY || juce::Time::getMillisecondCounter() >= giveUpAt)
            return error;

        juce::Thread::sleep (pauseMs);
    }
}

/** Runs the command line and waits; the error of a failed start goes to spawnError. */
int spawnAndWait (const juce::StringArray& commandLine, bool searchPath, int* spawnError = nullptr,
                  const std::function<bool()>& shouldStopWaiting = {}, const std::function<void (int)>& started = {})
{
    const SpawnSettings settings;
    pid_t child = 0;
    const auto error = spawnUnlessBusyForLong (settings, child, commandLine, searchPath);

    if (spawnError != nullptr)
        *spawnError = error;

    if (error != 0)
        return notStarted;

    if (started != nullptr)
        started ((int) child);

    return waitFor (child, shouldStopWaiting);
}
} // namespace

//==============================================================================
namespace ProcessRunner
{
int run (const juce::String& program, const juce::StringArray& arguments)
{
    if (program.isEmpty())
        return notStarted;

    juce::StringArray commandLine (program);
    commandLine.addArray (arguments);

    return spawnAndWait (commandLine, ! program.containsChar ('/'));
}

int runScript (const juce::File& script, const juce::StringArray& arguments,
               const std::function<bool()>& shouldStopWaiting, const std::function<void (int)>& started)
{
    if (! script.existsAsFile())
        return notStarted;

    juce::StringArray viaShell (shell, script.getFullPathName());
    viaShell.addArray (arguments);

    if (access (script.getFullPathName().toRawUTF8(), X_OK) != 0)
        return spawnAndWait (viaShell, false, nullptr, shouldStopWaiting, started);

    juce::StringArray direct (script.getFullPathName());
    direct.addArray (arguments);

    int spawnError = 0;
    const auto result = spawnAndWait (direct, false, &spawnError, shouldStopWaiting, started);

    // A script without a "#!" line cannot be executed by the kernel; a shell would run it.
    if (spawnError == ENOEXEC)
        return spawnAndWait (viaShell, false, nullptr, shouldStopWaiting, started);

    return result;
}
} // namespace ProcessRunner

//==============================================================================
namespace ProcessRunner
{
juce::int64 startTimeOf (int processId)
{
    if (processId <= 0)
        return 0;

#if JUCE_MAC
    proc_bsdinfo info {};

    if (proc_pidinfo (processId, PROC_PIDTBSDINFO, 0, &info, (int) sizeof (info)) != (int) sizeof (info) ||
        info.pbi_status == SZOMB)
        return 0;

    return (juce::int64) info.pbi_start_tvsec * 1000000 + (juce::int64) info.pbi_start_tvusec;
#else
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", processId);
    const int file = ::open (path, O_RDONLY | O_CLOEXEC);

    if (file < 0)
        return 0;

    char text[1024];
    const auto length = ::read (file, text, sizeof (text) - 1);
    ::close (file);

    if (length <= 0)
        return 0;

    text[length] = 0;

    // "<pid> (<name>) <state> ...": the name may hold anything, ")" too; the start time is
    // the 22nd field, the 20th after the name.
    const auto* field = std::strrchr (text, ')');

    if (field == nullptr)
        return 0;

    ++field;
    char state = 0;

    if (std::sscanf (field, " %c", &state) != 1 || state == 'Z' || state == 'X')
        return 0;

    for (int skipped = 0; skipped < 19; ++skipped)
    {
        while (*field == ' ')
            ++field;

        while (*field != ' ' && *field != 0)
            ++field;
    }

    unsigned long long startTime = 0;
    return std::sscanf (field, " %llu", &startTime) == 1 ? (juce::int64) startTime : 0;
#endif
}
} // namespace ProcessRunner
