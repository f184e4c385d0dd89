// How often a download's progress is heard, at the kit's file download (QV_FileDownload) and
// where a product card hears it: on a listener of the installation queue
// (ProductsInstallerManager), after the job has thinned the reports. The development backend
// runs in this process and sends the body at a limited rate.
//
// 1. A picture-sized body (380 KiB) at 20 kB/s through QV_FileDownload, as the picture cache
//    fetches it: the reports after the first (which comes at 0 bytes) and the longest time
//    without one (goal: at most 1 s).
// 2. A product image through the installation queue at 20 kB/s (100 KB) and at 100 kB/s
//    (500 KB): the reports the queue's listener receives and the longest time without one,
//    from the download's start to its end (goal: at most 1 s). For comparison, the reports
//    of the same body at QV_FileDownload thinned as the job did before (the 1st, 2nd, 151st,
//    301st, ... report), measured in this same run.
// 3. A 256 MiB image through the queue at 100 MiB/s: reports a second on the queue's listener
//    (goal: at most about 10), and how many the count rule would have passed.
// Each figure is the median of three runs.
//
// It writes into the temporary folder and the local store only; run it in a sandbox:
//     benchmarks/run-services-benchmarks.sh progress

#include "ground/QV_FileDownload.h"
#include "services/ApiManager.h"
#include "services/BuildSettings.h"
#include "services/Product.h"
#include "services/ProductsInstallerManager.h"
#include "services/Settings.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int runs = 3;
constexpr const char* apiKey = "download-progress-benchmark-key";
constexpr const char* token = "download-progress-benchmark-token";

using Clock = std::chrono::steady_clock;

double secondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double> (to - from).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

/** Report moments, in seconds from the download's start. */
struct Run
{
    bool ok = false;
    double seconds = 0;
    std::vector<double> reports;

    /** The longest stretch without news: from the start to the first report, between
        reports, and from the last report to the end. */
    double longestGap() const
    {
        double longest = 0, previous = 0;

        for (const auto report : reports)
        {
            longest = std::max (longest, report - previous);
            previous = report;
        }

        return std::max (longest, seconds - previous);
    }

    /** What the count rule (the 1st, 2nd, 151st, 301st, ... report) would have passed on. */
    Run thinnedByCount() const
    {
        Run thinned { ok, seconds, {} };

        for (size_t i = 0; i < reports.size(); ++i)
            if (i == 0 || i == 1 || i % 150 == 0)
                thinned.reports.push_back (reports[i]);

        return thinned;
    }

    double perSecond() const { return seconds > 0 ? (double) reports.size() / seconds : 0.0; }
};

/** A backend in this process that sends the body at the rate: the link request's answer points
    to "/bodies/image.dmg". */
class RateLimitedBackend
{
public:
    RateLimitedBackend (double bytesPerSecond, size_t bodyBytes)
        : backend (DevBackend::Options { apiKey, "Connected", "127.0.0.1", bytesPerSecond }),
          body (std::make_shared<const std::string> (bodyBytes, 'i'))
    {
        backend.setTokenValidator ([] (const std::string& t) { return t == token; });
        backend.setPage ("/bodies/",
                         [shared = body] (const DevBackend::Request&)
                         {
                             DevBackend::Reply reply;
                             reply.contentType = "application/octet-stream";
                             reply.sharedBody = shared;
                             return reply;
                         });
    }

    bool start()
    {
        if (! backend.start (0))
            return false;

        backend.overrideReply ("installer/download",
                               { 200, DevBackend::envelope (1, {},
                                                            "<file>" + bodyAddress() +
                                                                "</file><filename>image.dmg"
                                                                "</filename><executable>Benchmark</executable>") });
        return true;
    }

    std::string bodyAddress() const { return backend.getBaseUrl() + "bodies/image.dmg"; }
    size_t bodySize() const { return body->size(); }

    DevBackend backend;

private:
    std::shared_ptr<const std::string> body;
};

//==============================================================================
Run throughFileDownload (const std::string& address, size_t bodyBytes)
{
    Run run;
    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("progress.bin");
    QV_FileDownload download (juce::URL (juce::String (address)), target);
    const auto start = Clock::now();
    bool first = true;

    if (download.connect() != 200)
        return run;

    run.ok = download.writeBody (
        [&] (juce::int64, juce::int64)
        {
            if (! std::exchange (first, false))
                run.reports.push_back (secondsBetween (start, Clock::now()));
        });

    run.seconds = secondsBetween (start, Clock::now());
    run.ok = run.ok && target.getSize() == (juce::int64) bodyBytes;
    target.deleteFile();
    return run;
}

/** Hears the queue's events as a card would, on the job's thread. */
struct QueueListener final : ProductsInstallerManager::Listener
{
    void downloadInvalid (Product*) override { ended = true; }
    void downloadStarted (Product*) override { startedAt = Clock::now(); }

    void downloadProgress (Product*, float, int) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        reports.push_back (Clock::now());
    }

    void downloadFinished (Product*, bool success, int) override
    {
        endedAt = Clock::now();
        succeeded = success;
        ended = true;
    }

    std::mutex lock;
    std::vector<Clock::time_point> reports; // guarded by lock
    std::atomic<Clock::time_point> startedAt {}, endedAt {};
    std::atomic<bool> ended { false }, succeeded { false };
};

