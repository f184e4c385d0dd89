// All the pictures of a catalogue fetched through the program's picture queue against curl at
// the same number of connections, from the same development backend on loopback, interleaved:
//
//   - the kit's download queue alone, each picture into its file, as the picture cache uses it
//     (no listener; each entry's actions count the ends); and once more with a listener, which
//     is told of every start on the message thread;
//   - the picture cache as a card asks for a picture that is not cached: queued, downloaded,
//     decoded and reduced off the message thread and handed to a receiver on it; timed until
//     every file is in the cache and until every picture has been handed over;
//   - curl's multi interface with at most 3 transfers at once (as `curl --parallel
//     --parallel-max 3`), each picture into its file.
//
// The message loop runs as the program's does, waiting for each next event; a call posted to it
// every millisecond from another thread shows the longest it left an event waiting (as input
// would wait) while the pictures arrive.
//
// Every picture address is a name of its own, served with the same PNG (a static server).
// Prints the seconds of each and the ratio to curl, for 1,000 and 20,000 pictures or the
// counts given; --runs N repeats each and prints the medians.
//
// --busy instead runs the picture cache alone while every processor is kept busy at the normal
// priority (one busy loop a processor, as a music program rendering or a build would): the
// longest wait of the message loop while the pictures arrive and decode, and whether they all
// come (each run gives up two minutes after the last file is in). It loads the whole machine:
// keep it short, and run it alone.
//
//     build-release/benchmarks/picture_queue_benchmark [--runs N] [--busy] [counts...]

#include "kit/images/QV_ImagesCacher.h"
#include "kit/network/QV_DownloaderManager.h"
#include "tools/devbackend/DemoImages.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if JUCE_LINUX
namespace juce
{
// The step JUCE's own message loop repeats (MessageManager::runDispatchLoop): waits for the next
// event, however long, and handles it. runDispatchLoopUntil, the public way to run the loop for
// a while, sleeps a whole millisecond whenever no event is waiting, which the program's loop
// never does: every hand-over to the message thread waited for that sleep.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace
{
constexpr int connections = QV_DownloaderManager::maxUnfinishedDownloads;
constexpr int shownSide = 152; // a card's picture on a display of two pixels to a point

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

std::vector<std::string> pictureAddresses (const DevBackend& backend, int count, const std::string& run)
{
    std::vector<std::string> addresses;

    for (int i = 0; i < count; ++i)
        addresses.push_back (backend.getBaseUrl() + "pictures/" + run + "-" + std::to_string (i) + ".png");

    return addresses;
}

juce::File freshFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {});
    folder.createDirectory();
    return folder;
}

/** Handles the next event of the message loop, waiting for it as long as it takes. */
void handleNextEvent()
{
#if JUCE_LINUX
    juce::dispatchNextMessageOnSystemQueue (false);
#else
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
#endif
}

/** Runs the message loop until `done` or the time limit. */
template <typename Done>
void pumpUntil (Done done, double limitMs)
{
    const auto deadline = now() + limitMs;

    while (! done() && now() < deadline)
        handleNextEvent();
}

/** Posts a call to the message thread every millisecond from a thread of its own and keeps the
    longest any of them waited to be run. The posts also wake the loop, so `done` is looked at
    within a millisecond of turning true. */
class LoopWatch final
{
public:
    LoopWatch()
        : thread ([this] { watch(); })
    {
    }

    ~LoopWatch()
    {
        stopping = true;
        thread.join();
    }

