#pragma once

#include <fstream>
#include <string>

#include <sys/types.h>

namespace ResidentMemory
{
/** A field of the process's /proc status in KiB ("VmRSS:", "VmHWM:"; this process when 0), or
    -1 when it cannot be read (the process has ended). */
inline long statusKiB (pid_t pid, const std::string& field)
{
    std::ifstream status (pid == 0 ? std::string ("/proc/self/status") : "/proc/" + std::to_string (pid) + "/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stol (line.substr (field.size()));

    return -1;
}

/** The memory the process holds resident (this process when 0), in KiB; -1 when it cannot be
    read. */
inline long kiB (pid_t pid = 0)
{
    return statusKiB (pid, "VmRSS:");
}

/** The most it has held resident so far (its peak, VmHWM), in KiB; -1 when it cannot be read. */
inline long peakKiB (pid_t pid = 0)
{
    return statusKiB (pid, "VmHWM:");
}

/** The same in MiB; -1 when it cannot be read. */
inline double miB (pid_t pid = 0)
{
    const auto k = kiB (pid);
    return k < 0 ? -1.0 : (double) k / 1024.0;
}
} // namespace ResidentMemory
