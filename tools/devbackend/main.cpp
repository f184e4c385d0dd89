// The development backend as a program: serves the demo catalogue on loopback at the port
// the development build settings point at, until it is interrupted.

#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/DevBackend.h"

#include "VexoBuildConfig.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

static DevBackend* runningBackend = nullptr;

static void stopOnSignal (int)
{
    if (runningBackend != nullptr)
        runningBackend->requestStop();
}

int main (int argc, char** argv)
{
    const int port = argc > 1 ? std::atoi (argv[1]) : VEXO_DEV_BACKEND_PORT;

    DevBackend backend;
    DemoData::install (backend);

    if (! backend.start (port))
    {
        std::fprintf (stderr, "Cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }

    std::printf ("Development backend at %s\n", backend.getApiBaseUrl().c_str());
    std::fflush (stdout);

    runningBackend = &backend;
    std::signal (SIGINT, stopOnSignal);
    std::signal (SIGTERM, stopOnSignal);
    backend.wait();
    return 0;
}
