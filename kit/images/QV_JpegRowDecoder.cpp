#include "kit/images/QV_JpegRowDecoder.h"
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
// A real JPEG has a few scans, a progressive one about ten; each scan of a hostile file with
// thousands of them would go over the whole picture again.
constexpr int maxScans = 500;

// What the library may take for a picture held whole: its coefficients, two bytes each for
// every pixel of each of up to four components.
constexpr long maxLibraryBytes = (long) (QV_PictureLimits::maxPixelsHeldWhole * 8);

/** Everything a decoding keeps: the library jumps back over the frames that read the rows when
    it meets an error, so those frames hold nothing that needs destroying.
*/
struct Decoding
{
    Decoding (int maxSideToUse, const QV_PictureLimits::ShouldStop& stop)
        : maxSide (maxSideToUse),
          shouldStop (stop)
    {
    }

    ~Decoding()
    {
        if (created)
            jpeg_destroy_decompress (&info);
    }

    bool stopped() const { return shouldStop != nullptr && shouldStop(); }

    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    jpeg_source_mgr source {};
    jpeg_progress_mgr progress {};
    std::jmp_buf leave {};
    bool created = false;
    const int maxSide;
    const QV_PictureLimits::ShouldStop& shouldStop;
    std::unique_ptr<QV_PictureRows> rows;
    std::vector<JSAMPLE> bytes;
};

Decoding& decodingOf (j_common_ptr info)
{
    return *static_cast<Decoding*> (info->client_data);
}

[[noreturn]] void stopDecoding (j_common_ptr info)
{
    std::longjmp (decodingOf (info).leave, 1);
}

void ignoreMessage (j_common_ptr, int) {}
void ignoreOutput (j_common_ptr) {}
void doNothing (j_decompress_ptr) {}

// The whole file is in the buffer from the start: the library asks for more only when the
// file ends early.
boolean endsEarly (j_decompress_ptr info)
{
    stopDecoding ((j_common_ptr) info);
}

void skipBytes (j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;

    if ((size_t) count > info->src->bytes_in_buffer)
        stopDecoding ((j_common_ptr) info);

    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= (size_t) count;
}

void checkProgress (j_common_ptr common)
{
    const auto* info = reinterpret_cast<j_decompress_ptr> (common);

    if (info->input_scan_number > maxScans || decodingOf (common).stopped())
        stopDecoding (common);
}

void prepare (Decoding& decoding, const void* data, size_t size)
{
    auto& info = decoding.info;
    info.err = jpeg_std_error (&decoding.errors);
    decoding.errors.error_exit = stopDecoding;
    decoding.errors.emit_message = ignoreMessage;
    decoding.errors.output_message = ignoreOutput;
    info.client_data = &decoding;

    decoding.source.next_input_byte = static_cast<const JOCTET*> (data);
    decoding.source.bytes_in_buffer = size;
    decoding.source.init_source = doNothing;
    decoding.source.fill_input_buffer = endsEarly;
    decoding.source.skip_input_data = skipBytes;
    decoding.source.resync_to_restart = jpeg_resync_to_restart;
    decoding.source.term_source = doNothing;
    info.src = &decoding.source;

    decoding.progress.progress_monitor = checkProgress;
    info.progress = &decoding.progress;
}

// As JUCE's loader converts its rows: RGB, opaque.
void addRow (Decoding& decoding)
{
    const auto* rgb = decoding.bytes.data();
    auto* pixel = decoding.rows->getRowToFill();

    for (JDIMENSION x = 0; x < decoding.info.output_width; ++x, ++pixel, rgb += 3)
        pixel->setARGB (0xff, rgb[0], rgb[1], rgb[2]);

    decoding.rows->addRow (decoding.rows->getRowToFill());
}

bool readRows (Decoding& decoding, const void* data, size_t size)
{
    auto& info = decoding.info;

    if (setjmp (decoding.leave) != 0)
        return false;

    jpeg_create_decompress (&info);
    decoding.created = true;
    prepare (decoding, data, size);
    info.mem->max_memory_to_use = maxLibraryBytes;

    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK ||
        ! QV_PictureRows::mayDecode (info.image_width, info.image_height, decoding.maxSide,
                                     jpeg_has_multiple_scans (&info)))
        return false;

    info.out_color_space = JCS_RGB;

    if (! jpeg_start_decompress (&info) || info.output_components != 3 || info.output_width != info.image_width ||
        info.output_height != info.image_height)
        return false;

    decoding.rows =
        std::make_unique<QV_PictureRows> ((int) info.output_width, (int) info.output_height, decoding.maxSide, false);
    decoding.bytes.resize ((size_t) info.output_width * 3);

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

    Decoding decoding (maxSide, shouldStop);

    if (readRows (decoding, data, size))
        return decoding.rows->getResult();

    return juce::Image();
#else
    juce::ignoreUnused (data, size, maxSide, shouldStop);
    return std::nullopt;
#endif
}
