#pragma once

#include <sys/types.h>

namespace TestSupport
{
/** An X server of the test process's own (Xvfb on a free display), so that the windows, the
    keyboard focus and the pointer of one test never meet those of the tests running beside it.
    The server stops when the object is destroyed. */
class PrivateDisplay final
{
public:
    /** Starts Xvfb and points DISPLAY at it; leaves DISPLAY alone when Xvfb cannot start. */
    PrivateDisplay();
    ~PrivateDisplay();

    bool isRunning() const noexcept { return server > 0; }

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

private:
    void stopServer (int signal);

    pid_t server = -1;
};
} // namespace TestSupport
