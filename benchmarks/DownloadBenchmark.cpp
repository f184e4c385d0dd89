// Disk images of 256 MiB and 2 GiB of payload downloaded from the development backend program
// on loopback, three ways: through an installation job (link request, download and the check
// that the image arrived whole, until the job reports downloadFinished), through JUCE's own
// download task (the path the jobs used before) and through curl. Unthrottled and with the
// backend sending at 100 MiB/s. Prints, as medians of three runs, the throughput and the CPU
// time per GiB of each, and the ratio to curl.
//
// Run it in a sandbox:  benchmarks/run-services-benchmarks.sh download
// (or download_benchmark <vexo-devbackend> [payload MiB...] for other sizes)

#include "services/ApiManager.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Product.h"
#include "services/ProductsInstallerManager.h"
#include "services/Settings.h"
#include "tests/support/JobFiles.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int runs = 3;
constexpr const char* apiKey = "download-benchmark-key";
constexpr const char* token = "download-benchmark-token";

struct Measure
{
    double seconds = 0, cpuSeconds = 0;
    bool ok = false;
    double transferSeconds = 0; // the job only: from its download's start event (the image's head has arrived)
};

double cpuSecondsOf (const rusage& usage)
{
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double) usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double ownCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return cpuSecondsOf (usage);
}

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

juce::File target()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("image.dmg");
}

