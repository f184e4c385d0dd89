#include "kit/images/QV_PictureLimits.h"

// From the processor time of the costliest PNGs of each form (picture_decode_benchmark --worst):
// inflating and unfiltering a byte of rows takes about as long as converting and reducing a
// pixel, so a pixel of sixteen-bit RGBA costs about twice one of eight-bit RGB, four times one of
// eight-bit grey; interlaced, a pixel takes two to five times as long.
const juce::int64 QV_PictureLimits::pngWorkPerPixel = 1;
const juce::int64 QV_PictureLimits::pngInterlacedWorkTimes = 4;

// The work of 8192 x 4096 pixels of eight-bit RGB (see pngWork), known before any other file's.
const juce::int64 QV_PictureLimits::maxPngWork = maxPixels / 8192 * (8192 * (pngWorkPerPixel + 3) + 1);

// From the processor time of the costliest JPEGs of each coding (picture_decode_benchmark
// --worst): a block of a progressive scan takes up to one and a half times what a block of a file
// in one pass takes at the smallest scale, twice that when arithmetic-coded, and the library holds
// a progressive picture's blocks whole, whose memory (up to 144 MB) takes about as long again to
// come in as the scans take. Weighed 4 and 8, the scans of the costliest file take about a quarter
// of a second.
const juce::int64 QV_PictureLimits::maxJpegBlockWork = maxPixels / 64 * 3 / 2 * 40;

juce::int64 QV_PictureLimits::pngWork (juce::int64 width, juce::int64 height, int bitsPerPixel, bool interlaced)
{
    const auto rowBytes = (width * bitsPerPixel + 7) / 8 + 1;
    const auto work = height * (width * pngWorkPerPixel + rowBytes);
    return interlaced ? work * pngInterlacedWorkTimes : work;
}

juce::int64 QV_PictureLimits::jpegBlockWork (bool progressive, bool arithmetic)
{
    if (progressive)
        return arithmetic ? 8 : 4;

    return arithmetic ? 2 : 1;
}
