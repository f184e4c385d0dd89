// Usage: build-release/benchmarks/picture_decode_benchmark [--runs N] [--worst] [maxSide]
// The CPU one product picture of the development backend (300x300 PNG) costs in a single
// thread, in microseconds a picture: JUCE's decoding and its high-quality rescale, the area
// average of the decoded picture (QV_AreaReducer::reduce), and the decoder's way from the file
// to the card (QV_ImageDecoder::decodeFile). Default: 2000 runs, reduced to 152 pixels.
// --worst instead gives, for each of the costliest files the decoders allow or must refuse (the
// most pixels or the most work of each form: bit depth, alpha, interlacing, entropy coding and
// scans; files of many chunks, extensions or markers), the processor time and the memory it
// takes to reach a card's size (each in a process of its own), and the time until a card
// picture queued after the costliest of them is handed over by the picture cache.

#include "kit/images/QV_AreaReducer.h"
#include "kit/images/QV_ImageDecoder.h"
#include "kit/images/QV_ImagesCacher.h"
#include "tests/support/JpegFiles.h"
#include "tests/support/PictureFiles.h"
#include "tools/devbackend/DemoImages.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

/** Microseconds per call of the action, over the runs. */
double timePerRun (int runs, const std::function<void()>& action)
{
    const auto start = Clock::now();

    for (int i = 0; i < runs; ++i)
        action();

    return std::chrono::duration<double, std::micro> (Clock::now() - start).count() / runs;
}

//==============================================================================
struct CostlyFile
{
    std::string name, file;
};

/** A JPEG of that size whose rows are a gradient with a fine texture, so its blocks have
    coefficients to decode, as a photo's have. */
std::string texturedJpeg (int width, int height, bool progressive, int quality)
{
    JpegFiles::Form form;
    form.width = width;
    form.height = height;
    form.progressive = progressive;
    form.quality = quality;
    return JpegFiles::write (form,
                             [width] (int y, JSAMPLE* row)
                             {
                                 for (int x = 0; x < width; ++x, row += 3)
                                 {
                                     const auto texture = ((x * 7 + y * 13) ^ (x * y)) & 31;
                                     row[0] = (JSAMPLE) ((x / 64 + texture) & 0xff);
                                     row[1] = (JSAMPLE) ((y / 64 + texture * 2) & 0xff);
                                     row[2] = (JSAMPLE) (((x + y) / 128) & 0xff);
                                 }
                             });
}

/** The grey progressive JPEG of that side with as many scans as the limits allow, or more. */
CostlyFile manyScansJpeg (int side, bool arithmetic, int scansPast = 0)
{
    const auto scans = PictureFiles::mostJpegScans (side, arithmetic) + scansPast;
    const auto name = juce::String ("JPEG, progressive") + (arithmetic ? ", arithmetic" : "") + ", grey " +
                      juce::String (side) + " x " + juce::String (side) + ", " + juce::String (scans) + " scans" +
                      (scansPast > 0 ? ", past the most work" : ", most work");
    return { name.toStdString(), JpegFiles::manyScans (side, scans, arithmetic, true, 8) };
}

/** The PNG of zeros behind Paeth's filter, of that width and form, with as many rows as the
    limits allow, or one more: compressed at level 9, whose matches take longest to inflate. */
CostlyFile mostWorkPng (const char* form, int width, int colourType, int bitDepth, bool interlaced,
                        bool oneRowPast = false)
{
    const auto channels = colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    const auto rows = PictureFiles::mostPngRows (width, bitDepth * channels, interlaced) + (oneRowPast ? 1 : 0);
    const auto name = juce::String ("PNG, ") + (interlaced ? "interlaced, " : "") + form + ", Paeth, " +
                      juce::String (width) + " x " + juce::String (rows) + (oneRowPast ? ", one row past" : "");
    return { name.toStdString(), PictureFiles::zeroPng (width, rows, colourType, bitDepth, 4, interlaced, 9) };
}

