#pragma once

#include "kit/images/QV_PictureLimits.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

//==============================================================================
/** Decodes a JPEG picture straight into the size it is wanted at, as QV_PngRowDecoder does a
    PNG: the library decodes it at the smallest of its scales (1/8 to 8/8) that is not below that
    size, so a large picture costs little more than reading its blocks, and the rows go into a
    QV_AreaReducer one at a time: an RGB picture, near what JUCE's loader gives reduced with
    QV_AreaReducer::reduce, the same where no scale below the full one fits. A CMYK or YCCK
    picture is converted as image viewers do it (inverted where Adobe's marker says so).

    No marker is kept; comments and application markers are counted and skipped, and the file
    is handed to the library in pieces, before each of which the stop is asked, as it is at each
    row and each row of blocks a scan reads.

    JUCE's own loader is never used for a picture from outside: its error handler returns to
    the library, which goes on with a damaged file as if nothing had happened, and it allocates
    whatever size the header claims. Here an error leaves the library at once, and a damaged or
    cut-short file, a size beyond QV_PictureLimits or a decoding told to stop gives a null image.
    A JPEG in several scans (progressive) is held whole while its scans come, within
    QV_PictureLimits::maxPixelsHeldWhole at the scale it is decoded at. The work of its scans is
    counted as each begins (QV_PictureLimits::maxJpegBlockWork, arithmetic coding weighing more):
    a file whose blocks cost more than that once is refused at its header, one whose scans add up
    to more at the first scan past it.
*/
class QV_JpegRowDecoder final
{
public:
    /** Any thread: the JPEG picture reduced so that neither side exceeds maxSide, or a null
        image for a damaged or refused JPEG file. Nothing for what is no JPEG, or where the
        system's JPEG library is not used. */
    static std::optional<juce::Image> decode (const void* data, size_t size, int maxSide,
                                              const QV_PictureLimits::ShouldStop& shouldStop = {});
};
