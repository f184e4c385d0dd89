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

    Pixels alone do not say what a picture costs: a PNG of sixteen bits a channel with alpha
    inflates and unfilters eight bytes for each pixel, and each scan of a progressive JPEG, above
    all an arithmetic-coded one, goes over its blocks again. So the work of a PNG's rows and of a
    JPEG's scans is counted too, from what the header and each scan's header say, and a file is
    refused there, before the work it would take.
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

    //==============================================================================
    /** What a PNG's pixel costs besides the bytes its rows hold for it, counted in those bytes:
        it is converted to 32 bits, made premultiplied and added into the reduced picture, about
        the work of inflating and unfiltering this many bytes. */
    static const juce::int64 pngWorkPerPixel;

    /** An interlaced PNG's rows come in seven passes, each widened to the whole row by the
        library and held whole until the last has come: its work counts this many times. */
    static const juce::int64 pngInterlacedWorkTimes;

    /** The most work a PNG's rows may take (see pngWork): that of the most pixels of eight-bit
        RGB (8192 x 4096). Sixteen bits a channel, alpha and interlacing leave fewer pixels. */
    static const juce::int64 maxPngWork;

    /** The work of a PNG's rows: pngWorkPerPixel for each pixel and each byte its rows hold once
        inflated (bitsPerPixel for each pixel, as its header says, and each row's filter byte),
        times pngInterlacedWorkTimes when it is interlaced. */
    static juce::int64 pngWork (juce::int64 width, juce::int64 height, int bitsPerPixel, bool interlaced);

    //==============================================================================
    /** The most scans a JPEG may have: a real file has a few, a progressive one about ten. */
    static constexpr int maxJpegScans = 500;

    /** The work of reading one block in one scan of a JPEG: one for a file in one pass of
        Huffman's coding, more for a progressive scan, which decodes its coefficients in pieces
        into blocks held whole for the next scans, and more for arithmetic coding, which decodes
        every coefficient it reaches bit by bit and has no run of empty blocks decoded at once. */
    static juce::int64 jpegBlockWork (bool progressive, bool arithmetic);

    /** The most work a JPEG's scans may take: for each scan, the blocks of the components it
        covers, each weighed by jpegBlockWork. Every block of the largest JPEG (maxJpegPixels,
        three components at full resolution) once, arithmetic-coded or not, or some eight million
        blocks of progressive scans of Huffman's coding: every block of a photo of 8192 x 4096
        (4:2:0) ten times, where a real progressive file reads each about five times. */
    static const juce::int64 maxJpegBlockWork;

    //==============================================================================
    /** The most extensions a GIF may have before its picture (comments, application data,
        profiles), however many sub-blocks each holds; a real file has a few. */
    static constexpr int maxGifExtensions = 16384;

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
