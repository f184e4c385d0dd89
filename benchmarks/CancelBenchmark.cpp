// The time the card's Cancel holds the message thread when it comes just as a large image has
// been downloaded: the job's thread is then checking that the image arrived whole (which once
// read all of it, and now looks at what a cut changes). A 400 MiB ISO 9660 image is served from
// memory by a backend in this process; each run queues the job, waits on the message thread
// until the image file is complete (the download renames it into place just before the check),
// and times ProductsInstallerManager::cancelJobsOf(), the call of the card's Cancel. Prints
// every run, their median, and the check of the same image alone for scale.
//
// Run it in a sandbox:  benchmarks/run-services-benchmarks.sh cancel

#include "services/ApiManager.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Product.h"
#include "services/ProductsInstallerManager.h"
#include "services/Settings.h"
#include "services/platform/DiskImage.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr int imageMebibytes = 400;
constexpr int runs = 7;
constexpr const char* apiKey = "cancel-benchmark-key";
constexpr const char* token = "cancel-benchmark-token";

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

bool addEntry (archive* writer, const char* path, unsigned int type, la_int64_t size)
{
    std::unique_ptr<archive_entry, void (*) (archive_entry*)> entry (archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname (entry.get(), path);
    archive_entry_set_filetype (entry.get(), type);
    archive_entry_set_perm (entry.get(), 0755);
    archive_entry_set_size (entry.get(), size);
    return archive_write_header (writer, entry.get()) == ARCHIVE_OK;
}

/** An ISO 9660 image with Rock Ridge holding the installer bundle "Bench.app" and a payload of
    imageMebibytes, written to the file. */
bool writeLargeImage (const juce::File& file)
{
    std::unique_ptr<archive, int (*) (archive*)> writer (archive_write_new(), archive_write_free);
    archive_write_set_format_iso9660 (writer.get());
    archive_write_set_option (writer.get(), "iso9660", "rockridge", "1");

    if (archive_write_open_filename (writer.get(), file.getFullPathName().toRawUTF8()) != ARCHIVE_OK)
        return false;

    const std::string script = "#!/bin/sh\nexit 0\n";

    for (const auto* folder : { "Bench.app", "Bench.app/Contents", "Bench.app/Contents/MacOS" })
        if (! addEntry (writer.get(), folder, AE_IFDIR, 0))
            return false;

    if (! addEntry (writer.get(), "Bench.app/Contents/MacOS/installbuilder.sh", AE_IFREG, (la_int64_t) script.size()) ||
        archive_write_data (writer.get(), script.data(), script.size()) != (la_ssize_t) script.size())
        return false;

    const std::vector<char> block (1024 * 1024, 'x');

    if (! addEntry (writer.get(), "Bench.app/Contents/payload.bin", AE_IFREG,
                    (la_int64_t) imageMebibytes * 1024 * 1024))
        return false;

    for (int i = 0; i < imageMebibytes; ++i)
        if (archive_write_data (writer.get(), block.data(), block.size()) != (la_ssize_t) block.size())
            return false;

    return archive_write_close (writer.get()) == ARCHIVE_OK;
}

struct CancelHeard final : ProductsInstallerManager::Listener
{
    void downloadInvalid (Product*) override { ended = true; }
    void downloadCanceled (Product*) override { ended = true; }
    void downloadFinished (Product*, bool, int) override { finished = true; }

    std::atomic<bool> ended { false }, finished { false };
};

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition() && Clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return condition();
}

/** One run: the Cancel's time in milliseconds, or a negative number when the run missed the
    moment (the download ended before the image was seen complete). */
double timeOneCancel (ProductsInstallerManager& queue, Product& product, const juce::File& jobImage)
{
    CancelHeard heard;
    queue.addListener (&heard);
    queue.downloadAndInstallProduct (&product, token);

    // The image is renamed into place whole; the job's thread checks it right after.
    const auto complete = pumpUntil ([&] { return jobImage.existsAsFile() || heard.finished.load(); }, 120000);
    auto milliseconds = -1.0;

    if (complete && ! heard.finished)
    {
        const auto start = Clock::now();
        queue.cancelJobsOf (product.id);
        milliseconds = millisecondsSince (start);
    }

    pumpUntil ([&] { return heard.ended.load() || heard.finished.load(); }, 120000);
    queue.removeListener (&heard);
    queue.cancelAllJobs(); // waits for the job's thread, off the timed part
    return milliseconds;
}
} // namespace

int main()
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto source =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("cancel-benchmark.iso");

    if (! writeLargeImage (source))
    {
        std::fprintf (stderr, "the image could not be written\n");
        return 1;
    }

    auto body = std::make_shared<std::string>();
    {
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        body->assign ((const char*) bytes.getData(), bytes.getSize());
    }

    DevBackend server (DevBackend::Options { apiKey, "Connected" });
    server.setTokenValidator ([] (const std::string& t) { return t == token; });

    if (! server.start (0))
        return 1;

    server.setPage ("/bench/",
                    [body] (const DevBackend::Request&)
                    {
                        DevBackend::Reply reply { 200, {}, "application/octet-stream" };
                        reply.sharedBody = body;
                        return reply;
                    });
    server.overrideReply (
        "installer/download",
        { 200, DevBackend::envelope (1, {},
                                     "<file>" + server.getBaseUrl() +
                                         "bench/bench.dmg</file>"
                                         "<filename>bench.dmg</filename><executable>Bench</executable>") });

    auto settings = BuildSettings::defaults();
    settings.apiBaseUrl = server.getApiBaseUrl();
    settings.apiKey = apiKey;
    BuildSettings::setCurrent (settings);

    Settings appSettings (nullptr);
    ApiManager api;
    ProductsInstallerManager queue (api);

    const auto record =
        juce::parseXML ("<item><id>1</id><ProductCode>BENCH</ProductCode><ProductName>Benchmark</ProductName></item>");
    Product::Ptr product (new Product (record.get(), false));
    const auto jobImage = LocalStoreFilePaths::tempDownloadsDirectoryPath.getChildFile (
        DownloadAndInstallThread::ownNameFor (1, "bench.dmg"));

    const auto checkStart = Clock::now();
    const auto whole = DiskImage::isWhole (source);
    std::printf ("%d MiB image: its check alone %.1f ms (%s)\n", imageMebibytes, millisecondsSince (checkStart),
                 whole ? "whole" : "NOT whole");

    std::vector<double> times;

    for (int run = 0; run < runs; ++run)
    {
        const auto milliseconds = timeOneCancel (queue, *product, jobImage);

        if (milliseconds < 0)
            std::printf ("  run %d: missed the moment\n", run + 1);
        else
            std::printf ("  run %d: Cancel held the message thread %.2f ms\n", run + 1, milliseconds);

        if (milliseconds >= 0)
            times.push_back (milliseconds);
    }

    if (! times.empty())
    {
        std::sort (times.begin(), times.end());
        std::printf (
            "Cancel on the message thread, just after the download: median %.2f ms, min %.2f, max %.2f (%zu runs)\n",
            times[times.size() / 2], times.front(), times.back(), times.size());
    }

    queue.stopAllJobs();
    server.stop();
    source.deleteFile();
    return 0;
}
