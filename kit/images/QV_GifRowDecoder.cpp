#include "kit/images/QV_GifRowDecoder.h"
#include "kit/images/QV_PictureRows.h"

#include <gif_lib.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
/** The file, and the stop, which is asked before every piece the library reads: a header, an
    extension's sub-block, a block of a row's codes (255 bytes at most each). */
struct MemoryReader
{
    const GifByteType* data = nullptr;
    size_t size = 0, position = 0;
    const QV_PictureLimits::ShouldStop& shouldStop;
    bool hasStopped = false;

    // Asked until it says to stop, never again afterwards.
    bool stopped()
    {
        hasStopped = hasStopped || (shouldStop != nullptr && shouldStop());
        return hasStopped;
    }
};

// A stopped decoding reads nothing more, which the library takes for a file cut short.
int readFromMemory (GifFileType* gif, GifByteType* out, int length)
{
    auto& reader = *static_cast<MemoryReader*> (gif->UserData);

    if (reader.stopped())
        return 0;

    const auto count = juce::jmin ((size_t) juce::jmax (0, length), reader.size - reader.position);
    std::memcpy (out, reader.data + reader.position, count);
    reader.position += count;
    return (int) count;
}

struct GifCloser
{
    void operator() (GifFileType* gif) const { DGifCloseFile (gif, nullptr); }
};

using GifFile = std::unique_ptr<GifFileType, GifCloser>;

/** The picture being decoded: its palette made into premultiplied pixels, as JUCE's loader does. */
struct Decoding
{
    GifFileType& gif;
    MemoryReader& reader;
    const int maxSide;
    int transparent = -1;
    std::array<juce::PixelARGB, 256> palette {};
    int numColours = 0;

    bool stopped() { return reader.stopped(); }

    bool takePalette()
    {
        const auto* map = gif.Image.ColorMap != nullptr ? gif.Image.ColorMap : gif.SColorMap;

        if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0 || map->ColorCount > 256)
            return false;

        numColours = map->ColorCount;

        for (int i = 0; i < numColours; ++i)
        {
            const auto& colour = map->Colors[i];
            palette[(size_t) i].setARGB (0xff, colour.Red, colour.Green, colour.Blue);
        }

        if (transparent >= 0 && transparent < numColours)
            palette[(size_t) transparent].setARGB (0, 0, 0, 0);

        return true;
    }

    // False for a colour beyond the palette: the file is damaged.
    bool convert (const std::vector<GifPixelType>& indices, size_t offset, juce::PixelARGB* out) const
    {
        for (int x = 0; x < gif.Image.Width; ++x)
        {
            const auto index = indices[offset + (size_t) x];

            if (index >= numColours)
                return false;

            out[x] = palette[index];
        }

        return true;
    }
};

// The transparent colour of the picture that follows, from its graphic control extension; the
// other extensions are read and dropped, none kept. Their sub-blocks are not counted: each is read
// for its bytes (at least its length byte), so their work grows with the file's bytes alone.
// False for a damaged file.
bool readExtension (GifFileType& gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;

    if (DGifGetExtension (&gif, &code, &block) != GIF_OK)
        return false;

    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
        transparent = block[4];

    while (block != nullptr)
        if (DGifGetExtensionNext (&gif, &block) != GIF_OK)
            return false;

    return true;
}

std::optional<juce::Image> readPicture (Decoding& decoding)
{
    auto& gif = decoding.gif;
    const auto width = gif.Image.Width, height = gif.Image.Height;
    const auto interlaced = gif.Image.Interlace;

    if (! QV_PictureRows::mayDecode (width, height, decoding.maxSide, interlaced) || ! decoding.takePalette())
        return juce::Image();

    QV_PictureRows rows (width, height, decoding.maxSide, decoding.transparent >= 0);
    std::vector<GifPixelType> indices ((size_t) width * (size_t) (interlaced ? height : 1));

    // An interlaced picture comes in four passes over its rows: every eighth from the first,
    // every eighth from the fifth, every fourth from the third, every second from the second.
    constexpr int starts[] { 0, 4, 2, 1 }, steps[] { 8, 8, 4, 2 };

    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
    {
        for (int y = interlaced ? starts[pass] : 0; y < height; y += interlaced ? steps[pass] : 1)
        {
            if (decoding.stopped())
                return juce::Image();

            const auto offset = interlaced ? (size_t) y * (size_t) width : 0;

            if (DGifGetLine (&gif, indices.data() + offset, width) != GIF_OK)
                return juce::Image();

            if (interlaced)
                continue;

            if (! decoding.convert (indices, 0, rows.getRowToFill()))
                return juce::Image();

            rows.addRow (rows.getRowToFill());
        }
    }

    for (int y = 0; interlaced && y < height; ++y)
    {
        if (decoding.stopped() || ! decoding.convert (indices, (size_t) y * (size_t) width, rows.getRowToFill()))
            return juce::Image();

        rows.addRow (rows.getRowToFill());
    }

    return rows.getResult();
}
} // namespace

std::optional<juce::Image> QV_GifRowDecoder::decode (const void* data, size_t size, int maxSide,
                                                     const QV_PictureLimits::ShouldStop& shouldStop)
{
    const auto* bytes = static_cast<const GifByteType*> (data);

    // What JUCE's format finder takes for a GIF.
    if (size < 4 || std::memcmp (bytes, "GIF", 3) != 0)
        return std::nullopt;

    MemoryReader reader { bytes, size, 0, shouldStop };
    int error = 0;
    const GifFile gif (DGifOpen (&reader, readFromMemory, &error));

    if (gif == nullptr)
        return juce::Image();

    int transparent = -1, extensionsLeft = QV_PictureLimits::maxGifExtensions;

    for (;;)
    {
        GifRecordType record = UNDEFINED_RECORD_TYPE;

        if (DGifGetRecordType (gif.get(), &record) != GIF_OK)
            return juce::Image();

        if (record == EXTENSION_RECORD_TYPE)
        {
            if (--extensionsLeft < 0 || ! readExtension (*gif, transparent))
                return juce::Image();

            continue;
        }

        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc (gif.get()) != GIF_OK)
            return juce::Image();

        Decoding decoding { *gif, reader, maxSide, transparent };
        return readPicture (decoding);
    }
}
