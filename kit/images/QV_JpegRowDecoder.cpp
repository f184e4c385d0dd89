#include "kit/images/QV_JpegRowDecoder.h"
#include "kit/images/QV_AreaReducer.h"
#include "kit/images/QV_PictureRows.h"

// JUCE decodes JPEG with the system's library on Linux; elsewhere it has a copy of its own.
#if (JUCE_LINUX || JUCE_BSD) && __has_include(<jpeglib.h>)
#define QV_JPEG_ROWS_FROM_SYSTEM_LIBRARY 1

#include <csetjmp>
#include <memory>
#include <vector>

// What jpeglib.h needs, included here first so that it stays outside the namespace below.
#include <stddef.h>
#include <stdio.h>

// Declared as JUCE's loader declares the library, so the two declarations of each function
// agree (a linker with link-time optimisation checks that).
namespace juce::jpeglibNamespace
{
#define JPEG_INTERNALS
#undef FAR
#include <jpeglib.h>
} // namespace juce::jpeglibNamespace

using namespace juce::jpeglibNamespace;
#else
#define QV_JPEG_ROWS_FROM_SYSTEM_LIBRARY 0
#endif

#if QV_JPEG_ROWS_FROM_SYSTEM_LIBRARY
namespace
{
// What the library may take for the blocks of a JPEG in several scans, which it holds whole: two
// bytes for each sample of each component, 108 MB for a progressive photo of 6000 x 6000 (4:2:0),
// and a few rows besides.
constexpr long maxLibraryBytes = 144L * 1024 * 1024;

// Comments and application markers other than JFIF's and Adobe's, which the program never
// reads: a real file has a handful.
constexpr int maxSkippedMarkers = 1000;

// The library is handed the file in pieces of this size, so that the stop is asked while it
// reads markers and scans that make no rows.
constexpr size_t pieceBytes = 64 * 1024;

/** Everything a decoding keeps: the library jumps back over the frames that read the rows when
    it meets an error, so those frames hold nothing that needs destroying.
*/
struct Decoding
{
    Decoding (const void* dataToUse, size_t sizeToUse, int maxSideToUse, const QV_PictureLimits::ShouldStop& stop)
        : data (static_cast<const JOCTET*> (dataToUse)),
          size (sizeToUse),
          maxSide (maxSideToUse),
          shouldStop (stop)
    {
    }

    ~Decoding()
    {
        if (created)
            jpeg_destroy_decompress (&info);
    }

