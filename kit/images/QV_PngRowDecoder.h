#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

//==============================================================================
/** Decodes a PNG picture straight into the size it is wanted at.

    The rows go from the PNG library into a QV_AreaReducer one at a time, so a larger picture
    is never held at full size, and the result is the same as decoding the file with JUCE and
    reducing it with QV_AreaReducer::reduce: the same conversions, ARGB when the file has
    transparency and RGB otherwise. At the halving of a product picture for its card, that
    average is what JUCE's high-quality rescale gives; at larger reductions it keeps the
    pixels a rescale's samples skip.

    A damaged file gives a null image. JUCE's own loader, handed one, never returns: its error
    handler jumps back into a frame that has already returned, over and over.
*/
class QV_PngRowDecoder final
{
public:
    /** Any thread: the PNG picture reduced so that neither side exceeds maxSide (the size
        QV_AreaReducer::sizeToFit gives), or a null image for a damaged PNG file. Nothing for
        what is no PNG, for interlaced files and where the system's PNG library is not used:
        those are for JUCE to decode.
    */
    static std::optional<juce::Image> decode (const void* data, size_t size, int maxSide);
};