bool waitFor (const std::function<bool()>& condition)
{
    const auto end = Clock::now() + std::chrono::minutes (5);

    while (! condition() && Clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}

/** One job's download, from its start event to its end event, as the queue's listener hears it. */
Run throughQueue (RateLimitedBackend& server, Product& product)
{
    auto settings = BuildSettings::defaults();
    settings.apiBaseUrl = server.backend.getApiBaseUrl();
    settings.apiKey = apiKey;
    BuildSettings::setCurrent (settings);

    ApiManager api;
    ProductsInstallerManager queue (api);
    QueueListener listener;
    queue.addListener (&listener);
    queue.downloadAndInstallProduct (&product, token);

    Run run;
    run.ok = waitFor ([&] { return listener.ended.load(); }) && listener.succeeded;
    queue.removeListener (&listener);
    queue.cancelAllJobs(); // waits for the (failing) attach of the arbitrary bytes

    const auto start = listener.startedAt.load();
    run.seconds = secondsBetween (start, listener.endedAt.load());

    const std::lock_guard<std::mutex> guard (listener.lock);

    // The first report comes at once, at 0 bytes, as with the file download.
    for (size_t i = 1; i < listener.reports.size(); ++i)
        run.reports.push_back (secondsBetween (start, listener.reports[i]));

    return run;
}

void printRun (const char* what, int index, const Run& run)
{
    std::printf ("    %-40s run %d: %6.2f s, %5d reports, longest time without one %.2f s, %.1f a second\n", what,
                 index + 1, run.seconds, (int) run.reports.size(), run.longestGap(), run.perSecond());
}

struct Medians
{
    double gap = 0, perSecond = 0, count = 0;
};

Medians mediansOf (const std::vector<Run>& all)
{
    std::vector<double> gaps, perSecond, counts;

    for (const auto& run : all)
    {
        gaps.push_back (run.longestGap());
        perSecond.push_back (run.perSecond());
        counts.push_back ((double) run.reports.size());
    }

    return { median (gaps), median (perSecond), median (counts) };
}

/** Runs the queue and the file download at one rate; false when a run failed. */
bool measureRate (const char* label, double bytesPerSecond, size_t bodyBytes, Product& product)
{
    RateLimitedBackend server (bytesPerSecond, bodyBytes);

    if (! server.start())
        return false;

    std::printf ("%s:\n", label);
    std::vector<Run> queued, downloaded, countRule;

    for (int i = 0; i < runs; ++i)
    {
        const auto throughJob = throughQueue (server, product);
        const auto raw = throughFileDownload (server.bodyAddress(), bodyBytes);

        if (! throughJob.ok || ! raw.ok)
        {
            std::printf ("    run %d failed\n", i + 1);
            return false;
        }

        printRun ("installation queue's listener (now)", i, throughJob);
        printRun ("QV_FileDownload", i, raw);
        printRun ("QV_FileDownload thinned by count (before)", i, raw.thinnedByCount());
        queued.push_back (throughJob);
        downloaded.push_back (raw);
        countRule.push_back (raw.thinnedByCount());
    }

    for (const auto& [what, all] : { std::pair { "installation queue's listener (now)", queued },
                                     { "QV_FileDownload", downloaded },
                                     { "QV_FileDownload thinned by count (before)", countRule } })
    {
        const auto m = mediansOf (all);
        std::printf ("  median %-40s %6.0f reports, longest time without one %.2f s, %.1f a second\n", what, m.count,
                     m.gap, m.perSecond);
    }

    server.backend.stop();
    return true;
}
} // namespace

int main()
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    {
        // The picture cache's path, as before: a 380 KiB body at 20 kB/s.
        RateLimitedBackend server (20000.0, 380 * 1024);

        if (! server.start())
            return 1;

        std::printf ("a 380 KiB picture at 20 kB/s through QV_FileDownload:\n");
        std::vector<Run> all;

        for (int i = 0; i < runs; ++i)
        {
            const auto run = throughFileDownload (server.bodyAddress(), server.bodySize());

            if (! run.ok)
                return 1;

            printRun ("QV_FileDownload", i, run);
            all.push_back (run);
        }

        std::printf ("  median longest time without a report %.2f s (goal: at most 1 s)\n", mediansOf (all).gap);
        server.backend.stop();
    }

    Settings appSettings (nullptr); // the queue's jobs read the installation paths
    const auto record =
        juce::parseXML ("<item><id>1</id><ProductCode>BENCH</ProductCode><ProductName>Benchmark</ProductName></item>");
    Product product (record.get(), false);

    const auto ok =
        measureRate ("a 100 KB image at 20 kB/s (goal: at most 1 s without a report)", 20000.0, 100 * 1000, product) &&
        measureRate ("a 500 KB image at 100 kB/s (goal: at most 1 s without a report)", 100000.0, 500 * 1000,
                     product) &&
        measureRate ("a 256 MiB image at 100 MiB/s (goal: at most about 10 reports a second)", 100.0 * 1024 * 1024,
                     (size_t) 256 * 1024 * 1024, product);

    BuildSettings::setCurrent (BuildSettings::defaults());
    return ok ? 0 : 1;
}
