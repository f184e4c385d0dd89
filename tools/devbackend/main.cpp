// The development backend as a program: serves the demo catalogue on loopback at the port
// the development build settings point at, until it is interrupted.
//
//     vexo-devbackend [port] [--request-log <file>]
//
// Port 0 takes a free port; the first line written to standard output names the address.
// With --request-log every request received is appended to the file as one line,
// "<METHOD> <endpoint>", followed for a sign-in by " username=<...> password=<...>" (the demo
// accounts' passwords are public), so tests of the built application can see from outside
// what reached the backend.

#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/DevBackend.h"

#include "VexoBuildConfig.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

static DevBackend* runningBackend = nullptr;

static void stopOnSignal (int)
{
    if (runningBackend != nullptr)
        runningBackend->requestStop();
}

static std::string describe (const DevBackend::Request& request)
{
    auto line = request.method + " " + request.endpoint;

    if (request.endpoint == "installer/token")
        line += " username=" + request.param ("username") + " password=" + request.param ("password");

    return line;
}

/** Appends the requests to the file as they arrive, until told to stop. */
static void writeRequestLog (DevBackend& backend, const std::string& path, const std::atomic<bool>& stop)
{
    size_t written = 0;

    for (;;)
    {
        const auto finalPass = stop.load();
        const auto requests = backend.getRequests();

        if (requests.size() > written)
        {
            std::ofstream file (path, std::ios::app);

            for (; written < requests.size(); ++written)
                file << describe (requests[written]) << '\n';
        }

        if (finalPass)
            return;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

int main (int argc, char** argv)
{
    int port = VEXO_DEV_BACKEND_PORT;
    std::string requestLog;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--request-log") == 0 && i + 1 < argc)
            requestLog = argv[++i];
        else
            port = std::atoi (argv[i]);
    }

    DevBackend backend;
    DemoData::install (backend);

    if (! backend.start (port))
    {
        std::fprintf (stderr, "Cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }

    std::printf ("Development backend at %s\n", backend.getApiBaseUrl().c_str());
    std::fflush (stdout);

    std::atomic<bool> stopLogging { false };
    std::thread logger;

    if (! requestLog.empty())
        logger = std::thread ([&] { writeRequestLog (backend, requestLog, stopLogging); });

    runningBackend = &backend;
    std::signal (SIGINT, stopOnSignal);
    std::signal (SIGTERM, stopOnSignal);
    backend.wait();

    stopLogging = true;

    if (logger.joinable())
        logger.join();

    return 0;
}
