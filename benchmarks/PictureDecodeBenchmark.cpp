// Usage: build-release/benchmarks/picture_decode_benchmark [--runs N] [maxSide]
// The CPU one product picture of the development backend (300x300 PNG) costs in a single
// thread, in microseconds a picture: JUCE's decoding and its high-quality rescale, the area
// average of the decoded picture (QV_AreaReducer::reduce), and the decoder's way from the file
// to the card (QV_ImageDecoder::decodeFile). Default: 2000 runs, reduced to 152 pixels.

#include "kit/images/QV_AreaReducer.h"
#include "kit/images/QV_ImageDecoder.h"
#include "tools/devbackend/DemoImages.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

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
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceLibrary;
    int runs = 2000, maxSide = 152;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--runs" && i + 1 < argc)
            runs = juce::jmax (1, juce::String (argv[++i]).getIntValue());
        else if (argument.getIntValue() > 0)
            maxSide = argument.getIntValue();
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
