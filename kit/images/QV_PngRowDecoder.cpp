#include "kit/images/QV_PngRowDecoder.h"
#include "kit/images/QV_AreaReducer.h"

// JUCE decodes PNG with the system's library on Linux; elsewhere it has a copy of its own,
// whose header is not ours to include, and pictures take JUCE's way.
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
struct MemoryReader
{
    const png_byte* data = nullptr;
    size_t size = 0, position = 0;
};

void readFromMemory (png_structp png, png_bytep out, png_size_t length)
{
    auto& reader = *static_cast<MemoryReader*> (png_get_io_ptr (png));

    if (length > reader.size - reader.position)
        png_error (png, "the file ends early");

    std::memcpy (out, reader.data + reader.position, length);
    reader.position += length;
}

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
    explicit Decoding (MemoryReader source, int maxSideToUse)
        : reader (source),
          maxSide (maxSideToUse)
    {
    }

    ~Decoding() { png_destroy_read_struct (&png, &info, nullptr); }

    void start (int width, int height, juce::Point<int> size)
    {
        keptItsSize = size == juce::Point<int> (width, height);
        reducer = std::make_unique<QV_AreaReducer> (width, height, size.x, size.y, hasAlpha);
        bytes.resize ((size_t) width * 4);
        pixels.resize ((size_t) width);
    }

    juce::Image getResult() const
    {
        auto image = reducer->getResult();

        // What JUCE's loader notes on a picture it decodes; a reduced one is a new picture.
        if (keptItsSize)
            image.getProperties()->set ("originalImageHadAlpha", hasAlpha);

        return image;
    }

    // As JUCE's loader converts its rows: premultiplied when the file has transparency.
    void addRow()
    {
        const auto* rgba = bytes.data();

        for (auto& pixel : pixels)
        {
            pixel.setARGB (rgba[3], rgba[0], rgba[1], rgba[2]);

            if (hasAlpha)
                pixel.premultiply();

            rgba += 4;
        }

        reducer->addRow (pixels.data());
    }

    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryReader reader;
    const int maxSide;
    bool hasAlpha = false, keptItsSize = false, leftToJuce = false;
    std::unique_ptr<QV_AreaReducer> reducer;
    std::vector<png_byte> bytes;
    std::vector<juce::PixelARGB> pixels;
};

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
    decoding.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTransparent != 0;
}

bool readRows (Decoding& decoding)
{
    if (setjmp (png_jmpbuf (decoding.png)) != 0)
        return false;

    png_set_read_fn (decoding.png, &decoding.reader, readFromMemory);
    png_read_info (decoding.png, decoding.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR (decoding.png, decoding.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

    // Interlaced rows are complete only after the last pass: those take JUCE's way.
    decoding.leftToJuce = interlace != PNG_INTERLACE_NONE;

    if (decoding.leftToJuce)
        return false;

    askForRgba (decoding, bitDepth, colourType);
    png_read_update_info (decoding.png, decoding.info);
    decoding.leftToJuce = png_get_rowbytes (decoding.png, decoding.info) != (size_t) width * 4;

    if (decoding.leftToJuce)
        return false;

    decoding.start ((int) width, (int) height, QV_AreaReducer::sizeToFit ((int) width, (int) height, decoding.maxSide));

    for (png_uint_32 y = 0; y < height; ++y)
    {
        png_read_row (decoding.png, decoding.bytes.data(), nullptr);
        decoding.addRow();
    }

    png_read_end (decoding.png, decoding.info);
    return true;
}
} // namespace
#endif

std::optional<juce::Image> QV_PngRowDecoder::decode (const void* data, size_t size, int maxSide)
{
#if QV_PNG_ROWS_FROM_SYSTEM_LIBRARY
    constexpr size_t signatureBytes = 8;
    const auto* bytes = static_cast<const png_byte*> (data);

    if (size < signatureBytes || png_sig_cmp (bytes, 0, signatureBytes) != 0)
        return std::nullopt;

    Decoding decoding ({ bytes, size, 0 }, maxSide);
    decoding.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, stopDecoding, ignoreWarning);

    if (decoding.png == nullptr || (decoding.info = png_create_info_struct (decoding.png)) == nullptr)
        return std::nullopt;

    if (readRows (decoding))
        return decoding.getResult();

    if (decoding.leftToJuce)
        return std::nullopt;

    return juce::Image();
#else
    juce::ignoreUnused (data, size, maxSide);
    return std::nullopt;
#endif
}
