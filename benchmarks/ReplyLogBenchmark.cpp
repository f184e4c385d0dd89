// reply_log_benchmark [shape...]
//
// What the request log costs for a reply whose error element is long: a reply of status 200
// whose envelope carries an error text of 32 MiB, in the shapes "ascii" (every character "e")
// and "accented" (every character "é", two bytes in UTF-8, each written out as a character
// reference by the XML writer), judged by ApiManager as a request judges it, the request's
// password among the secrets. For each shape: the processor time of the judgement and how
// much the resident peak (VmHWM) grew over what the reply's text already held. The reply is
// made before the figures start, so both shapes start from the same 32 MiB of text (the
// accented one from 64 MiB).
//
// Goal: the judgement's cost follows what the log keeps (16 KiB of each element), so both
// shapes take about the same memory, and a time near their parse's own (printed beside it).
//
// Each shape runs in a process of its own, inside a sandbox below the temporary folder, so
// that its peak is its own and the request log goes there.

#include "benchmarks/ProcessorTime.h"
#include "benchmarks/ResidentMemory.h"
#include "benchmarks/SandboxedRun.h"
#include "services/ApiManager.h"
#include "services/SafeXml.h"
#include "tools/devbackend/DevBackend.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* sandboxVariable = "VEXO_REPLY_LOG_BENCHMARK_SANDBOX";
constexpr size_t errorBytes = 32u << 20;

std::string errorText (const std::string& shape)
{
    const std::string character = shape == "accented" ? "\xc3\xa9" : "e";
    std::string text;
    text.reserve (errorBytes);

    while (text.size() + character.size() <= errorBytes)
        text += character;

    return text;
}

bool resetPeak()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    return clear.good();
}

int measure (const std::string& shape)
{
    const auto body = DevBackend::envelope (0, errorText (shape));
    juce::MemoryBlock bytes (body.data(), body.size());
    ApiManager::WholeReply reply (std::move (bytes), (juce::int64) body.size());
    ApiManager apiManager;

    const auto peakReset = resetPeak();
    const auto startKiB = ResidentMemory::peakKiB();
    const auto startMs = ProcessorTime::ms (getpid());

    int status = 200;
    juce::StringPairArray headers;
    const auto response =
        apiManager.getServerResponseUnlessStopped (&reply, status, headers, nullptr, { "velvet Harbor&42%+" });

    const auto ms = ProcessorTime::ms (getpid()) - startMs;
    const auto grownMiB = (double) (ResidentMemory::peakKiB() - startKiB) / 1024.0;

    // The parse alone, for comparison: the judgement parses the reply once, too.
    const auto parseStartMs = ProcessorTime::ms (getpid());
    SafeXml::parse (reply.getText());
    const auto parseMs = ProcessorTime::ms (getpid()) - parseStartMs;

    std::printf ("%-9s error of %zu bytes: judged in %6.0f ms of processor time (its parse alone %6.0f ms), "
                 "peak %s%6.1f MiB, log %lld bytes%s\n",
                 shape.c_str(), errorBytes, ms, parseMs, peakReset ? "grew by " : "(not reset) ", grownMiB,
                 (long long) apiManager.getLogFile().getSize(),
                 response.has_value() && response->error.isNotEmpty() ? "" : " (no error text!)");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> shapes;

    for (int i = 1; i < argc; ++i)
        shapes.emplace_back (argv[i]);

    if (SandboxedRun::currentSandbox (sandboxVariable).empty())
    {
        if (shapes.empty())
            shapes = { "ascii", "accented" };

        auto failed = 0;

        // Entering a sandbox changes this process's environment (its temporary folder among
        // it), so each shape's sandbox is entered from a process of its own.
        for (const auto& shape : shapes)
        {
            const auto child = fork();

            if (child == 0)
            {
                std::vector<char*> childArguments { argv[0], const_cast<char*> (shape.c_str()), nullptr };
                _exit (SandboxedRun::runInSandbox (childArguments.data(), "vexo-reply-log-", sandboxVariable));
            }

            int status = 1;

            while (child > 0 && waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }

            failed += child <= 0 || ! WIFEXITED (status) || WEXITSTATUS (status) != 0;
        }

        return failed == 0 ? 0 : 1;
    }

    return shapes.size() == 1 ? measure (shapes.front()) : 2;
}
