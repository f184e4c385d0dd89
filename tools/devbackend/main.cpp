// The development backend as a program: serves the demo catalogue on loopback at the port
// the development build settings point at, until it is interrupted.
//
//     vexo-devbackend [port] [--rate-limit <MiB per second>] [--large-file <MiB>]
//
// port 0 picks a free port (the first line printed names it). --rate-limit limits the rate
// at which every reply body is sent. --large-file also serves "/downloads/large.bin", a body
// of that many MiB of arbitrary bytes, for measuring downloads.

#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/DevBackend.h"

#include "VexoBuildConfig.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

static DevBackend* runningBackend = nullptr;

static void stopOnSignal (int)
{
    if (runningBackend != nullptr)
        runningBackend->requestStop();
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
    double mebibytesPerSecond = 0;
    long largeFileMebibytes = 0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--rate-limit" && i + 1 < argc)
            mebibytesPerSecond = std::atof (argv[++i]);
        else if (argument == "--large-file" && i + 1 < argc)
            largeFileMebibytes = std::atol (argv[++i]);
        else
            port = std::atoi (argv[i]);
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

    runningBackend = &backend;
    std::signal (SIGINT, stopOnSignal);
    std::signal (SIGTERM, stopOnSignal);
    backend.wait();
    return 0;
}
