#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/** What a picture file from outside may claim before anything is allocated for it, and how a
    decoding is told to stop.

    Every picture the program shows comes from a server and is kept on disk for days, so its
    header is believed only within these limits, far above any real card or account picture,
    and low enough that no picture takes more than about a second of one processor to reach a
    card's size. A picture whose rows can be reduced as they come needs a few rows of memory
    whatever its size; one that must be held whole while it is decoded (an interlaced PNG or
    GIF, or any picture wanted at its own size) takes four bytes a pixel. A JPEG is decoded at
    the smallest of the library's scales (1/8 to 8/8) that is not below the size it is wanted
    at, so its limit of decoded pixels counts the pixels at that scale, while every block of
    the file is still read: its full size has a limit of its own.
*/
struct QV_PictureLimits
{
    /** The longest side a picture may have, in pixels. */
    static constexpr juce::int64 maxSide = 40000;

    /** The most pixels a picture whose rows are reduced as they come may have (8192 x 4096). */
    static constexpr juce::int64 maxPixels = (juce::int64) 1 << 25;

    /** The most pixels a picture held whole while it is decoded may have (4096 x 4096, 64 MB). */
    static constexpr juce::int64 maxPixelsHeldWhole = (juce::int64) 1 << 24;

    /** The most pixels a JPEG may have at its full size, whatever the scale it is decoded at
        (16384 x 16384). */
    static constexpr juce::int64 maxJpegPixels = (juce::int64) 1 << 28;

    /** The largest picture file read into memory to be decoded. */
    static constexpr juce::int64 maxFileBytes = (juce::int64) 64 * 1024 * 1024;

    /** Whether a picture of that size may be decoded, held whole or not. */
    static bool allows (juce::int64 width, juce::int64 height, bool heldWhole)
    {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
               width * height <= (heldWhole ? maxPixelsHeldWhole : maxPixels);
    }

    /** Asked between the rows of a decoding, the passes of a JPEG, and the pieces of the file
        the decoder reads (its header, chunks, markers and extensions): true ends it at once,
        with no picture. Runs on the decoding's thread. */
    using ShouldStop = std::function<bool()>;
};
