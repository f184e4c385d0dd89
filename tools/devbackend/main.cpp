// The development backend as a program: serves the demo catalogue on loopback at the port
// the development build settings point at, until it is interrupted. Its usage, printed for
// --help, is usageText below.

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
#include <memory>
#include <random>
#include <string>
#include <thread>

static constexpr const char* usageText =
    "Usage: vexo-devbackend [port] [--request-log <file>] [--rate-limit <MiB per second>] [--large-file <MiB>]\n"
    "                       [--products <count>]\n"
    "\n"
    "Serves the demo catalogue on 127.0.0.1 until interrupted. Port 0 takes a free port; the\n"
    "first line written to standard output names the address.\n"
    "\n"
    "  --request-log <file>   append every request received to the file as one line,\n"
    "                         \"<METHOD> <endpoint>\", followed for a sign-in by\n"
    "                         \" username=<...> password=<...>\" (the demo accounts' passwords\n"
    "                         are public), so tests of the built application can see from\n"
    "                         outside what reached the backend\n"
    "  --rate-limit <MiB/s>   limit the rate at which every reply body is sent\n"
    "  --large-file <MiB>     also serve \"/downloads/large.bin\", a body of that many MiB of\n"
    "                         arbitrary bytes, for measuring downloads\n"
    "  --products <count>     lena.marsh@example.com owns a generated catalogue of that many\n"
    "                         products instead of the demo ones\n"
    "  --help                 print this text and exit\n";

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

static std::shared_ptr<const std::string> largeBody (long mebibytes)
{
    auto body = std::make_shared<std::string> ((size_t) mebibytes * 1024 * 1024, '\0');
    std::mt19937_64 random (20261214);

    for (size_t i = 0; i + 8 <= body->size(); i += 8)
    {
        const auto value = random();
        std::memcpy (body->data() + i, &value, 8);
    }

    return body;
}

int main (int argc, char** argv)
{
    int port = VEXO_DEV_BACKEND_PORT;
    std::string requestLog;
    double mebibytesPerSecond = 0;
    long largeFileMebibytes = 0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);
        const bool hasValue = i + 1 < argc;

        if (argument == "--help")
        {
            std::fputs (usageText, stdout);
            return 0;
        }

        if (argument == "--request-log" && hasValue)
            requestLog = argv[++i];
        else if (argument == "--rate-limit" && hasValue)
            mebibytesPerSecond = std::atof (argv[++i]);
        else if (argument == "--large-file" && hasValue)
            largeFileMebibytes = std::atol (argv[++i]);
        else if (argument == "--products" && hasValue)
            DemoData::setGeneratedOwnedProducts (std::atoi (argv[++i]));
        else if (! argument.empty() && argument.find_first_not_of ("0123456789") == std::string::npos)
            port = std::atoi (argv[i]);
        else
        {
            std::fprintf (stderr, "vexo-devbackend: unknown argument \"%s\" (or an option without its value)\n\n%s",
                          argument.c_str(), usageText);
            return 2;
        }
    }

    DevBackend::Options options;
    options.rateLimitBytesPerSecond = mebibytesPerSecond * 1024 * 1024;

    DevBackend backend (options);
    DemoData::install (backend);

    if (largeFileMebibytes > 0 && largeFileMebibytes <= 4096)
    {
        const auto body = largeBody (largeFileMebibytes);

        backend.setPage ("/downloads/large.bin", [body] (const DevBackend::Request&)
        {
            DevBackend::Reply reply { 200, {}, "application/octet-stream" };
            reply.sharedBody = body;
            return reply;
        });
    }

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