    double longestWaitMs() const { return longest->load(); }

private:
    void watch()
    {
        while (! stopping)
        {
            // A call may run after this object has gone: it holds the record, not the watch.
            juce::MessageManager::callAsync (
                [posted = now(), record = longest]
                {
                    const auto waited = now() - posted;

                    for (auto seen = record->load(); waited > seen && ! record->compare_exchange_weak (seen, waited);)
                    {
                    }
                });

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    std::shared_ptr<std::atomic<double>> longest = std::make_shared<std::atomic<double>> (0.0);
    std::atomic<bool> stopping { false };
    std::thread thread;
};

/** One thread a processor, each spinning at the normal priority, from construction to
    destruction. */
class BusyLoops final
{
public:
    BusyLoops()
    {
        for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
            threads.emplace_back (
                [this]
                {
                    // Work the compiler cannot drop, without touching memory another loop shares.
                    unsigned spins = 0;

                    while (! stopping.load (std::memory_order_relaxed))
                        spins = spins * 1664525u + 1013904223u;

                    sink += spins;
                });
    }

    ~BusyLoops()
    {
        stopping = true;

        for (auto& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> stopping { false };
    std::atomic<unsigned> sink { 0 };
    std::vector<std::thread> threads;
};

struct Outcome
{
    double seconds = 0.0;
    int succeeded = 0;
    double filesSeconds = 0.0; // until every file was in the cache (the picture cache)
    double longestWaitMs = 0.0;
};

//==============================================================================
class EndCounter final : public QV_DownloaderManager::Listener
{
public:
    void downloadStarted (juce::URL::DownloadTask*) override {}

    void downloadFinished (juce::URL::DownloadTask*, bool success) override { ++(success ? succeeded : failed); }

    std::atomic<int> succeeded { 0 }, failed { 0 };
};

/** How the queue's ends are counted: by a listener, told of every start on the message thread,
    or, as the picture cache uses its queue, by each entry's actions with no listener at all. */
enum class Counting
{
    byListener,
    byActions
};

Outcome fetchThroughQueue (const std::vector<std::string>& addresses, Counting counting)
{
    const auto folder = freshFolder ("picture-queue");
    Outcome outcome;

    {
        QV_DownloaderManager queue { QV_FileDownload::Sync::none }; // as the picture cache has it
        EndCounter ends;

        if (counting == Counting::byListener)
            queue.addListener (&ends);

        const auto start = now();

        for (size_t i = 0; i < addresses.size(); ++i)
        {
            const juce::URL address (addresses[i]);
            const auto target = folder.getChildFile (juce::String ((int) i) + ".png");

            if (counting == Counting::byListener)
                queue.addToDownloadQueue (address, target);
            else
                queue.addToDownloadQueue (address, target, [&ends] { ++ends.succeeded; }, [&ends] (int) { ++ends.failed; });
        }

        // From here on: the turn that queued them all is this benchmark's own.
        LoopWatch watch;

        const auto total = (int) addresses.size();
        pumpUntil ([&] { return ends.succeeded + ends.failed == total; }, 30 * 60 * 1000.0);
        outcome.seconds = (now() - start) / 1000.0;
        outcome.longestWaitMs = watch.longestWaitMs();
        outcome.succeeded = ends.succeeded;
        queue.removeListener (&ends);
    }

    folder.deleteRecursively();
    return outcome;
}

Outcome fetchThroughPictureCache (const std::vector<std::string>& addresses, double decodingLimitMs = 10000.0)
{
    const auto folder = freshFolder ("picture-cache");
    Outcome outcome;

    {
        QV_ImagesCacher cache;
        cache.setCacheDirectory (folder);
        juce::Component receiver;
        int delivered = 0, valid = 0;
        const auto start = now();

        for (size_t i = 0; i < addresses.size(); ++i)
            cache.storeImageFromURL ("picture-" + juce::String ((int) i), "png", juce::URL (addresses[i]), shownSide,
                                     receiver,
                                     [&] (juce::Image image)
                                     {
                                         ++delivered;
                                         valid += image.isValid() ? 1 : 0;
                                     });

        const auto total = (int) addresses.size();
        LoopWatch watch;

        // A download counts as under way until its file is in the cache; its picture is decoded
        // after that. A failed download hands nothing over: the queue empties without it.
        pumpUntil ([&] { return cache.getNumDownloadsUnderWay() == 0; }, 30 * 60 * 1000.0);
        outcome.filesSeconds = (now() - start) / 1000.0;
        pumpUntil ([&] { return delivered == total; }, decodingLimitMs);
        outcome.seconds = (now() - start) / 1000.0;
        outcome.longestWaitMs = watch.longestWaitMs();
        outcome.succeeded = valid;
    }

    folder.deleteRecursively();
    return outcome;
}

//==============================================================================
struct CurlTransfer
{
    CURL* easy = nullptr;
    FILE* file = nullptr;
};

size_t writeToFile (char* data, size_t size, size_t count, void* file)
{
    return std::fwrite (data, size, count, static_cast<FILE*> (file));
}

Outcome fetchWithCurl (const std::vector<std::string>& addresses)
{
    const auto folder = freshFolder ("picture-curl");
    Outcome outcome;
    const auto start = now();

    CURLM* multi = curl_multi_init();
    curl_multi_setopt (multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, (long) connections);

    size_t next = 0;
    int running = 0, active = 0;

    const auto addNext = [&]
    {
        const auto path = folder.getChildFile (juce::String ((int) next) + ".png").getFullPathName();
        auto* transfer = new CurlTransfer { curl_easy_init(), std::fopen (path.toRawUTF8(), "wb") };
        curl_easy_setopt (transfer->easy, CURLOPT_URL, addresses[next].c_str());
        curl_easy_setopt (transfer->easy, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt (transfer->easy, CURLOPT_WRITEDATA, transfer->file);
        curl_easy_setopt (transfer->easy, CURLOPT_PRIVATE, transfer);
        curl_multi_add_handle (multi, transfer->easy);
        ++next;
        ++active;
    };

    while (next < addresses.size() && active < connections)
        addNext();

    while (active > 0)
    {
        curl_multi_perform (multi, &running);

        int left = 0;

        while (auto* message = curl_multi_info_read (multi, &left))
        {
            if (message->msg != CURLMSG_DONE)
                continue;

            CurlTransfer* transfer = nullptr;
            curl_easy_getinfo (message->easy_handle, CURLINFO_PRIVATE, &transfer);
            long status = 0;
            curl_easy_getinfo (message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            outcome.succeeded += message->data.result == CURLE_OK && status == 200 ? 1 : 0;

            curl_multi_remove_handle (multi, transfer->easy);
            curl_easy_cleanup (transfer->easy);
            std::fclose (transfer->file);
            delete transfer;
            --active;

            if (next < addresses.size())
                addNext();
        }

        if (active > 0)
            curl_multi_poll (multi, nullptr, 0, 100, nullptr);
    }

    curl_multi_cleanup (multi);
    outcome.seconds = (now() - start) / 1000.0;
    folder.deleteRecursively();
    return outcome;
}

//==============================================================================
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/** The picture cache alone while every processor is kept busy (see --busy). */
void measureBusy (const DevBackend& backend, int count, int runs)
{
    std::vector<double> waits;

    for (int run = 0; run < runs; ++run)
    {
        const auto tag = std::to_string (count) + "-" + std::to_string (run);
        Outcome cache;

        {
            const BusyLoops busy;
            cache = fetchThroughPictureCache (pictureAddresses (backend, count, "b" + tag), 120000.0);
        }

        std::printf ("%6d pictures, every processor busy, run %d: picture cache %.2f s to the files, %.2f s to the "
                     "pictures, %d of %d decoded, longest wait of the message loop %.1f ms\n",
                     count, run + 1, cache.filesSeconds, cache.seconds, cache.succeeded, count, cache.longestWaitMs);
        std::fflush (stdout);
        waits.push_back (cache.longestWaitMs);
    }

    std::printf ("%6d pictures, every processor busy, median longest wait %.1f ms, highest %.1f ms\n", count,
                 median (waits), *std::max_element (waits.begin(), waits.end()));
    std::fflush (stdout);
}

void measure (const DevBackend& backend, int count, int runs)
{
    std::vector<double> queueSeconds, listenedSeconds, filesSeconds, cacheSeconds, curlSeconds, cacheWaits;

    for (int run = 0; run < runs; ++run)
    {
        // Fresh names each time, so no connection or file of an earlier run helps.
        const auto tag = std::to_string (count) + "-" + std::to_string (run);
        const auto queue = fetchThroughQueue (pictureAddresses (backend, count, "q" + tag), Counting::byActions);
        const auto curl = fetchWithCurl (pictureAddresses (backend, count, "c" + tag));
        const auto cache = fetchThroughPictureCache (pictureAddresses (backend, count, "p" + tag));
        const auto listened = fetchThroughQueue (pictureAddresses (backend, count, "l" + tag), Counting::byListener);

        std::printf ("%6d pictures, run %d: queue %.2f s (%d ok, longest wait %.1f ms), with a listener %.2f s (%d ok), "
                     "picture cache %.2f s to the files, %.2f s to the pictures (%d decoded, longest wait %.1f ms), "
                     "curl %.2f s (%d ok)\n",
                     count, run + 1, queue.seconds, queue.succeeded, queue.longestWaitMs, listened.seconds,
                     listened.succeeded, cache.filesSeconds, cache.seconds, cache.succeeded, cache.longestWaitMs,
                     curl.seconds, curl.succeeded);
        std::fflush (stdout);

        queueSeconds.push_back (queue.seconds);
        listenedSeconds.push_back (listened.seconds);
        filesSeconds.push_back (cache.filesSeconds);
        cacheSeconds.push_back (cache.seconds);
        curlSeconds.push_back (curl.seconds);
        cacheWaits.push_back (cache.longestWaitMs);
    }

    const auto curlMedian = median (curlSeconds);
    const auto ratio = [curlMedian] (const std::vector<double>& seconds) { return median (seconds) / curlMedian; };
    std::printf ("%6d pictures, medians: queue %.2f s (x%.2f of curl), with a listener %.2f s (x%.2f), picture cache "
                 "%.2f s to the files (x%.2f), %.2f s to the pictures (x%.2f, longest wait %.1f ms), curl %.2f s\n",
                 count, median (queueSeconds), ratio (queueSeconds), median (listenedSeconds), ratio (listenedSeconds),
                 median (filesSeconds), ratio (filesSeconds), median (cacheSeconds), ratio (cacheSeconds),
                 median (cacheWaits), curlMedian);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 1;
    bool busy = false;
    std::vector<int> counts;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--runs" && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (argument == "--busy")
            busy = true;
        else
            counts.push_back (std::atoi (argv[i]));
    }

    if (counts.empty())
        counts = { 1000, 20000 };

    const juce::ScopedJuceInitialiser_GUI juce;
    curl_global_init (CURL_GLOBAL_DEFAULT);

    const auto picture = DemoImages::makeProductPng ("benchmark");
    DevBackend backend;
    backend.setPage ("/pictures/",
                     [&] (const DevBackend::Request&) {
                         return DevBackend::Reply { 200, picture, "image/png" };
                     });

    if (! backend.start (0))
    {
        std::fprintf (stderr, "the development backend did not start\n");
        return 1;
    }

    std::printf ("one picture: %d bytes, %d connections\n", (int) picture.size(), connections);

    for (const auto count : counts)
    {
        if (busy)
            measureBusy (backend, count, runs);
        else
            measure (backend, count, runs);
    }

    backend.stop();
    curl_global_cleanup();
    return 0;
}
