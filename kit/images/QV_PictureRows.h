#pragma once

#include "kit/images/QV_AreaReducer.h"
#include "kit/images/QV_PictureLimits.h"

#include <vector>

//==============================================================================
/** The end of every picture decoder: it takes the picture's rows one after the other, top to
    bottom, and reduces them as they come (QV_AreaReducer) to the size the picture is wanted at,
    so the decoders give the same pictures whatever the format.

    Made only once the decoder has checked the picture's size (mayDecode): it allocates the
    result and a few rows.
*/
class QV_PictureRows final
{
public:
    /** Whether a picture of that size, wanted to fit maxSide (0: at its own size), is within
        QV_PictureLimits; heldWhole when the decoder must hold all its pixels at once. A picture
        kept at its own size is held whole in the result. */
    static bool mayDecode (juce::int64 width, juce::int64 height, int maxSide, bool heldWhole);

    /** For a picture of that size, reduced to fit maxSide, into an ARGB picture when withAlpha
        and an RGB one otherwise. */
    QV_PictureRows (int width, int height, int maxSide, bool withAlpha);

    /** For a picture of that size reduced to newSize (at most its own on both sides), which
        stands for a larger one when reducedBefore (a JPEG decoded at a reduced scale). */
    QV_PictureRows (int width, int height, juce::Point<int> newSize, bool withAlpha, bool reducedBefore);

    /** A row of width pixels to fill and hand to addRow. */
    juce::PixelARGB* getRowToFill() { return row.data(); }

    /** Adds the next row: width premultiplied pixels. */
    void addRow (const juce::PixelARGB* pixels) { reducer.addRow (pixels); }

    /** The picture, complete once every row has been added; like a picture JUCE's loaders
        decode, it notes whether it had alpha when it keeps its size. */
    juce::Image getResult() const;

private:
    const bool keptItsSize, withAlpha;
    QV_AreaReducer reducer;
    std::vector<juce::PixelARGB> row;

    JUCE_DECLARE_NON_COPYABLE (QV_PictureRows)
};
