#pragma once

#include "kit/images/QV_PictureLimits.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

//==============================================================================
/** Decodes the first picture of a GIF file straight into the size it is wanted at, through the
    system's GIF library, as JUCE's loader reads it: the picture's own size, its palette (or the
    file's), and an ARGB picture when it has a transparent colour, RGB otherwise. An interlaced
    GIF is held whole (a byte a pixel) until its last pass, within
    QV_PictureLimits::maxPixelsHeldWhole.

    JUCE's own loader is never used for a picture from outside: it believes every size and
    index a file gives (a picture of width 0, a colour beyond the palette, codes that run its
    stack over). Extensions are skipped without being kept, up to a bound on their number; the
    stop is asked between the rows and before every block of the file read. A damaged file, a
    size beyond QV_PictureLimits or a decoding told to stop gives a null image.
*/
class QV_GifRowDecoder final
{
public:
    /** Any thread: the GIF picture reduced so that neither side exceeds maxSide, or a null image
        for a damaged or refused GIF file. Nothing for what is no GIF. */
    static std::optional<juce::Image> decode (const void* data, size_t size, int maxSide,
                                              const QV_PictureLimits::ShouldStop& shouldStop = {});
};
