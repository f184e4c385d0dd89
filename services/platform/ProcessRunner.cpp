#include "services/platform/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

#if JUCE_MAC
#include <libproc.h>
#endif
#include <vector>

extern char** environ;

namespace
{
using ProcessRunner::notStarted;

constexpr const char* shell = "/bin/sh";

/** The spawn settings shared by every child: a process group of its own (so that whatever it
    starts can be told from our other children, waited for and ended with it), standard
    streams on /dev/null, no other open file of ours, default signal handling and an empty
    signal mask (an ignored signal would otherwise stay ignored in the child). */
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

        int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup (&attributes, 0);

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
        for (const int signal : { SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2 })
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
constexpr int pollMs = 20, stopGraceMs = 100;

/** Whether a process of the group is still alive: a member that has exited but that nobody
    has reaped yet (a zombie, whose new parent may never reap it) holds no file and runs
    nothing, so it does not count. */
bool groupHasLiveMembers (pid_t group)
{
#if ! JUCE_MAC
    // The group's leader is our unreaped child until the group has ended, so the kernel's own
    // answer (kill) would always be yes: the members are read from /proc instead.
    auto* processes = opendir ("/proc");

    if (processes == nullptr)
        return kill (-group, 0) == 0 || errno != ESRCH;

    auto live = false;

    while (auto* entry = readdir (processes))
    {
        const auto* name = entry->d_name;

        if (*name < '1' || *name > '9')
            continue;

        char path[300];
        std::snprintf (path, sizeof (path), "/proc/%s/stat", name);
        const int file = ::open (path, O_RDONLY | O_CLOEXEC);

        if (file < 0)
            continue;

        char text[512];
        const auto length = ::read (file, text, sizeof (text) - 1);
        ::close (file);

        if (length <= 0)
            continue;

        text[length] = 0;

        // "<pid> (<name>) <state> <parent> <group> ...": the name may hold anything, ")" too.
        const auto* afterName = std::strrchr (text, ')');
        char state = 0;
        long parent = 0, processGroup = 0;

        if (afterName != nullptr && std::sscanf (afterName + 1, " %c %ld %ld", &state, &parent, &processGroup) == 3 &&
            processGroup == (long) group && state != 'Z' && state != 'X')
        {
            live = true;
            break;
        }
    }

    closedir (processes);
    return live;
#else
    pid_t members[256];
    const auto bytes = proc_listpids (PROC_PGRP_ONLY, (uint32_t) group, members, (int) sizeof (members));

    if (bytes <= 0)
        return kill (-group, 0) == 0 || errno != ESRCH;

    // The leader is our unreaped child until the group has ended; the system reaps the others.
    for (int i = 0; i < bytes / (int) sizeof (pid_t); ++i)
        if (members[i] != group && members[i] != 0)
            return true;

    return false;
#endif
}

/** Ends a child's whole process group: SIGTERM, then SIGKILL to what has not ended within
    stopGraceMs. The group's leader stays unreaped until then, so its number cannot have been
    given to another group meanwhile. */
class GroupEnding final
{
public:
    explicit GroupEnding (pid_t groupToEnd)
        : group (groupToEnd)
    {
    }

    void begin()
    {
        if (terminated)
            return;

        kill (-group, SIGTERM);
        terminated = true;
        killAt = juce::Time::getMillisecondCounter() + stopGraceMs;
    }

    /** Called every poll once begun: the SIGKILL when it is due. */
    void goOn()
    {
        if (terminated && ! killed && juce::Time::getMillisecondCounter() >= killAt)
        {
            kill (-group, SIGKILL);
            killed = true;
        }
    }

private:
    const pid_t group;
    juce::uint32 killAt = 0;
    bool terminated = false, killed = false;
};

enum class ChildState
{
    running,
    exited, // not reaped yet: its number, and its group's, stay ours
    lost    // not our child (any more)
};

/** Whether the child has exited, without reaping it; waits for that when asked to. */
ChildState stateOf (pid_t child, bool wait)
{
    siginfo_t info {};

    for (;;)
    {
        info.si_pid = 0;

        if (waitid (P_PID, (id_t) child, &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG)) == 0)
            return info.si_pid == child ? ChildState::exited : ChildState::running;

        if (errno != EINTR)
            return ChildState::lost;
    }
}

/** Reaps the child: its exit code, 128 plus the signal that ended it, or notStarted. */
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

/** Waits for the child, which leads a process group of its own, and then for every process it
    left in that group; once shouldStop says true, the whole group is ended. A group that lives
    on longer than leftGroupLimitMs after the child's own end is ended too: a copy a script
    left going still finishes, a process that would never end does not hold the job for ever. */
int waitFor (pid_t child, const std::function<bool()>& shouldStop)
{
    GroupEnding ending (child);
    const auto stopAsked = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    auto state = stateOf (child, shouldStop == nullptr);

    for (; state == ChildState::running; state = stateOf (child, false))
    {
        if (stopAsked())
            ending.begin();

        ending.goOn();
        juce::Thread::sleep (pollMs);
    }

    if (state == ChildState::lost)
        return reap (child);

    const auto endedAt = juce::Time::getMillisecondCounter();

#if JUCE_MAC
    // The system reaps the members a leader leaves; the group's number stays ours while any lives.
    const auto result = reap (child);
#endif

    while (groupHasLiveMembers (child))
    {
        const auto lingered = juce::Time::getMillisecondCounter() - endedAt;

        if (stopAsked() || lingered >= (juce::uint32) ProcessRunner::leftGroupLimitMs)
            ending.begin();

        ending.goOn();
        juce::Thread::sleep (pollMs);
    }

#if JUCE_MAC
    return result;
#else
    return reap (child);
#endif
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
                  const std::function<bool()>& shouldStop = {})
{
    const SpawnSettings settings;
    pid_t child = 0;
    const auto error = spawnUnlessBusyForLong (settings, child, commandLine, searchPath);

    if (spawnError != nullptr)
        *spawnError = error;

    return error == 0 ? waitFor (child, shouldStop) : notStarted;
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

int runScript (const juce::File& script, const juce::StringArray& arguments, const std::function<bool()>& shouldStop)
{
    if (! script.existsAsFile())
        return notStarted;

    juce::StringArray viaShell (shell, script.getFullPathName());
    viaShell.addArray (arguments);

    if (access (script.getFullPathName().toRawUTF8(), X_OK) != 0)
        return spawnAndWait (viaShell, false, nullptr, shouldStop);

    juce::StringArray direct (script.getFullPathName());
    direct.addArray (arguments);

    int spawnError = 0;
    const auto result = spawnAndWait (direct, false, &spawnError, shouldStop);

    // A script without a "#!" line cannot be executed by the kernel; a shell would run it.
    if (spawnError == ENOEXEC)
        return spawnAndWait (viaShell, false, nullptr, shouldStop);

    return result;
}
} // namespace ProcessRunner