std::vector<CostlyFile> costliestFiles()
{
    using namespace PictureFiles;
    const auto high = (int) (QV_PictureLimits::maxPixels / 8192);
    const auto wholeHigh = (int) (QV_PictureLimits::maxPixelsHeldWhole / 4096);
    const auto longest = (int) QV_PictureLimits::maxSide;
    const auto product = DemoImages::makeProductPng ("products/VX-1001");
    const auto smallJpeg = jpegOf (juce::Image (juce::Image::RGB, 64, 48, true));
    const auto mostExtensions = QV_PictureLimits::maxGifExtensions;

    return {
        { "PNG, RGB, one colour, most pixels", oneColourPng (8192, high) },
        mostWorkPng ("grey 8 bits", 8192, 0, 8, false),
        mostWorkPng ("RGB 8 bits", 8192, 2, 8, false),
        mostWorkPng ("RGBA 8 bits", 8192, 6, 8, false),
        mostWorkPng ("RGB 16 bits", 8192, 2, 16, false),
        mostWorkPng ("RGBA 16 bits", 8192, 6, 16, false),
        mostWorkPng ("RGBA 16 bits", longest, 6, 16, false),
        mostWorkPng ("RGBA 16 bits", 8192, 6, 16, false, true),
        mostWorkPng ("grey 8 bits", 4096, 0, 8, true),
        mostWorkPng ("RGB 8 bits", 4096, 2, 8, true),
        mostWorkPng ("RGBA 16 bits", 4096, 6, 16, true),
        { "PNG, 800 zTXt chunks of 1 MB of text (0.8 MB)",
          withChunks (product, "zTXt", compressedText ("zTXt", 1 << 20), 800) },
        { "PNG, 60 MB of empty unknown chunks", withChunks (product, "vxQq", {}, 5 * 1000 * 1000) },
        { "GIF, one colour, most pixels", oneColourGif (8192, high) },
        { "GIF, interlaced, most pixels held whole", oneColourGif (4096, wholeHigh, true) },
        { "GIF, 60 MB of one-byte comments", withExtensions (handMadeGif (16, 16), 12 * 1000 * 1000, 1, 1) },
        { "GIF, the most comments", withExtensions (handMadeGif (16, 16), mostExtensions, 1, 1) },
        { "GIF, a comment of 60 MB in one-byte sub-blocks",
          withExtensions (handMadeGif (16, 16), 1, 30 * 1000 * 1000, 1) },
        { "JPEG, most pixels at full size, 60 MB", texturedJpeg (16384, 16384, false, 60) },
        { "JPEG, arithmetic, most pixels at full size", JpegFiles::flat (16384, 16384, true) },
        { "JPEG, progressive, 6000 x 6000", texturedJpeg (6000, 6000, true, 90) },
        { "JPEG, progressive, 255 scans, 2400 x 2400", JpegFiles::manyScans (2400, 255, false, false) },
        manyScansJpeg (8192, false),
        manyScansJpeg (8192, true),
        manyScansJpeg (2048, false),
        manyScansJpeg (2048, true),
        manyScansJpeg (8192, true, 64 - PictureFiles::mostJpegScans (8192, true)),
        { "JPEG, 60 MB of empty comments", withComments (smallJpeg, 15 * 1000 * 1000, 0) },
    };
}

double processorSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

long residentKb()
{
    long pages = 0, resident = 0;

    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (statm);
    }

    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

/** Decodes the file in a process of its own: the processor seconds, and the memory its
    decoding added at its peak. */
struct Cost
{
    double seconds = 0.0;
    long peakKb = 0;
    bool picture = false;
};

Cost costOf (const juce::File& file, int maxSide)
{
    int pipeEnds[2] {};

    if (pipe (pipeEnds) != 0)
        return {};

    const auto child = fork();

    if (child == 0)
    {
        close (pipeEnds[0]);
        const auto before = residentKb();
        const auto start = processorSeconds();
        const auto picture = QV_ImageDecoder::decodeFile (file, maxSide);
        Cost cost { processorSeconds() - start, 0, picture.isValid() };
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        cost.peakKb = usage.ru_maxrss - before;
        const auto written = write (pipeEnds[1], &cost, sizeof (cost));
        _exit (written == (ssize_t) sizeof (cost) ? 0 : 1);
    }

    close (pipeEnds[1]);
    Cost cost;

    if (read (pipeEnds[0], &cost, sizeof (cost)) != (ssize_t) sizeof (cost))
        cost = {};

    close (pipeEnds[0]);
    waitpid (child, nullptr, 0);
    return cost;
}

/** The time from asking for the costliest file and then a card picture, through the picture
    cache as a card asks, until the card picture is handed over. */
