#include "kit/images/QV_ImageDecoder.h"
#include "kit/images/QV_AreaReducer.h"
#include "kit/images/QV_PngRowDecoder.h"

#include "ground/platform/ThreadPriority.h"

#include <utility>

namespace
{
// A download that failed half-way or an error page is no picture; below this, no format is.
constexpr size_t smallestPictureBytes = 5;

// Long enough for a picture being decoded at shutdown.
constexpr int stopTimeoutMs = 5000;
} // namespace

QV_ImageDecoder::QV_ImageDecoder (int numWorkers, Priority workersPriority)
    : priority (workersPriority),
      worker (juce::jmax (1, numWorkers), 0,
              priority == Priority::belowOtherThreads ? juce::Thread::Priority::low : juce::Thread::Priority::normal)
{
}

QV_ImageDecoder::~QV_ImageDecoder()
{
    worker.removeAllJobs (true, stopTimeoutMs);
}

void QV_ImageDecoder::decode (juce::File file, int maxSide, std::function<void (juce::Image)> whenDecoded)
{
    worker.addJob (
        [file, maxSide, whenDecoded = std::move (whenDecoded), yield = priority == Priority::belowOtherThreads]
        {
            // The pool's threads do nothing else, so each yields once, at its first picture.
            thread_local bool yielding = false;

            if (yield && ! std::exchange (yielding, true))
                ThreadPriority::yieldToOtherThreads();

            whenDecoded (decodeFile (file, maxSide));
        });
}

juce::Image QV_ImageDecoder::decodeFile (const juce::File& file, int maxSide)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return {};

    return decodeData (data, maxSide);
}

juce::Image QV_ImageDecoder::decodeData (const juce::MemoryBlock& data, int maxSide)
{
    if (data.getSize() < smallestPictureBytes)
        return {};

    // A PNG is reduced as its rows come, never held at its full size.
    if (auto picture = QV_PngRowDecoder::decode (data.getData(), data.getSize(), maxSide))
        return *picture;

    return reduceToFit (juce::ImageFileFormat::loadFrom (data.getData(), data.getSize()), maxSide);
}

juce::Image QV_ImageDecoder::reduceToFit (const juce::Image& image, int maxSide)
{
    const auto size = QV_AreaReducer::sizeToFit (image.getWidth(), image.getHeight(), maxSide);

    if (! image.isValid() || size == juce::Point<int> (image.getWidth(), image.getHeight()))
        return image;

    return image.rescaled (size.x, size.y, juce::Graphics::highResamplingQuality);
}

int QV_ImageDecoder::getNumPending() const
{
    return worker.getNumJobs();
}
