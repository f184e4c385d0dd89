/*
 * Decodes picture files into images no larger than a wanted side, on a pool of worker threads.
 * decode queues a job under the lock and wakes one worker. A worker takes the oldest job, counts
 * it as running and decodes it, then calls its callback on that worker thread unless the decoder
 * was stopped or the job abandoned. stopAll empties the queue and makes every worker leave its
 * loop; the destructor then waits for each thread through its Worker.
 */
#include "kit/images/QV_ImageDecoder.h"
#include "kit/images/QV_AreaReducer.h"
#include "kit/images/QV_GifRowDecoder.h"
#include "kit/images/QV_JpegRowDecoder.h"
#include "kit/images/QV_PngRowDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
// A download that failed half-way or an error page is no picture; below this, no format is.
constexpr size_t smallestPictureBytes = 5;

// Until the worker has ended: it ends within a row of the picture it decodes.
constexpr int waitUntilEnded = -1;

/** A picture read or decoded on the message thread holds the window for as long as that takes,
    and a large one from outside takes seconds: in a Debug build it ends the program, so that
    every test that takes such a path fails where it does, rather than leaving a line in a log. */
void expectOffMessageThread()
{
#if JUCE_DEBUG
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        jassertfalse;
        std::fputs ("A picture was read or decoded on the message thread\n", stderr);
        std::abort();
    }
#endif
}
} // namespace

//==============================================================================
/** A thread of JUCE's, for its priorities; stopped only by waiting for it. */
class QV_ImageDecoder::Worker final : public juce::Thread
{
public:
    explicit Worker (QV_ImageDecoder& ownerToUse)
        : juce::Thread ("Picture decoder"),
          owner (ownerToUse)
    {
    }

    // Waits with no time limit.
    ~Worker() override { stopThread (waitUntilEnded); }

    void run() override { owner.work(); }

private:
    QV_ImageDecoder& owner;
};

//==============================================================================
QV_ImageDecoder::QV_ImageDecoder (int numWorkers, Priority priority)
{
    // At least one worker, even for a count of zero or less.
    for (int i = 0; i < juce::jmax (1, numWorkers); ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this));
        workers.back()->startThread (priority == Priority::belowOtherThreads ? juce::Thread::Priority::low
                                                                             : juce::Thread::Priority::normal);
    }
}

QV_ImageDecoder::~QV_ImageDecoder()
{
    // Must come first: a Worker's destructor waits for its thread, which only leaves work once
    // takeNextJob sees stopping, so idle workers would be waited for forever.
    stopAll();
    workers.clear();
}

void QV_ImageDecoder::stopAll()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        // Queued jobs are dropped without their callbacks being called.
        waiting.clear();
    }

    wakeUp.notify_all();
}

void QV_ImageDecoder::decode (juce::File file, int maxSide, std::function<void (juce::Image)> whenDecoded,
                              Abandoned abandoned)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        // After stopAll a new job is dropped, and its callback is never called.
        if (stopping)
            return;

        waiting.push_back ({ std::move (file), maxSide, std::move (whenDecoded), std::move (abandoned) });
    }

    wakeUp.notify_one();
}

void QV_ImageDecoder::work()
{
    for (Job job; takeNextJob (job);)
    {
        run (job);
        // Releases the callback and whatever it holds outside the lock, before the job stops
        // counting in getNumPending.
        job = {};

        const std::lock_guard<std::mutex> guard (lock);
        --numRunning;
    }
}

bool QV_ImageDecoder::takeNextJob (Job& job)
{
    std::unique_lock<std::mutex> guard (lock);
    wakeUp.wait (guard, [this] { return stopping || ! waiting.empty(); });

    if (stopping)
        return false;

    job = std::move (waiting.front());
    waiting.pop_front();
    // Counted under the same lock as the pop, so getNumPending never misses a job on its way from
    // the queue to the worker.
    ++numRunning;
    return true;
}

void QV_ImageDecoder::run (const Job& job)
{
    // The decoders ask this while decoding, so stopAll or the caller's abandoned flag can end a
    // decoding part-way.
    const auto shouldStop = [this, &job]
    { return stopping.load() || (job.abandoned != nullptr && job.abandoned->load()); };

    if (shouldStop())
        return;

    auto picture = decodeFile (job.file, job.maxSide, shouldStop);

    // Asked again, so a decoding stopped part-way delivers nothing.
    if (! shouldStop())
        job.whenDecoded (std::move (picture));
}

juce::Image QV_ImageDecoder::decodeFile (const juce::File& file, int maxSide,
                                         const QV_PictureLimits::ShouldStop& shouldStop)
{
    expectOffMessageThread();

    // Checked before loading, so an oversized file is never read into memory.
    if (file.getSize() > QV_PictureLimits::maxFileBytes)
        return {};

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return {};

    return decodeData (data, maxSide, shouldStop);
}

juce::Image QV_ImageDecoder::decodeData (const juce::MemoryBlock& data, int maxSide,
                                         const QV_PictureLimits::ShouldStop& shouldStop)
{
    return decodeData (data.getData(), data.getSize(), maxSide, shouldStop);
}

juce::Image QV_ImageDecoder::decodeData (const void* data, size_t size, int maxSide,
                                         const QV_PictureLimits::ShouldStop& shouldStop)
{
    expectOffMessageThread();

    if (data == nullptr || size < smallestPictureBytes)
        return {};

    // A decoder gives nothing for another format, and the next one is tried; a null image, for a
    // damaged or refused file of its own format, ends the search.
    for (const auto decoder : { QV_PngRowDecoder::decode, QV_JpegRowDecoder::decode, QV_GifRowDecoder::decode })
        if (auto picture = decoder (data, size, maxSide, shouldStop))
            return *picture;

    return {};
}

bool QV_ImageDecoder::mayBePicture (const void* head, size_t size)
{
    static constexpr unsigned char png[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    static constexpr unsigned char jpeg[] { 0xff, 0xd8, 0xff };
    static constexpr unsigned char gif87[] { 'G', 'I', 'F', '8', '7', 'a' };
    static constexpr unsigned char gif89[] { 'G', 'I', 'F', '8', '9', 'a' };
    // A head of headBytesToJudge bytes is long enough for the longest signature.
    static_assert (sizeof (png) <= headBytesToJudge);

    if (head == nullptr || size < smallestPictureBytes)
        return false;

    // A head shorter than a signature cannot match it: 5 bytes may match the 3-byte JPEG signature
    // but not the PNG or GIF ones.
    const auto startsWith = [head, size] (const auto& signature)
    { return size >= sizeof (signature) && std::memcmp (head, signature, sizeof (signature)) == 0; };

    return startsWith (png) || startsWith (jpeg) || startsWith (gif87) || startsWith (gif89);
}

juce::Image QV_ImageDecoder::reduceToFit (const juce::Image& image, int maxSide)
{
    const auto size = QV_AreaReducer::sizeToFit (image.getWidth(), image.getHeight(), maxSide);

    // An invalid image, or one that already fits, is returned as it is.
    if (! image.isValid() || size == juce::Point<int> (image.getWidth(), image.getHeight()))
        return image;

    return image.rescaled (size.x, size.y, juce::Graphics::highResamplingQuality);
}

int QV_ImageDecoder::getNumPending() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // A job counts until its callback has returned and the job has been released.
    return (int) waiting.size() + numRunning;
}