    // Asked until it says to stop, never again afterwards.
    bool stopped()
    {
        hasStopped = hasStopped || (shouldStop != nullptr && shouldStop());
        return hasStopped;
    }

    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    jpeg_source_mgr source {};
    jpeg_progress_mgr progress {};
    std::jmp_buf leave {};
    bool created = false;
    const JOCTET* const data;
    const size_t size;
    size_t nextPiece = 0;
    const int maxSide;
    const QV_PictureLimits::ShouldStop& shouldStop;
    bool hasStopped = false;
    int skippedMarkers = 0, scansCounted = 0;
    juce::int64 blockWork = 0;
    bool cmyk = false, inverted = false;
    std::unique_ptr<QV_PictureRows> rows;
    std::vector<JSAMPLE> bytes;
};

Decoding& decodingOf (j_common_ptr info)
{
    return *static_cast<Decoding*> (info->client_data);
}

Decoding& decodingOf (j_decompress_ptr info)
{
    return decodingOf ((j_common_ptr) info);
}

[[noreturn]] void stopDecoding (j_common_ptr info)
{
    std::longjmp (decodingOf (info).leave, 1);
}

[[noreturn]] void stopDecoding (j_decompress_ptr info)
{
    stopDecoding ((j_common_ptr) info);
}

void ignoreMessage (j_common_ptr, int) {}
void ignoreOutput (j_common_ptr) {}
void doNothing (j_decompress_ptr) {}

// The next piece of the file, once the stop has been asked; the library asks past the end only
// when the file ends early.
boolean nextPiece (j_decompress_ptr info)
{
    auto& decoding = decodingOf (info);

    if (decoding.stopped() || decoding.nextPiece >= decoding.size)
        stopDecoding (info);

    const auto count = juce::jmin (pieceBytes, decoding.size - decoding.nextPiece);
    info->src->next_input_byte = decoding.data + decoding.nextPiece;
    info->src->bytes_in_buffer = count;
    decoding.nextPiece += count;
    return TRUE;
}

void skipBytes (j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;

    auto& source = *info->src;

    if ((size_t) count <= source.bytes_in_buffer)
    {
        source.next_input_byte += count;
        source.bytes_in_buffer -= (size_t) count;
        return;
    }

    auto& decoding = decodingOf (info);
    const auto beyond = (size_t) count - source.bytes_in_buffer;

    if (decoding.stopped() || beyond > decoding.size - decoding.nextPiece)
        stopDecoding (info);

    decoding.nextPiece += beyond;
    source.bytes_in_buffer = 0;
}

JOCTET nextByte (j_decompress_ptr info)
{
    if (info->src->bytes_in_buffer == 0)
        nextPiece (info);

    --info->src->bytes_in_buffer;
    return *info->src->next_input_byte++;
}

// A comment or an application marker the program does not read: counted and skipped, never kept.
boolean skipMarker (j_decompress_ptr info)
{
    auto& decoding = decodingOf (info);

    if (++decoding.skippedMarkers > maxSkippedMarkers)
        stopDecoding (info);

    const auto high = nextByte (info);
    const auto length = (long) high << 8 | (long) nextByte (info);

    if (length < 2)
        stopDecoding (info);

    skipBytes (info, length - 2);
    return TRUE;
}

// What reading a block in one scan costs (see QV_PictureLimits::maxJpegBlockWork).
juce::int64 workOfABlock (const jpeg_decompress_struct& info)
{
    return QV_PictureLimits::jpegBlockWork (info.progressive_mode != FALSE, info.arith_code != FALSE);
}

// Called for every row of blocks a scan reads and every group of rows it gives. A scan's work is
// counted once its header has been read, before any of its blocks is.
void checkProgress (j_common_ptr common)
{
    const auto* info = reinterpret_cast<j_decompress_ptr> (common);
    auto& decoding = decodingOf (common);

    if (info->input_scan_number > decoding.scansCounted)
    {
        decoding.scansCounted = info->input_scan_number;

        for (int i = 0; i < info->comps_in_scan; ++i)
            if (const auto* component = info->cur_comp_info[i])
                decoding.blockWork +=
                    (juce::int64) component->width_in_blocks * component->height_in_blocks * workOfABlock (*info);
    }

    if (info->input_scan_number > QV_PictureLimits::maxJpegScans ||
        decoding.blockWork > QV_PictureLimits::maxJpegBlockWork || decoding.stopped())
        stopDecoding (common);
}

void prepare (Decoding& decoding)
{
    auto& info = decoding.info;
    info.err = jpeg_std_error (&decoding.errors);
    decoding.errors.error_exit = stopDecoding;
    decoding.errors.emit_message = ignoreMessage;
    decoding.errors.output_message = ignoreOutput;
    info.client_data = &decoding;

    decoding.source.next_input_byte = nullptr;
    decoding.source.bytes_in_buffer = 0;
    decoding.source.init_source = doNothing;
    decoding.source.fill_input_buffer = nextPiece;
    decoding.source.skip_input_data = skipBytes;
    decoding.source.resync_to_restart = jpeg_resync_to_restart;
    decoding.source.term_source = doNothing;
    info.src = &decoding.source;

    decoding.progress.progress_monitor = checkProgress;
    info.progress = &decoding.progress;

    // No marker is kept. The library still reads the little of JFIF's and Adobe's it needs (the
    // Adobe marker says how the colours of a CMYK picture are stored); the others are counted.
    for (int marker = JPEG_APP0; marker <= JPEG_APP0 + 15; ++marker)
    {
        jpeg_save_markers (&info, marker, 0);

        if (marker != JPEG_APP0 && marker != JPEG_APP0 + 14)
            jpeg_set_marker_processor (&info, marker, skipMarker);
    }

    jpeg_save_markers (&info, JPEG_COM, 0);
    jpeg_set_marker_processor (&info, JPEG_COM, skipMarker);
}

/** The smallest of the library's scales (n / 8) at which the picture is at least newSize. */
unsigned int eighthsFor (JDIMENSION width, JDIMENSION height, juce::Point<int> newSize)
{
    const auto scaled = [] (JDIMENSION length, unsigned int eighths)
    { return (juce::int64) (((juce::uint64) length * eighths + 7) / 8); };

    for (unsigned int eighths = 1; eighths < 8; ++eighths)
        if (scaled (width, eighths) >= newSize.x && scaled (height, eighths) >= newSize.y)
            return eighths;

    return 8;
}

// A CMYK picture as image viewers show it, each colour taken from its ink and the black: stored
// inverted (0 for full ink) when an Adobe marker says where it came from, as Adobe's programs
// write it (and as the library gives a YCCK picture), plainly otherwise.
juce::uint8 fromInk (juce::uint8 ink, juce::uint8 black, bool inverted)
{
    const auto product = inverted ? (int) ink * black : (255 - ink) * (255 - black);
    return (juce::uint8) ((product + 127) / 255);
}

// As JUCE's loader converts its rows: RGB, opaque.
void addRow (Decoding& decoding)
{
    const auto* sample = decoding.bytes.data();
    auto* pixel = decoding.rows->getRowToFill();

    if (decoding.cmyk)
    {
        for (JDIMENSION x = 0; x < decoding.info.output_width; ++x, ++pixel, sample += 4)
            pixel->setARGB (0xff, fromInk (sample[0], sample[3], decoding.inverted),
                            fromInk (sample[1], sample[3], decoding.inverted),
                            fromInk (sample[2], sample[3], decoding.inverted));
    }
    else
    {
        for (JDIMENSION x = 0; x < decoding.info.output_width; ++x, ++pixel, sample += 3)
            pixel->setARGB (0xff, sample[0], sample[1], sample[2]);
    }

    decoding.rows->addRow (decoding.rows->getRowToFill());
}

// Every block of the file is read whatever the scale, at least once, so its full size has a
// limit of its own, and so has the work of reading each of its blocks once.
bool fullSizeAllowed (const jpeg_decompress_struct& info)
{
    const juce::int64 width = info.image_width, height = info.image_height;
    juce::int64 blocks = 0;

    for (int i = 0; i < info.num_components; ++i)
        blocks += (juce::int64) info.comp_info[i].width_in_blocks * info.comp_info[i].height_in_blocks;

    return width > 0 && height > 0 && width <= QV_PictureLimits::maxSide && height <= QV_PictureLimits::maxSide &&
           width * height <= QV_PictureLimits::maxJpegPixels &&
           blocks * workOfABlock (info) <= QV_PictureLimits::maxJpegBlockWork;
}

bool readRows (Decoding& decoding)
{
    auto& info = decoding.info;

    if (setjmp (decoding.leave) != 0)
        return false;

    jpeg_create_decompress (&info);
    decoding.created = true;
    prepare (decoding);
    info.mem->max_memory_to_use = maxLibraryBytes;

    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || ! fullSizeAllowed (info))
        return false;

