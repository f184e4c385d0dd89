#include "kit/images/QV_PngRowDecoder.h"
#include "kit/images/QV_PictureRows.h"

// JUCE decodes PNG with the system's library on Linux; elsewhere it has a copy of its own,
// whose header is not ours to include.
#if (JUCE_LINUX || JUCE_BSD) && __has_include(<png.h>)
#define QV_PNG_ROWS_FROM_SYSTEM_LIBRARY 1

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

// What png.h includes, included here first so that it stays outside the namespace below.
#include <limits.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <time.h>

// JUCE's loader declares the library's functions inside this namespace. Declared the same way
// here, they take the same types, so the two declarations of each function agree (a linker
// with link-time optimisation checks that).
namespace juce::pnglibNamespace
{
extern "C"
{
#include <png.h>
}
} // namespace juce::pnglibNamespace

using namespace juce::pnglibNamespace;
#else
#define QV_PNG_ROWS_FROM_SYSTEM_LIBRARY 0
#endif

#if QV_PNG_ROWS_FROM_SYSTEM_LIBRARY
namespace
{
// Whether a pixel keeps its channels in memory as blue, green, red, alpha, the order the
// library writes them in when asked to put blue first.
constexpr bool rowsInPixelOrder = juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1 &&
                                  juce::PixelARGB::indexR == 2 && juce::PixelARGB::indexA == 3;

// The longest chunk other than the rows' the library reads; a longer one refuses the file. The
// program keeps none of them (see keepOnlyWhatIsShown), so none is allocated whole.
constexpr png_alloc_size_t maxChunkBytes = 8 * 1024 * 1024;

// The ancillary chunks the library may keep (text, profiles, unknown ones): none is kept, so
// this only backs that up.
constexpr png_uint_32 maxKeptChunks = 8;

struct MemoryReader
{
    const png_byte* data = nullptr;
    size_t size = 0, position = 0;
};

[[noreturn]] void stopDecoding (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void ignoreWarning (png_structp, png_const_charp) {}

/** Everything a decoding keeps: the PNG library jumps back over the frame that reads the
    rows when the file is damaged, so that frame holds nothing that needs destroying.
*/
struct Decoding
{
    Decoding (MemoryReader source, int maxSideToUse, const QV_PictureLimits::ShouldStop& stop)
        : reader (source),
          maxSide (maxSideToUse),
          shouldStop (stop)
    {
    }

    ~Decoding() { png_destroy_read_struct (&png, &info, nullptr); }

    // Asked until it says to stop, never again afterwards.
    bool stopped()
    {
        hasStopped = hasStopped || (shouldStop != nullptr && shouldStop());
        return hasStopped;
    }

    // As JUCE's loader converts its rows: premultiplied when the file has transparency. Where a
    // pixel keeps its channels in the order the library was asked to write them (blue first,
    // see askForRgba), the row is already made of pixels.
    void addRow (juce::PixelARGB* pixels)
    {
        if (! rowsInPixelOrder)
        {
            const auto* rgba = reinterpret_cast<const png_byte*> (pixels);
            auto* pixel = rows->getRowToFill();

            for (int x = 0; x < width; ++x, rgba += 4)
                pixel[x].setARGB (rgba[3], rgba[0], rgba[1], rgba[2]);

            pixels = pixel;
        }

        if (hasAlpha)
            for (int x = 0; x < width; ++x)
                pixels[x].premultiply();

        rows->addRow (pixels);
    }

    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryReader reader;
    const int maxSide;
    const QV_PictureLimits::ShouldStop& shouldStop;
    bool hasStopped = false;
    int width = 0, height = 0;
    bool hasAlpha = false;
    std::unique_ptr<QV_PictureRows> rows;
    std::vector<juce::PixelARGB> pixels; // one row, or the whole picture while an interlaced one comes
};

// Every piece of the file the library reads, its chunks' headers and whatever it skips among
// them, comes through here, so a stop is honoured in every phase: a piece is at most the
// library's buffer of compressed rows, and the rows are asked between too.
void readFromMemory (png_structp png, png_bytep out, png_size_t length)
{
    auto& decoding = *static_cast<Decoding*> (png_get_io_ptr (png));
    auto& reader = decoding.reader;

    if (decoding.stopped())
        png_error (png, "stopped");

    if (length > reader.size - reader.position)
        png_error (png, "the file ends early");

    std::memcpy (out, reader.data + reader.position, length);
    reader.position += length;
}

// The program shows the pixels alone: text (compressed or not), colour profiles and every other
// ancillary chunk but the transparency are skipped as they are read, never inflated or kept, so
// a small file of many compressed chunks costs no more than reading its bytes.
void keepOnlyWhatIsShown (png_structp png)
{
    png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max (png, maxKeptChunks);
    png_set_chunk_malloc_max (png, maxChunkBytes);
}

// The conversions JUCE's own PNG loader asks of the library, so the pixels are the same:
// eight bits a channel, palette and grey made RGB, transparency and an opaque alpha added.
void askForRgba (Decoding& decoding, int bitDepth, int colourType)
{
    if (bitDepth == 16)
        png_set_strip_16 (decoding.png);

    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (decoding.png);

    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (decoding.png);

    png_bytep transparentAlphas = nullptr;
    png_color_16p transparentColour = nullptr;
    int numTransparent = 0;
    png_get_tRNS (decoding.png, decoding.info, &transparentAlphas, &numTransparent, &transparentColour);

    if (png_get_valid (decoding.png, decoding.info, PNG_INFO_tRNS))
        png_set_expand (decoding.png);

    png_set_add_alpha (decoding.png, 0xff, PNG_FILLER_AFTER);

    if (rowsInPixelOrder)
        png_set_bgr (decoding.png);

    decoding.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTransparent != 0;
}

bool readRowByRow (Decoding& decoding)
{
    for (int y = 0; y < decoding.height; ++y)
    {
        if (decoding.stopped())
            return false;

        png_read_row (decoding.png, reinterpret_cast<png_bytep> (decoding.pixels.data()), nullptr);
        decoding.addRow (decoding.pixels.data());
    }

    return true;
}

// Each pass fills in some of the pixels of some rows, so the rows are whole only at the end.
bool readInterlaced (Decoding& decoding, int passes)
{
    const auto width = (size_t) decoding.width;

    for (int pass = 0; pass < passes; ++pass)
    {
        for (int y = 0; y < decoding.height; ++y)
        {
            if (decoding.stopped())
                return false;

            png_read_row (decoding.png, reinterpret_cast<png_bytep> (decoding.pixels.data() + (size_t) y * width),
                          nullptr);
        }
    }

    for (int y = 0; y < decoding.height; ++y)
    {
        if (decoding.stopped())
            return false;

        decoding.addRow (decoding.pixels.data() + (size_t) y * width);
    }

    return true;
}

bool readRows (Decoding& decoding)
{
    if (setjmp (png_jmpbuf (decoding.png)) != 0)
        return false;

    png_set_read_fn (decoding.png, &decoding, readFromMemory);
    png_set_user_limits (decoding.png, (png_uint_32) QV_PictureLimits::maxSide,
                         (png_uint_32) QV_PictureLimits::maxSide);
    keepOnlyWhatIsShown (decoding.png);
    png_read_info (decoding.png, decoding.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR (decoding.png, decoding.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

    const auto interlaced = interlace != PNG_INTERLACE_NONE;
    const auto bitsPerPixel = bitDepth * png_get_channels (decoding.png, decoding.info);

    if (! QV_PictureRows::mayDecode (width, height, decoding.maxSide, interlaced) ||
        QV_PictureLimits::pngWork (width, height, bitsPerPixel, interlaced) > QV_PictureLimits::maxPngWork)
        return false;

    decoding.width = (int) width;
    decoding.height = (int) height;
    askForRgba (decoding, bitDepth, colourType);
    const auto passes = interlaced ? png_set_interlace_handling (decoding.png) : 1;
    png_read_update_info (decoding.png, decoding.info);

    if (png_get_rowbytes (decoding.png, decoding.info) != (size_t) width * 4)
        return false;

    decoding.rows =
        std::make_unique<QV_PictureRows> (decoding.width, decoding.height, decoding.maxSide, decoding.hasAlpha);
    decoding.pixels.resize ((size_t) width * (interlaced ? height : 1));

    if (! (interlaced ? readInterlaced (decoding, passes) : readRowByRow (decoding)))
        return false;

    png_read_end (decoding.png, decoding.info);
    return true;
}
} // namespace
#endif

std::optional<juce::Image> QV_PngRowDecoder::decode (const void* data, size_t size, int maxSide,
                                                     const QV_PictureLimits::ShouldStop& shouldStop)
{
#if QV_PNG_ROWS_FROM_SYSTEM_LIBRARY
    constexpr size_t signatureBytes = 8;
    const auto* bytes = static_cast<const png_byte*> (data);

    if (size < signatureBytes || png_sig_cmp (bytes, 0, signatureBytes) != 0)
        return std::nullopt;

    Decoding decoding ({ bytes, size, 0 }, maxSide, shouldStop);
    decoding.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, stopDecoding, ignoreWarning);

    if (decoding.png == nullptr || (decoding.info = png_create_info_struct (decoding.png)) == nullptr)
        return juce::Image();

    if (readRows (decoding))
        return decoding.rows->getResult();

    return juce::Image();
#else
    juce::ignoreUnused (data, size, maxSide, shouldStop);
    return std::nullopt;
#endif
}
