#pragma once

#include <fstream>
#include <string>

#include <sys/types.h>

namespace ResidentMemory
{
/** The memory the process holds resident (this process when 0), in KiB, as /proc gives it;
    -1 when it cannot be read (the process has ended). */
inline long kiB (pid_t pid = 0)
{
    std::ifstream status (pid == 0 ? std::string ("/proc/self/status") : "/proc/" + std::to_string (pid) + "/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));

    return -1;
}

/** The same in MiB; -1 when it cannot be read. */
inline double miB (pid_t pid = 0)
{
    const auto k = kiB (pid);
    return k < 0 ? -1.0 : (double) k / 1024.0;
}
} // namespace ResidentMemory
