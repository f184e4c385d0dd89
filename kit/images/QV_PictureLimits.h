#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/** What a picture file from outside may claim before anything is allocated for it, and how a
    decoding is told to stop.

    Every picture the program shows comes from a server and is kept on disk for days, so its
    header is believed only within these limits, far above any real card or account picture.
    A picture whose rows can be reduced as they come needs a few rows of memory whatever its
    size; one that must be held whole while it is decoded (an interlaced PNG or GIF, a JPEG in
    several scans, or any picture wanted at its own size) takes four bytes a pixel, and has a
    lower limit.
*/
struct QV_PictureLimits
{
    /** The longest side a picture may have, in pixels. */
    static constexpr juce::int64 maxSide = 40000;

    /** The most pixels a picture whose rows are reduced as they come may have (32768 x 32768). */
    static constexpr juce::int64 maxPixels = (juce::int64) 1 << 30;

    /** The most pixels a picture held whole while it is decoded may have (8192 x 4096, 128 MB). */
    static constexpr juce::int64 maxPixelsHeldWhole = (juce::int64) 1 << 25;

    /** The largest picture file read into memory to be decoded. */
    static constexpr juce::int64 maxFileBytes = (juce::int64) 64 * 1024 * 1024;

    /** Whether a picture of that size may be decoded, held whole or not. */
    static bool allows (juce::int64 width, juce::int64 height, bool heldWhole)
    {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
               width * height <= (heldWhole ? maxPixelsHeldWhole : maxPixels);
    }

    /** Asked between the rows of a decoding (and the passes of a JPEG): true ends it at once,
        with no picture. Runs on the decoding's thread. */
    using ShouldStop = std::function<bool()>;
};
