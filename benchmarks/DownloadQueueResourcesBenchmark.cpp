// Open descriptors and threads of the process before and after many small picture downloads
// through the kit's download queue, served by the development backend in this process on
// loopback. Prints, for 300 and 1,000 downloads, the counts before the downloads, once every
// download has ended, and once the queue has had time to let go of them (the message loop
// runs until the counts are back near the start, or for at most 5 s), with the growth as a
// ratio to the count before. The downloads go into a temporary folder that is removed at the end.
//
//     build-release/benchmarks/download_queue_resources_benchmark

#include "kit/network/QV_DownloaderManager.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace
{
using Clock = std::chrono::steady_clock;

int countEntries (const char* folder)
{
    return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
}

struct Counts
{
    int descriptors = countEntries ("/proc/self/fd");
    int threads = countEntries ("/proc/self/task");
};

class EndCounter final : public QV_DownloaderManager::Listener
{
public:
    void downloadStarted (juce::URL::DownloadTask*) override {}

    void downloadFinished (juce::URL::DownloadTask*, bool success) override
    {
        ++(success ? succeeded : failed);
    }

    std::atomic<int> succeeded { 0 }, failed { 0 };
};

bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;

    while (! condition() && Clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}

double ratio (int count, int baseline) { return baseline > 0 ? (double) count / baseline : 0.0; }

void printCounts (const char* moment, const Counts& counts, const Counts& before)
{
    std::printf ("  %-22s descriptors %5d (%+5d, x%.2f)   threads %4d (%+4d, x%.2f)\n", moment, counts.descriptors,
                 counts.descriptors - before.descriptors, ratio (counts.descriptors, before.descriptors),
                 counts.threads, counts.threads - before.threads, ratio (counts.threads, before.threads));
}

void run (int downloads, const DevBackend& backend, const juce::File& folder)
{
    QV_DownloaderManager queue;
    EndCounter ends;
    queue.addListener (&ends);

    const Counts before;
    const auto start = Clock::now();

    for (int i = 0; i < downloads; ++i)
    {
        const auto name = "picture-" + juce::String (downloads) + "-" + juce::String (i) + ".png";
        queue.addToDownloadQueue (juce::URL (juce::String (backend.getBaseUrl()) + "pictures/" + name),
                                  folder.getChildFile (name));
    }

    const auto allEnded = pumpUntil ([&] { return ends.succeeded + ends.failed == downloads; }, std::chrono::minutes (5));
    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    const Counts ended;

    // The queue lets go of ended downloads on the message thread; give it time to do so.
    pumpUntil ([&]
    {
        const Counts now;
        return now.descriptors <= before.descriptors + 3 && now.threads <= before.threads + 1;
    }, std::chrono::seconds (5));
    const Counts settled;

    std::printf ("%d downloads: %d succeeded, %d failed%s, %.2f s\n", downloads, ends.succeeded.load(),
                 ends.failed.load(), allEnded ? "" : " (gave up waiting for the rest)", seconds);
    printCounts ("before", before, before);
    printCounts ("all ended", ended, before);
    printCounts ("settled", settled, before);

    queue.removeListener (&ends);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;

    rlimit limit {};
    getrlimit (RLIMIT_NOFILE, &limit);
    std::printf ("descriptor limit of this process: %ld\n", (long) limit.rlim_cur);

    const std::string picture (2048, 'p');
    DevBackend backend;
    backend.setPage ("/pictures/", [&] (const DevBackend::Request&)
    {
        return DevBackend::Reply { 200, picture, "image/png" };
    });

    if (! backend.start (0))
    {
        std::fprintf (stderr, "the development backend did not start\n");
        return 1;
    }

    const auto folder = juce::File::createTempFile ("download-queue-benchmark");
    folder.createDirectory();

    for (const auto downloads : { 300, 1000 })
        run (downloads, backend, folder);

    folder.deleteRecursively();
    backend.stop();
    return 0;
}
