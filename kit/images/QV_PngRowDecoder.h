#pragma once

#include "kit/images/QV_PictureLimits.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

//==============================================================================
/** Decodes a PNG picture straight into the size it is wanted at.

    The rows go from the PNG library into a QV_AreaReducer one at a time, so a larger picture
    is never held at full size, and the result is the same as decoding the file with JUCE and
    reducing it with QV_AreaReducer::reduce: the same conversions, ARGB when the file has
    transparency and RGB otherwise. At the halving of a product picture for its card, that
    average is what JUCE's high-quality rescale gives; at larger reductions it keeps the
    pixels a rescale's samples skip. An interlaced picture is complete only after its last
    pass, so it is held whole, within QV_PictureLimits::maxPixelsHeldWhole.

    Only the pixels are read: text, colour profiles and every other ancillary chunk but the
    transparency are skipped as they come, never inflated or kept, so a file's work is bounded
    by its pixels and its bytes, and a picture whose rows would take more than
    QV_PictureLimits::maxPngWork (its bytes a pixel and interlacing counted) is refused at its
    header; the stop is asked between the rows and before every piece of
    the file read. A damaged file, a size beyond QV_PictureLimits or a decoding told to stop
    gives a null image. JUCE's own loader is never used for a picture from outside: handed a damaged file,
    its error handler jumps back into a frame that has already returned.
*/
class QV_PngRowDecoder final
{
public:
    /** Any thread: the PNG picture reduced so that neither side exceeds maxSide (the size
        QV_AreaReducer::sizeToFit gives), or a null image for a damaged or refused PNG file.
        Nothing for what is no PNG, or where the system's PNG library is not used. */
    static std::optional<juce::Image> decode (const void* data, size_t size, int maxSide,
                                              const QV_PictureLimits::ShouldStop& shouldStop = {});
};
