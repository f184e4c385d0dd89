#pragma once

#include "kit/images/QV_PictureLimits.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

//==============================================================================
/** The one way a picture file from outside becomes a picture, and workers that do it off the
    message thread: one by default, decoding one picture at a time.

    PNG, JPEG and GIF files are decoded by decoders of our own (QV_PngRowDecoder,
    QV_JpegRowDecoder, QV_GifRowDecoder), never by JUCE's loaders, which crash on some damaged
    files or believe any size a header claims. Each picture is reduced, once and with high
    quality, so that neither side is larger than the size asked for, while its rows come, so its
    full size is never held but where the format requires it; pictures already small enough
    keep their size. Whatever the file holds, a damaged, cut-short or unknown file, or one whose
    header claims more than QV_PictureLimits allows, gives a null image, and a decoding told to
    stop ends between two rows.

    Only the file is read on the worker: the caller's action runs there too, so it must hand the
    picture to the message thread itself (see QV_ImagesCacher::decodeImageLater).

    stopAll() and the destructor drop the files still waiting and stop those being decoded; the
    destructor waits for its workers to end, which takes no longer than a row of a picture, so no
    action runs afterwards and no worker is ever killed.

    The workers take the decodings from one queue, guarded by `lock`; `stopping` is read by the
    decodings between their rows.
*/
class QV_ImageDecoder final
{
public:
    enum class Priority
    {
        likeOtherThreads,

        /** JUCE's low thread priority: on macOS a lower quality of service, whose system locks lend
            a waiting thread's priority to the thread that holds them. On Linux nothing: its
            allocator and mutexes lend nothing, and a worker at a raised nice value held the
            allocator's lock of its memory while other programs' threads ran; the message
            thread, freeing a picture that worker had decoded, waited 25 to 40 ms for it. */
        belowOtherThreads
    };

    /** Set by whoever no longer wants a picture (its view has gone): the decoding that reads
        it stops, or does not start, and its action does not run. */
    using Abandoned = std::shared_ptr<const std::atomic<bool>>;

    explicit QV_ImageDecoder (int numWorkers = 1, Priority priority = Priority::likeOtherThreads);
    ~QV_ImageDecoder();

    /** Any thread: decodes the file on the worker, reduced to fit maxSide by maxSide, and runs
        whenDecoded there with the picture (a null image when the file is no picture). Nothing
        runs for a decoding that is abandoned or stopped. */
    void decode (juce::File file, int maxSide, std::function<void (juce::Image)> whenDecoded, Abandoned abandoned = {});

    /** Any thread: drops the files waiting, stops the decodings under way at their next row
        without waiting for them, and takes no new ones. */
    void stopAll();

    /** Any thread but the message thread: the file's picture reduced to fit maxSide by maxSide
        (0: at its own size), or a null image; a file larger than QV_PictureLimits::maxFileBytes
        is not read. A Debug build stops the program when it is called on the message thread,
        whose window would wait meanwhile. */
    static juce::Image decodeFile (const juce::File& file, int maxSide,
                                   const QV_PictureLimits::ShouldStop& shouldStop = {});

    /** Any thread but the message thread (as decodeFile): the picture these bytes hold reduced
        to fit maxSide by maxSide (0: at its own size), or a null image. */
    static juce::Image decodeData (const void* data, size_t size, int maxSide,
                                   const QV_PictureLimits::ShouldStop& shouldStop = {});
    static juce::Image decodeData (const juce::MemoryBlock& data, int maxSide,
                                   const QV_PictureLimits::ShouldStop& shouldStop = {});

    /** Any thread: whether a file that begins with these bytes may be a picture the decoders
        read (PNG, JPEG or GIF, by its signature). An HTML page, an error text or an empty body
        is not. */
    static bool mayBePicture (const void* head, size_t size);

    /** How many bytes of a file mayBePicture needs to judge it. */
    static constexpr size_t headBytesToJudge = 8;

    /** Any thread: the picture reduced with high quality, keeping its proportions, so that
        neither side exceeds maxSide; a picture already that small is returned as it is.
    */
    static juce::Image reduceToFit (const juce::Image& image, int maxSide);

    /** Files waiting or being decoded. */
    int getNumPending() const;

private:
    struct Job
    {
        juce::File file;
        int maxSide = 0;
        std::function<void (juce::Image)> whenDecoded;
        Abandoned abandoned;
    };

    class Worker;

    void work();
    bool takeNextJob (Job& job);
    void run (const Job& job);

    std::atomic<bool> stopping { false };

    mutable std::mutex lock;
    std::condition_variable wakeUp;
    std::deque<Job> waiting; // guarded by `lock`
    int numRunning = 0;      // guarded by `lock`

    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ImageDecoder)
};
