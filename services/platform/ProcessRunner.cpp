#include "services/platform/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

extern char** environ;

namespace
{
using ProcessRunner::notStarted;

constexpr const char* shell = "/bin/sh";

/** The spawn settings shared by every child: standard streams on /dev/null, no other open
    file of ours, default signal handling and an empty signal mask (an ignored signal would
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

/** Waits for the child; once shouldStop says true, ends it, by SIGKILL when SIGTERM has not
    ended it within stopGraceMs. */
int waitFor (pid_t child, const std::function<bool()>& shouldStop)
{
    constexpr int pollMs = 20, stopGraceMs = 100;
    int status = 0;

    if (shouldStop == nullptr)
    {
        while (waitpid (child, &status, 0) < 0)
            if (errno != EINTR)
                return notStarted;
    }
    else
    {
        auto killAt = juce::Time::getMillisecondCounter();
        auto terminated = false, killed = false;

        for (;;)
        {
            const auto ended = waitpid (child, &status, WNOHANG);

            if (ended == child)
                break;

            if (ended < 0 && errno != EINTR)
                return notStarted;

            if (! terminated && shouldStop())
            {
                kill (child, SIGTERM);
                terminated = true;
                killAt = juce::Time::getMillisecondCounter() + stopGraceMs;
            }
            else if (terminated && ! killed && juce::Time::getMillisecondCounter() >= killAt)
            {
                kill (child, SIGKILL);
                killed = true;
            }

            juce::Thread::sleep (pollMs);
        }
    }

    if (WIFEXITED (status))
        return WEXITSTATUS (status);

    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);

    return notStarted;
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
