// How a slow download shows that it moves: a 380 KiB body sent at 20 kB/s by the development
// backend in this process, downloaded into a file as the download queue does. Prints, per run
// and as medians of three, the number of progress reports with bytes in them, the seconds to
// the first of them, the longest time without one, and the seconds the whole body took.
//
//     benchmarks/run-services-benchmarks.sh progress

#include "kit/QV_FileDownload.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
constexpr int bodyKibibytes = 380;
constexpr double bytesPerSecond = 20 * 1000;
constexpr int runs = 3;

using Clock = std::chrono::steady_clock;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

struct Run
{
    double reports = 0, firstReportSeconds = 0, longestGapSeconds = 0, totalSeconds = 0;
};

bool download (const juce::URL& address, const juce::File& target, Run& run)
{
    QV_FileDownload file (address, target);

    if (file.connect() != 200)
        return false;

    const auto start = Clock::now();
    auto last = start;
    auto reports = 0;

    const auto whole = file.writeBody ([&] (juce::int64 bytes, juce::int64)
    {
        if (bytes <= 0)
            return;

        const auto now = Clock::now();

        if (reports++ == 0)
            run.firstReportSeconds = std::chrono::duration<double> (now - start).count();

        run.longestGapSeconds = std::max (run.longestGapSeconds, std::chrono::duration<double> (now - last).count());
        last = now;
    });

    const auto end = Clock::now();
    run.reports = reports;
    run.totalSeconds = std::chrono::duration<double> (end - start).count();
    run.longestGapSeconds = std::max (run.longestGapSeconds, std::chrono::duration<double> (end - last).count());
    return whole;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    DevBackend::Options slowly;
    slowly.rateLimitBytesPerSecond = bytesPerSecond;
    DevBackend backend (slowly);

    if (! backend.start (0))
        return 1;

    const auto body = std::make_shared<const std::string> ((size_t) bodyKibibytes * 1024, 'b');
    backend.setPage ("/image.png", [body] (const DevBackend::Request&)
    {
        DevBackend::Reply reply { 200, {}, "image/png" };
        reply.sharedBody = body;
        return reply;
    });

    const auto address = juce::URL (juce::String (backend.getBaseUrl() + "image.png"));
    const auto target = juce::File::createTempFile (".png");
    std::vector<double> reports, firsts, gaps, totals;

    std::printf ("%d KiB at %.0f kB/s:\n", bodyKibibytes, bytesPerSecond / 1000);

    for (int i = 0; i < runs; ++i)
    {
        Run run;

        if (! download (address, target, run))
        {
            std::fprintf (stderr, "run %d failed\n", i + 1);
            return 1;
        }

        std::printf ("  run %d: %.0f reports, first after %.2f s, longest gap %.2f s, whole body %.2f s\n", i + 1,
                     run.reports, run.firstReportSeconds, run.longestGapSeconds, run.totalSeconds);
        std::fflush (stdout);
        reports.push_back (run.reports);
        firsts.push_back (run.firstReportSeconds);
        gaps.push_back (run.longestGapSeconds);
        totals.push_back (run.totalSeconds);
    }

    std::printf ("medians: %.0f reports, first after %.2f s, longest gap %.2f s, whole body %.2f s\n",
                 median (reports), median (firsts), median (gaps), median (totals));
    target.deleteFile();
    backend.stop();
    return 0;
}
