// The check and the unpacking of disk images that unpack to far more than their size (archive
// bombs: one entry of zeros that claims gigabytes, compressed into little), and of a valid
// compressed image for comparison: the time each takes, and how late each hears a stop asked
// while it runs.
//
//   archive_check_benchmark [--gib N] [--valid-mib N] [zst] [xz] [gz] [zip] [valid]
//
// Without kinds it measures them all; the bombs claim 4 GiB (a zip 4080 MiB) unless --gib says
// otherwise, and the valid image (a tar.zst of random bytes) holds 256 MiB.

#include "services/platform/ArchiveExtraction.h"
#include "tools/devbackend/ImageBomb.h"

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** A valid tar.zst of one entry of random bytes: what a real image's inflation costs. */
bool writeValidImage (const juce::File& file, juce::int64 bytes)
{
    std::unique_ptr<archive, decltype (&archive_write_free)> writer (archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted (writer.get());
    archive_write_add_filter_zstd (writer.get());

    if (archive_write_open_filename (writer.get(), file.getFullPathName().toRawUTF8()) != ARCHIVE_OK)
        return false;

    std::unique_ptr<archive_entry, decltype (&archive_entry_free)> entry (archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname (entry.get(), "Valid.app/payload");
    archive_entry_set_filetype (entry.get(), AE_IFREG);
    archive_entry_set_perm (entry.get(), 0644);
    archive_entry_set_size (entry.get(), (la_int64_t) bytes);

    if (archive_write_header (writer.get(), entry.get()) != ARCHIVE_OK)
        return false;

    std::mt19937_64 random (5);
    std::vector<uint64_t> block (1024 * 1024 / sizeof (uint64_t));

    for (juce::int64 written = 0; written < bytes; written += (juce::int64) (block.size() * sizeof (uint64_t)))
    {
        for (auto& word : block)
            word = random();

        archive_write_data (writer.get(), block.data(), block.size() * sizeof (uint64_t));
    }

    return archive_write_close (writer.get()) == ARCHIVE_OK;
}

using Operation = std::function<bool (const std::function<bool()>& shouldStop)>;

struct Latency
{
    bool endedBeforeTheStop = false, askedAfterTheStop = false;
    double seconds = 0, ranFor = 0;
};

/** Runs the operation on a thread, asks it to stop once it has run for `after` seconds, and
    times how long it takes from then to end. */
Latency stopLatency (const Operation& operation, double after)
{
    std::atomic<bool> stop { false }, ended { false }, askedAfterTheStop { false };
    const auto start = Clock::now();
    std::thread worker (
        [&]
        {
            operation (
                [&]
                {
                    const auto stopping = stop.load();
                    askedAfterTheStop = askedAfterTheStop || stopping;
                    return stopping;
                });
            ended = true;
        });

    while (! ended && secondsSince (start) < after)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    Latency latency;
    latency.endedBeforeTheStop = ended.load();
    const auto asked = Clock::now();
    stop = true;
    worker.join();
    latency.seconds = secondsSince (asked);
    latency.ranFor = secondsSince (start);
    latency.askedAfterTheStop = askedAfterTheStop.load();
    return latency;
}

void report (const char* what, const Operation& operation)
{
    const auto start = Clock::now();
    const auto result = operation ({});
    const auto took = secondsSince (start);
    const auto latency = stopLatency (operation, juce::jmin (0.05, took / 2));

    std::printf ("  %-10s %8.3f s (%s); stop asked after %.3f s: ", what, took, result ? "passes" : "refused",
                 latency.ranFor - latency.seconds);

    if (latency.endedBeforeTheStop)
        std::printf ("ended before it\n");
    else if (! latency.askedAfterTheStop)
        std::printf ("ended without asking again, %.1f ms after it\n", latency.seconds * 1000.0);
    else
        std::printf ("heard, ended %.1f ms after it\n", latency.seconds * 1000.0);
}

void measure (const juce::String& name, const juce::File& image, const juce::File& folder)
{
    std::printf ("%s, %lld bytes on disk\n", name.toRawUTF8(), (long long) image.getSize());

    report ("check",
            [&] (const std::function<bool()>& stop) { return ArchiveExtraction::readsToItsEnd (image, stop); });

    report ("unpacking",
            [&] (const std::function<bool()>& stop)
            {
                folder.deleteRecursively();
                folder.createDirectory();
                const auto extracted = ArchiveExtraction::extractInto (image, folder, stop);
                return extracted == ArchiveExtraction::Extraction::extracted;
            });

    folder.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    juce::int64 gibibytes = 4, validMebibytes = 256;
    juce::StringArray kinds;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--gib" && i + 1 < argc)
            gibibytes = juce::String (argv[++i]).getLargeIntValue();
        else if (argument == "--valid-mib" && i + 1 < argc)
            validMebibytes = juce::String (argv[++i]).getLargeIntValue();
        else
            kinds.add (argument);
    }

    if (kinds.isEmpty())
        kinds = { "zst", "xz", "gz", "zip", "valid" };

    const auto folder = juce::File::createTempFile ("archive-check-benchmark");
    folder.createDirectory();
    const auto image = folder.getChildFile ("image.dmg");
    const auto volume = folder.getChildFile ("Volume");

    for (const auto& kindName : kinds)
    {
        if (kindName == "valid")
        {
            if (! writeValidImage (image, validMebibytes * 1024 * 1024))
                return 1;

            measure ("valid tar.zst of " + juce::String (validMebibytes) + " MiB of random bytes", image, volume);
            continue;
        }

        const auto kind = ImageBomb::kindNamed (kindName);

        if (! kind)
        {
            std::fprintf (stderr, "unknown kind: %s\n", kindName.toRawUTF8());
            return 2;
        }

        auto claim = gibibytes * 1024 * 1024 * 1024;

        if (*kind == ImageBomb::Kind::zipDeflate)
            claim = juce::jmin (claim, ImageBomb::largestZipClaim);

        claim -= claim % ImageBomb::chunkBytes;
        const auto bytes = ImageBomb::make (*kind, claim);

        if (bytes.empty() || ! image.replaceWithData (bytes.data(), bytes.size()))
            return 1;

        measure (juce::String (ImageBomb::nameOf (*kind)) + " bomb claiming " + juce::String (claim / (1024 * 1024)) +
                     " MiB",
                 image, volume);
    }

    folder.deleteRecursively();
    return 0;
}
