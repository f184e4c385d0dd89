#include "ground/platform/StartedOpeners.h"

#if ! JUCE_MAC
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace
{
// posix_spawnp rather than juce::ChildProcess: it gives the process id to wait for, and does
// not run code of ours in a copy of a process whose other threads may hold locks.
pid_t spawnOpener (const juce::String& target)
{
    posix_spawn_file_actions_t actions;

    if (posix_spawn_file_actions_init (&actions) != 0)
        return -1;

    // Its messages go nowhere, as those of juce::ChildProcess without its streams did.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    const char* program = "xdg-open";
    char* const arguments[] { const_cast<char*> (program), const_cast<char*> (target.toRawUTF8()), nullptr };
    pid_t processId = -1;
    const auto result = posix_spawnp (&processId, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);

    return result == 0 ? processId : -1;
}
} // namespace

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (StartedOpeners)

StartedOpeners::StartedOpeners()
    : wakeUp (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

StartedOpeners::~StartedOpeners()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    wakeReaper();

    if (reaper.joinable())
        reaper.join();

    reapEnded();

    for (const auto& opener : running)
        if (opener.endWatch >= 0)
            close (opener.endWatch);

    if (wakeUp >= 0)
        close (wakeUp);

    clearSingletonInstance();
}

bool StartedOpeners::start (const juce::String& target)
{
    const auto processId = spawnOpener (target);

    if (processId <= 0)
        return false;

    // A process that has ended already can still be watched: it waits to be reaped by us.
    // The system call rather than glibc's wrapper, which not every glibc has or declares for C++.
    const Opener opener { processId, (int) syscall (SYS_pidfd_open, processId, 0) };

    {
        const std::lock_guard<std::mutex> guard (lock);
        running.push_back (opener);
        startReaperUnlessRunning();
    }

    wakeReaper();
    return true;
}

// Under the lock.
void StartedOpeners::startReaperUnlessRunning()
{
    if (reaper.joinable() || stopping)
        return;

    reaper = std::thread ([this] { run(); });
}

void StartedOpeners::wakeReaper()
{
    if (wakeUp >= 0)
        eventfd_write (wakeUp, 1);
}

//==============================================================================
// On the reaper's thread.
void StartedOpeners::run()
{
    juce::Thread::setCurrentThreadName ("Opener reaper");

    while (waitForAnEnd())
        reapEnded();
}

// Returns once an opener may have ended or the list has changed; false when the owner goes.
bool StartedOpeners::waitForAnEnd()
{
    std::vector<pollfd> watches { { wakeUp, POLLIN, 0 } };
    bool someUnwatched = wakeUp < 0;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopping)
            return false;

        // poll() passes over negative descriptors.
        for (const auto& opener : running)
        {
            watches.push_back ({ opener.endWatch, POLLIN, 0 });
            someUnwatched = someUnwatched || opener.endWatch < 0;
        }
    }

    // Where the system cannot tell when a process ends (kernels before 5.3), the openers are
    // looked at once a second.
    poll (watches.data(), (nfds_t) watches.size(), someUnwatched ? 1000 : -1);

    eventfd_t wakes = 0;
    eventfd_read (wakeUp, &wakes);
    return true;
}

void StartedOpeners::reapEnded()
{
    const std::lock_guard<std::mutex> guard (lock);

    const auto reaped = [] (const Opener& opener)
    {
        // By its own id only: the other children of the process are not ours to collect.
        if (waitpid (opener.processId, nullptr, WNOHANG) == 0)
            return false;

        if (opener.endWatch >= 0)
            close (opener.endWatch);

        return true;
    };

    running.erase (std::remove_if (running.begin(), running.end(), reaped), running.end());
}
#endif
