#pragma once

#include <cstdlib>
#include <filesystem>

namespace TestSupport
{
/** Creates the folders of a sandbox below `root` and points this process's home, XDG folders,
    temporary folder, runtime folder and session bus at them (the bus address leads nowhere),
    so that nothing started from here can reach the real user's files or keyring. Children
    inherit it. */
inline void enterSandboxEnvironment (const std::filesystem::path& root)
{
    for (const char* folder : { "home", "config", "data", "cache", "tmp", "run" })
        std::filesystem::create_directories (root / folder);

    std::filesystem::permissions (root / "run", std::filesystem::perms::owner_all);

    setenv ("HOME", (root / "home").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv ("TMPDIR", (root / "tmp").c_str(), 1);
    setenv ("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "run" / "no-session-bus").string()).c_str(), 1);
}
} // namespace TestSupport
