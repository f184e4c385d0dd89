#include "tests/support/PrivateDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TestSupport
{
namespace
{
// Xvfb writes the display number it took, followed by a line feed, once it accepts clients.
// A server that has said nothing by the deadline is given up on. Its start takes seconds on a
// machine loaded with tests running side by side, the more so beside the sanitizer builds'
// tests; and a signal (a child of the test process ending) may cut a wait short without
// ending it.
std::string readDisplayNumber (int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20 * VEXO_TEST_TIME_SCALE);
    std::string number;

    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

        if (left.count() <= 0)
            return {};

        pollfd ready { fd, POLLIN, 0 };
        const auto polled = poll (&ready, 1, (int) left.count());

        if (polled < 0 && errno == EINTR)
            continue;

        if (polled != 1)
            return {};

        char c = 0;
        const auto got = read (fd, &c, 1);

        if (got < 0 && errno == EINTR)
            continue;

        if (got != 1)
            return {};

        if (c == '\n')
            return number;

        number += c;
    }
}
} // namespace

PrivateDisplay::PrivateDisplay()
{
    int pipeEnds[2];

    if (pipe (pipeEnds) != 0)
        return;

    const auto fdText = std::to_string (pipeEnds[1]);
    const char* arguments[] = { "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset", nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    const auto spawned = posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (arguments), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);

    const auto number = spawned == 0 ? readDisplayNumber (pipeEnds[0]) : std::string();
    close (pipeEnds[0]);

    if (spawned != 0)
        return;

    server = pid;

    if (number.empty())
    {
        stopServer (SIGKILL);
        return;
    }

    setenv ("DISPLAY", (":" + number).c_str(), 1);
}

PrivateDisplay::~PrivateDisplay()
{
    stopServer (SIGTERM);
}

void PrivateDisplay::stopServer (int signal)
{
    if (server <= 0)
        return;

    kill (server, signal);

    int status = 0;
    while (waitpid (server, &status, 0) < 0 && errno == EINTR) {}

    server = -1;
}
} // namespace TestSupport
