#pragma once

#include "tests/support/SandboxEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

/** For a benchmark that starts the application: the local store's folders (the settings, the
    downloads folder, the volumes) are found from HOME and the XDG folders during static
    initialisation, before main, so a benchmark that entered its sandbox inside main would save
    its settings into the real home and watch folders the application it starts does not use.
    Such a benchmark runs itself once more inside a fresh sandbox instead. */
namespace SandboxedRun
{
/** The sandbox this process runs in, or an empty path when it is the first run, outside one. */
inline std::filesystem::path currentSandbox (const char* variable)
{
    const char* root = std::getenv (variable);
    return root == nullptr ? std::filesystem::path() : std::filesystem::path (root);
}

/** Runs this program again with the environment of a fresh sandbox below the temporary folder
    (named after `prefix` and this process), its folder in `variable`; waits for it, removes the
    sandbox and returns its exit status. */
inline int runInSandbox (char** argv, const std::string& prefix, const char* variable)
{
    const auto sandbox = std::filesystem::temp_directory_path() / (prefix + std::to_string (getpid()));
    TestSupport::enterSandboxEnvironment (sandbox);
    setenv (variable, sandbox.c_str(), 1);

    const pid_t child = fork();

    if (child == 0)
    {
        execv ("/proc/self/exe", argv);
        std::perror ("execv");
        _exit (127);
    }

    int status = 1;

    if (child > 0)
        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }

    std::error_code ignored;
    std::filesystem::remove_all (sandbox, ignored);
    return child > 0 && WIFEXITED (status) ? WEXITSTATUS (status) : 1;
}
} // namespace SandboxedRun