    decoding.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    decoding.inverted = info.saw_Adobe_marker;
    info.out_color_space = decoding.cmyk ? JCS_CMYK : JCS_RGB;

    const auto newSize = QV_AreaReducer::sizeToFit ((int) info.image_width, (int) info.image_height, decoding.maxSide);
    info.scale_num = eighthsFor (info.image_width, info.image_height, newSize);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions (&info);

    // The picture the library makes at that scale is held whole while a JPEG in several scans
    // comes (its blocks are, within maxLibraryBytes).
    if ((juce::int64) info.output_width < newSize.x || (juce::int64) info.output_height < newSize.y ||
        ! QV_PictureRows::mayDecode (info.output_width, info.output_height, decoding.maxSide,
                                     jpeg_has_multiple_scans (&info)))
        return false;

    const auto width = info.output_width, height = info.output_height;

    if (! jpeg_start_decompress (&info) || info.output_components != (decoding.cmyk ? 4 : 3) ||
        info.output_width != width || info.output_height != height)
        return false;

    decoding.rows = std::make_unique<QV_PictureRows> ((int) width, (int) height, newSize, false, info.scale_num < 8);
    decoding.bytes.resize ((size_t) width * (size_t) info.output_components);

    while (info.output_scanline < info.output_height)
    {
        if (decoding.stopped())
            return false;

        auto* row = decoding.bytes.data();

        if (jpeg_read_scanlines (&info, &row, 1) != 1)
            return false;

        addRow (decoding);
    }

    jpeg_finish_decompress (&info);
    return true;
}
} // namespace
#endif

std::optional<juce::Image> QV_JpegRowDecoder::decode (const void* data, size_t size, int maxSide,
                                                      const QV_PictureLimits::ShouldStop& shouldStop)
{
#if QV_JPEG_ROWS_FROM_SYSTEM_LIBRARY
    const auto* bytes = static_cast<const juce::uint8*> (data);

    // What JUCE's format finder takes for a JPEG.
    if (size < 3 || bytes[0] != 0xff || bytes[1] != 0xd8 || bytes[2] != 0xff)
        return std::nullopt;

    Decoding decoding (data, size, maxSide, shouldStop);

    if (readRows (decoding))
        return decoding.rows->getResult();

    return juce::Image();
#else
    juce::ignoreUnused (data, size, maxSide, shouldStop);
    return std::nullopt;
#endif
}
