// How often a slow download reports its progress: a picture-sized body (380 KiB) sent by the
// development backend in this process at 20 kB/s, fetched through the kit's file download
// (QV_FileDownload) as the picture cache and the installers fetch theirs. Prints, for each of
// three runs, the number of reports after the first (which comes at 0 bytes, before anything
// arrived), the moment and the byte count of each, and the longest time without a report
// while the body arrived; then the medians (goal: at least one report a second, so no time
// without one longer than a second).
//
// It writes into the temporary folder only; run it in a sandbox like the others:
//     benchmarks/run-services-benchmarks.sh progress

#include "ground/QV_FileDownload.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int bodyBytes = 380 * 1024;
constexpr double bytesPerSecond = 20000.0;
constexpr int runs = 3;
constexpr const char* picturePath = "/pictures/slow.png";

using Clock = std::chrono::steady_clock;

struct Report
{
    double seconds;
    juce::int64 bytes;
};

struct Run
{
    bool ok = false;
    double seconds = 0;
    std::vector<Report> reports; // without the first, at 0 bytes
    double longestGapSeconds = 0;
};

Run downloadOnce (const std::string& address, const juce::File& target)
{
    Run run;
    QV_FileDownload download (juce::URL (juce::String (address)), target);
    const auto start = Clock::now();
    const auto secondsSinceStart = [&] { return std::chrono::duration<double> (Clock::now() - start).count(); };
    bool first = true;

    if (download.connect() != 200)
        return run;

    run.ok = download.writeBody (
        [&] (juce::int64 done, juce::int64)
        {
            if (! std::exchange (first, false))
                run.reports.push_back ({ secondsSinceStart(), done });
        });

    run.seconds = secondsSinceStart();
    run.ok = run.ok && target.getSize() == bodyBytes;

    // The longest stretch without news: from the start to the first report, between reports,
    // and from the last report to the end.
    double previous = 0;

    for (const auto& report : run.reports)
    {
        run.longestGapSeconds = std::max (run.longestGapSeconds, report.seconds - previous);
        previous = report.seconds;
    }

    run.longestGapSeconds = std::max (run.longestGapSeconds, run.seconds - previous);
    return run;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}
} // namespace

int main()
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    DevBackend::Options options;
    options.apiKey = "download-progress-benchmark-key";
    options.probeAnswer = "Connected";
    options.rateLimitBytesPerSecond = bytesPerSecond;
    DevBackend backend (options);

    const auto body = std::make_shared<const std::string> ((size_t) bodyBytes, 'p');
    backend.setPage (picturePath,
                     [body] (const DevBackend::Request&)
                     {
                         DevBackend::Reply reply;
                         reply.contentType = "image/png";
                         reply.sharedBody = body;
                         return reply;
                     });

    if (! backend.start (0))
        return 1;

    const auto address = backend.getBaseUrl() + std::string (picturePath).substr (1);
    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("slow.png");
    std::vector<double> counts, gaps, seconds;

    std::printf ("a %d KiB body at %.0f kB/s through QV_FileDownload:\n", bodyBytes / 1024, bytesPerSecond / 1000);

    for (int i = 0; i < runs; ++i)
    {
        const auto run = downloadOnce (address, target);

        if (! run.ok)
        {
            std::printf ("  run %d failed\n", i + 1);
            return 1;
        }

        std::printf ("  run %d: %.1f s, %d reports after the first, longest time without one %.2f s; reports at", i + 1,
                     run.seconds, (int) run.reports.size(), run.longestGapSeconds);

        for (const auto& report : run.reports)
            std::printf (" %.2f s (%lld B)", report.seconds, (long long) report.bytes);

        std::printf ("\n");
        counts.push_back ((double) run.reports.size());
        gaps.push_back (run.longestGapSeconds);
        seconds.push_back (run.seconds);
    }

    std::printf ("medians of %d runs: %.1f s, %.0f reports, longest time without a report %.2f s (goal: at most 1 s)\n",
                 runs, median (seconds), median (counts), median (gaps));

    target.deleteFile();
    backend.stop();
    return 0;
}
