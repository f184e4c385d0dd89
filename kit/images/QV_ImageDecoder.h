#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** Workers that decode picture files off the message thread: one by default, decoding one
    picture at a time.

    Each picture is reduced, once and with high quality, so that neither side is larger than
    the size asked for; pictures already small enough keep their size. A PNG file is reduced
    while it is decoded, by averaging areas (QV_PngRowDecoder), so its full size is never held.
    Only the file is read on the worker: the caller's action runs there too, so it must hand the
    picture to the message thread itself (see QV_ImagesCacher::decodeImageLater).

    Destroying the decoder drops the files still waiting and waits for the one being decoded,
    so no action runs afterwards.
*/
class QV_ImageDecoder final
{
public:
    enum class Priority
    {
        likeOtherThreads,
        belowOtherThreads ///< the workers let every other thread go first (ThreadPriority)
    };

    explicit QV_ImageDecoder (int numWorkers = 1, Priority priority = Priority::likeOtherThreads);
    ~QV_ImageDecoder();

    /** Any thread: decodes the file on the worker, reduced to fit maxSide by maxSide, and runs
        whenDecoded there with the picture (a null image when the file is no PNG, JPEG or GIF).
    */
    void decode (juce::File file, int maxSide, std::function<void (juce::Image)> whenDecoded);

    /** Any thread: the file's picture reduced to fit maxSide by maxSide, or a null image. */
    static juce::Image decodeFile (const juce::File& file, int maxSide);

    /** Any thread: the picture these bytes hold reduced to fit maxSide by maxSide (0: at its own
        size), or a null image. A damaged PNG gives a null image: JUCE's own PNG loader crashes on
        one, so PNG files are read by QV_PngRowDecoder. */
    static juce::Image decodeData (const juce::MemoryBlock& data, int maxSide);

    /** Any thread: the picture reduced with high quality, keeping its proportions, so that
        neither side exceeds maxSide; a picture already that small is returned as it is.
    */
    static juce::Image reduceToFit (const juce::Image& image, int maxSide);

    /** Files waiting or being decoded. */
    int getNumPending() const;

private:
    const Priority priority;
    juce::ThreadPool worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ImageDecoder)
};
