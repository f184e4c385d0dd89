#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace ProcessorTime
{
/** The processor time (user and system) the process has used so far, in milliseconds, as
    /proc gives it; -1 when it cannot be read. */
inline double ms (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind (')');

    if (afterName == std::string::npos)
        return -1.0;

    std::istringstream fields (text.substr (afterName + 2));
    std::string field;
    unsigned long long userTicks = 0, systemTicks = 0;

    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            userTicks = std::stoull (field);
        if (i == 15)
            systemTicks = std::stoull (field);
    }

    return double (userTicks + systemTicks) * 1000.0 / double (sysconf (_SC_CLK_TCK));
}
} // namespace ProcessorTime