double cardPictureAfter (const std::string& costliest, int maxSide)
{
    const juce::TemporaryFile folder;
    const auto cache = folder.getFile();
    cache.createDirectory();
    cache.getChildFile ("costliest.jpg").replaceWithData (costliest.data(), costliest.size());
    const auto card = DemoImages::makeProductPng ("products/VX-1001");
    cache.getChildFile ("card.png").replaceWithData (card.data(), card.size());

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cache);
    juce::Component receiver;
    bool arrived = false;
    const auto start = Clock::now();
    cacher.decodeImageLater ("costliest", maxSide, receiver, [] (juce::Image) {});
    cacher.decodeImageLater ("card", maxSide, receiver, [&arrived] (juce::Image) { arrived = true; });

    while (! arrived && Clock::now() - start < std::chrono::seconds (60))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    cache.deleteRecursively();
    return arrived ? seconds : -1.0;
}

void measureCostliestFiles (int maxSide)
{
    std::printf ("the costliest files to a card of %d pixels: processor seconds, memory added (MB)\n", maxSide);
    const juce::TemporaryFile stored;
    std::string costliest;
    double most = -1.0;

    for (const auto& [name, file] : costliestFiles())
    {
        stored.getFile().replaceWithData (file.data(), file.size());
        const auto cost = costOf (stored.getFile(), maxSide);
        std::printf ("  %-50s %9.1f KB  %6.3f s  %7.1f MB  %s\n", name.c_str(), (double) file.size() / 1024.0,
                     cost.seconds, (double) cost.peakKb / 1024.0, cost.picture ? "picture" : "refused");
        std::fflush (stdout);

        if (cost.seconds > most)
        {
            most = cost.seconds;
            costliest = file;
        }
    }

    stored.getFile().deleteFile();
    std::printf ("a card picture asked for after the costliest file, handed over after %.3f s\n",
                 cardPictureAfter (costliest, maxSide));
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceLibrary;
    int runs = 2000, maxSide = 152;
    bool worst = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--runs" && i + 1 < argc)
            runs = juce::jmax (1, juce::String (argv[++i]).getIntValue());
        else if (argument == "--worst")
            worst = true;
        else if (argument.getIntValue() > 0)
            maxSide = argument.getIntValue();
    }

    if (worst)
    {
        measureCostliestFiles (maxSide);
        return 0;
    }

    const auto png = DemoImages::makeProductPng ("products/VX-1001");
    const juce::TemporaryFile stored (".png");
    stored.getFile().replaceWithData (png.data(), png.size());

    juce::MemoryBlock data;
    stored.getFile().loadFileAsData (data);
    const auto decoded = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    const auto reduced = QV_ImageDecoder::reduceToFit (decoded, maxSide);

    std::printf ("picture: %d x %d PNG of %zu bytes, reduced to %d x %d, %d runs (us a picture)\n", decoded.getWidth(),
                 decoded.getHeight(), png.size(), reduced.getWidth(), reduced.getHeight(), runs);

    const auto read = timePerRun (runs,
                                  [&]
                                  {
                                      juce::MemoryBlock block;
                                      stored.getFile().loadFileAsData (block);
                                  });
    const auto decode = timePerRun (runs, [&] { juce::ImageFileFormat::loadFrom (data.getData(), data.getSize()); });
    const auto rescale = timePerRun (
        runs,
        [&] { decoded.rescaled (reduced.getWidth(), reduced.getHeight(), juce::Graphics::highResamplingQuality); });
    const auto reduce =
        timePerRun (runs, [&] { QV_AreaReducer::reduce (decoded, reduced.getWidth(), reduced.getHeight()); });
    // Away from the message thread, as the program decodes (a Debug build refuses it there).
    double file = 0.0;
    std::thread ([&] { file = timePerRun (runs, [&] { QV_ImageDecoder::decodeFile (stored.getFile(), maxSide); }); })
        .join();

    std::printf ("read the file        %8.1f\n", read);
    std::printf ("JUCE decode          %8.1f\n", decode);
    std::printf ("JUCE rescale (high)  %8.1f\n", rescale);
    std::printf ("JUCE way in all      %8.1f\n", read + decode + rescale);
    std::printf ("area average         %8.1f\n", reduce);
    std::printf ("decodeFile           %8.1f\n", file);
    return 0;
}
