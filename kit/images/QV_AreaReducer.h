#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

//==============================================================================
/** Reduces a picture by averaging, for each new pixel, the area of the picture it covers.

    Fed one row after the other, top to bottom, it keeps only two rows of sums besides the
    result, so a decoder can hand it rows as they come without holding the whole picture. The
    sums are taken over premultiplied colour, so transparent pixels add no colour to their
    neighbours.

    Only reductions: the new size is at most the old one on both sides.
*/
class QV_AreaReducer final
{
public:
    /** A reducer into an ARGB picture when withAlpha, otherwise into an RGB one. */
    QV_AreaReducer (int sourceWidth, int sourceHeight, int newWidth, int newHeight, bool withAlpha);

    /** Adds the next row of the picture: sourceWidth premultiplied pixels. */
    void addRow (const juce::PixelARGB* row);

    /** The reduced picture, complete once every row of the picture has been added. */
    juce::Image getResult() const { return result; }

    /** The size of a picture reduced so that neither side exceeds maxSide, keeping its
        proportions as near as whole pixels allow; its own size when it is that small already
        or maxSide is not positive.
    */
    static juce::Point<int> sizeToFit (int width, int height, int maxSide);

    /** An ARGB or RGB picture reduced to the new size (at most its own on both sides). */
    static juce::Image reduce (const juce::Image& image, int newWidth, int newHeight);

private:
    /** The source pixels (or rows) one new pixel (or row) covers, with the share of each. */
    struct Span
    {
        int first = 0, count = 0, firstWeight = 0;
    };

    static std::vector<Span> makeSpans (int sourceLength, int newLength, std::vector<float>& weights);

    void sumRowAcross (const juce::PixelARGB* row);
    void addToRowSums (int newRow, float weight);
    void writeRow (int newRow, const std::vector<float>& sums);

    const int sourceHeight, newWidth, newHeight;
    std::vector<float> columnWeights, rowWeights;
    std::vector<Span> columns, rows;
    std::vector<float> sourceRow, across, current, next;
    int nextSourceRow = 0, currentRow = 0;
    juce::Image result;

    JUCE_DECLARE_NON_COPYABLE (QV_AreaReducer)
};