bool waitFor (const std::function<bool()>& condition)
{
    const auto end = Clock::now() + std::chrono::minutes (5);

    while (! condition() && Clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}

//==============================================================================
Measure throughCurl (const std::string& url)
{
    const auto file = target().getFullPathName().toStdString();
    std::vector<std::string> arguments { "curl", "-s", "-f", "-o", file, url };
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    const auto start = Clock::now();
    pid_t child = 0;

    if (posix_spawnp (&child, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return {};

    int status = 0;
    rusage usage {};
    wait4 (child, &status, 0, &usage);

    return { secondsSince (start), cpuSecondsOf (usage), WIFEXITED (status) && WEXITSTATUS (status) == 0 };
}

struct TaskEnd final : juce::URL::DownloadTaskListener
{
    void finished (juce::URL::DownloadTask*, bool success) override
    {
        succeeded = success;
        cpuAtEnd = ownCpuSeconds();
        done = true;
    }

    std::atomic<bool> done { false }, succeeded { false };
    std::atomic<double> cpuAtEnd { 0 };
};

Measure throughJuceTask (const std::string& url)
{
    TaskEnd end;
    const auto cpu = ownCpuSeconds();
    const auto start = Clock::now();

    auto task =
        juce::URL (juce::String (url)).downloadToFile (target(), juce::URL::DownloadTaskOptions().withListener (&end));

    if (task == nullptr || ! waitFor ([&] { return end.done.load(); }))
        return {};

    return { secondsSince (start), end.cpuAtEnd - cpu, end.succeeded && task->statusCode() == 200 };
}

struct JobEnd final : ProductsInstallerManager::Listener
{
    explicit JobEnd (std::function<juce::File()> imageToMeasure)
        : image (std::move (imageToMeasure))
    {
    }

    void downloadInvalid (Product*) override { done = true; }

    void downloadStarted (Product*) override { startedAt = Clock::now(); }

    // Heard on the job's thread, which installs from the image next and then removes it.
    void downloadFinished (Product*, bool success, int) override
    {
        endedAt = Clock::now();
        succeeded = success;
        cpuAtEnd = ownCpuSeconds();
        imageSize = image().getSize();
        done = true;
    }

    void installationFinished (Product*) override { installed = true; }

    const std::function<juce::File()> image; // named with the job's number, found when it is whole
    std::atomic<bool> done { false }, succeeded { false }, installed { false };
    std::atomic<double> cpuAtEnd { 0 };
    std::atomic<juce::int64> imageSize { 0 };
    std::atomic<Clock::time_point> startedAt {}, endedAt {};
};

/** The job's image is gone once it has installed from it: its size is taken when the download ends. */
Measure throughJob (ProductsInstallerManager& queue, Product& product, const std::function<juce::File()>& jobImage,
                    juce::int64& sizeAtEnd)
{
    JobEnd end (jobImage);
    queue.addListener (&end);
    const auto cpu = ownCpuSeconds();
    const auto start = Clock::now();

    queue.downloadAndInstallProduct (&product, token);
    const auto ended = waitFor ([&] { return end.done.load(); });
    const auto seconds = std::chrono::duration<double> (end.endedAt.load() - start).count();
    const Measure measure { seconds, end.cpuAtEnd - cpu, ended && end.succeeded,
                            std::chrono::duration<double> (end.endedAt.load() - end.startedAt.load()).count() };

    // The installation unpacks the image and runs its script, which does nothing; the next run
    // starts once it is over.
    if (end.succeeded)
        waitFor ([&] { return end.installed.load(); });

    queue.removeListener (&end);
    queue.cancelAllJobs();
    sizeAtEnd = end.imageSize;
    return measure;
}

//==============================================================================
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

struct Summary
{
    double mebibytesPerSecond = 0, cpuSecondsPerGiB = 0;
    double transferMebibytesPerSecond = 0; // the job only: after its image's head arrived
};

/** Runs the download `runs` times; a run counts when it succeeded with a file of `expectedSize`
    bytes (the download gives the size of its file after the run). */
template <typename Function>
Summary measure (const char* what, juce::int64 expectedSize, Function&& download)
{
    std::vector<double> rates, cpuPerGiB, transferRates;
    const auto mebibytes = (double) expectedSize / (1024.0 * 1024.0);

    for (int run = 0; run < runs; ++run)
    {
        juce::int64 size = 0;
        const auto result = download (size);

        if (! result.ok || size != expectedSize)
        {
            std::printf ("  %-28s run %d failed\n", what, run + 1);
            std::fflush (stdout);
            continue;
        }

        rates.push_back (mebibytes / result.seconds);
        cpuPerGiB.push_back (result.cpuSeconds * 1024.0 / mebibytes);

        if (result.transferSeconds > 0)
            transferRates.push_back (mebibytes / result.transferSeconds);
    }

    if (rates.empty())
        return {};

    return { median (rates), median (cpuPerGiB), transferRates.empty() ? 0.0 : median (transferRates) };
}

/** Starts the backend program on a free port and returns its address ("" on failure). */
std::string startProgram (juce::ChildProcess& program, const juce::String& path, int payloadMebibytes, double rateLimit)
{
    juce::StringArray arguments { path, "0", "--large-image", juce::String (payloadMebibytes) };

    if (rateLimit > 0)
        arguments.addArray ({ "--rate-limit", juce::String (rateLimit) });

    if (! program.start (arguments, juce::ChildProcess::wantStdOut))
        return {};

    juce::String output;
    // The program writes the image before it starts serving: a while for the largest.
    const auto end = Clock::now() + std::chrono::minutes (10);

    while (! output.contains ("/api/") && Clock::now() < end)
    {
        // One byte at a time: a larger read waits for bytes the program has not written.
        char byte = 0;

        if (program.readProcessOutput (&byte, 1) <= 0)
            juce::Thread::sleep (10);
        else
            output += juce::String::fromUTF8 (&byte, 1);
    }

    const auto api = output.fromFirstOccurrenceOf ("at ", false, false).upToFirstOccurrenceOf ("api/", false, false);
    return api.trim().toStdString();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: download_benchmark <path of vexo-devbackend> [payload MiB...]\n");
        return 2;
    }

    std::vector<int> payloads;

    for (int i = 2; i < argc; ++i)
        payloads.push_back (juce::String (argv[i]).getIntValue());

    if (payloads.empty())
        payloads = { 256, 2048 };

    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The link requests go to a backend in this process; the image comes from the program.
    DevBackend linkServer (DevBackend::Options { apiKey, "Connected" });
    linkServer.setTokenValidator ([] (const std::string& t) { return t == token; });

    if (! linkServer.start (0))
        return 1;

    auto settings = BuildSettings::defaults();
    settings.apiBaseUrl = linkServer.getApiBaseUrl();
    settings.apiKey = apiKey;
    BuildSettings::setCurrent (settings);

    Settings appSettings (nullptr);
    ApiManager api;
    ProductsInstallerManager queue (api);

    const auto record =
        juce::parseXML ("<item><id>1</id><ProductCode>BENCH</ProductCode><ProductName>Benchmark</ProductName></item>");
    // Held by reference count: each job holds its product while it runs.
    const Product::Ptr held (new Product (record.get(), false));
    auto& product = *held;

    // The bundle the job looks for is named after the image's file: "large.app", as in the image.
    const auto jobImage = [&product]
    { return JobFiles::in (LocalStoreFilePaths::tempDownloadsDirectoryPath, product.id, "large.dmg"); };

    for (const auto payload : payloads)
    {
        for (const double rateLimit : { 0.0, 100.0 })
        {
            juce::ChildProcess program;
            const auto base = startProgram (program, argv[1], payload, rateLimit);

            if (base.empty())
            {
                std::fprintf (stderr, "the backend program did not start\n");
                return 1;
            }

            const auto url = base + "downloads/large.dmg";
            linkServer.overrideReply ("installer/download",
                                      { 200, DevBackend::envelope (1, {},
                                                                   "<file>" + url +
                                                                       "</file><filename>large.dmg</filename>"
                                                                       "<executable>Benchmark</executable>") });

            // curl's file gives the image's size, which every other way must match.
            juce::int64 imageSize = 0;
            target().deleteFile();
            const auto first = throughCurl (url);
            imageSize = target().getSize();

            if (! first.ok || imageSize <= 0)
            {
                std::fprintf (stderr, "curl could not fetch the image\n");
                return 1;
            }

            std::printf ("%d MiB payload (a %.1f MiB image), %s:\n", payload, (double) imageSize / (1024.0 * 1024.0),
                         rateLimit > 0 ? "backend limited to 100 MiB/s" : "backend unthrottled");

            const auto toTarget = [] (auto&& download)
            {
                return [download] (juce::int64& size)
                {
                    target().deleteFile();
                    const auto result = download();
                    size = target().getSize();
                    return result;
                };
            };

            const auto curl = measure ("curl", imageSize, toTarget ([&] { return throughCurl (url); }));
            const auto juceTask =
                measure ("JUCE download task", imageSize, toTarget ([&] { return throughJuceTask (url); }));
            target().deleteFile();
            const auto job = measure ("installation job", imageSize,
                                      [&] (juce::int64& size) { return throughJob (queue, product, jobImage, size); });

            for (const auto& [what, summary] : { std::pair { "curl", curl },
                                                 { "JUCE download task (before)", juceTask },
                                                 { "installation job (now)", job } })
                std::printf ("  %-28s %7.1f MiB/s  %6.2f s CPU per GiB  %.2f of curl's throughput\n", what,
                             summary.mebibytesPerSecond, summary.cpuSecondsPerGiB,
                             curl.mebibytesPerSecond > 0 ? summary.mebibytesPerSecond / curl.mebibytesPerSecond : 0.0);

            // The job's figure above includes its link request, both connections and the check
            // of the image; this one is from the image's head to the end of the check.
            std::printf ("  %-28s %7.1f MiB/s  %.2f of curl's throughput\n", "  its image after the head",
                         job.transferMebibytesPerSecond,
                         curl.mebibytesPerSecond > 0 ? job.transferMebibytesPerSecond / curl.mebibytesPerSecond : 0.0);

            program.kill();
        }
    }

    target().deleteFile();
    linkServer.stop();
    return 0;
}
