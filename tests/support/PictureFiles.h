#pragma once

#include "kit/images/QV_PictureLimits.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

/** Picture files written by hand, in the forms JUCE's own writers never make (grey, grey with
    alpha, palettes, sixteen bits a channel, interlaced PNG, GIF), for the decoders' tests. */
namespace PictureFiles
{
inline juce::uint32 crc32Of (const void* data, size_t size)
{
    juce::uint32 crc = 0xffffffff;
    const auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= bytes[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xedb88320u : 0u);
    }

    return ~crc;
}

inline void appendChunk (juce::MemoryOutputStream& png, const char* type, const juce::MemoryBlock& content)
{
    juce::MemoryBlock typed (type, 4);
    typed.append (content.getData(), content.getSize());
    png.writeIntBigEndian ((int) content.getSize());
    png.write (typed.getData(), typed.getSize());
    png.writeIntBigEndian ((int) crc32Of (typed.getData(), typed.getSize()));
}

inline juce::MemoryBlock compressed (const juce::MemoryOutputStream& rows)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream zlib (out);
        zlib.write (rows.getData(), rows.getDataSize());
    }
    return out.getMemoryBlock();
}

inline std::string toString (const juce::MemoryOutputStream& out)
{
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

/** Writes a GIF's image descriptor: the picture over the whole screen, with no colour table of
    its own. */
inline void writeImageDescriptor (juce::MemoryOutputStream& gif, int width, int height, bool interlaced)
{
    gif.writeByte (',');
    gif.writeShort (0);
    gif.writeShort (0);
    gif.writeShort ((short) width);
    gif.writeShort ((short) height);
    gif.writeByte ((char) (interlaced ? 0x40 : 0));
}

/** Writes the bytes as a GIF's data sub-blocks (255 bytes at most each), ended by an empty one. */
inline void writeSubBlocks (juce::MemoryOutputStream& gif, const juce::MemoryOutputStream& bytes)
{
    for (size_t at = 0; at < bytes.getDataSize(); at += 255)
    {
        const auto n = juce::jmin ((size_t) 255, bytes.getDataSize() - at);
        gif.writeByte ((char) n);
        gif.write (static_cast<const char*> (bytes.getData()) + at, n);
    }

    gif.writeByte (0);
}

inline void writeSignature (juce::MemoryOutputStream& png)
{
    const unsigned char signature[] { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    png.write (signature, sizeof (signature));
}

inline juce::MemoryBlock pngHeader (juce::uint32 width, juce::uint32 height, int bitDepth, int colourType,
                                    bool interlaced)
{
    juce::MemoryOutputStream header;
    header.writeIntBigEndian ((int) width);
    header.writeIntBigEndian ((int) height);

    for (const auto byte : { bitDepth, colourType, 0, 0, interlaced ? 1 : 0 })
        header.writeByte ((char) byte);

    return header.getMemoryBlock();
}

/** A PNG whose channels are gradients that differ by channel; alpha runs from clear to opaque;
    a palette picture has sixteen colours with transparent entries (colourType 3 without
    withPalette leaves its palette out). Interlaced pictures come in Adam7's seven passes. */
inline std::string handMadePng (int width, int height, int colourType, int bitDepth, bool interlaced = false,
                                bool withPalette = true)
{
    const auto samples = colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    juce::MemoryOutputStream rows;

    const auto writePixel = [&] (int x, int y)
    {
        for (int c = 0; c < samples; ++c)
        {
            const auto value = colourType == 3 ? (x / 8 + y / 8) % 16 : (x * 255 / width + y * c * 97 / height) % 256;
            rows.writeByte ((char) value);

            if (bitDepth == 16)
                rows.writeByte ((char) (255 - value));
        }
    };

    struct Pass
    {
        int x, y, xStep, yStep;
    };

    const auto passes = interlaced ? std::vector<Pass> { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                                                         { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } }
                                   : std::vector<Pass> { { 0, 0, 1, 1 } };

    for (const auto& pass : passes)
    {
        if (pass.x >= width || pass.y >= height)
            continue;

        for (int y = pass.y; y < height; y += pass.yStep)
        {
            rows.writeByte (0);

            for (int x = pass.x; x < width; x += pass.xStep)
                writePixel (x, y);
        }
    }

    juce::MemoryOutputStream png;
    writeSignature (png);
    appendChunk (png, "IHDR",
                 pngHeader ((juce::uint32) width, (juce::uint32) height, bitDepth, colourType, interlaced));

    if (colourType == 3 && withPalette)
    {
        juce::MemoryOutputStream palette, alphas;

        for (int i = 0; i < 16; ++i)
        {
            for (const auto channel : { i * 16, 255 - i * 16, (i * 53) % 256 })
                palette.writeByte ((char) channel);

            alphas.writeByte ((char) (i * 17));
        }

        appendChunk (png, "PLTE", palette.getMemoryBlock());
        appendChunk (png, "tRNS", alphas.getMemoryBlock());
    }

    appendChunk (png, "IDAT", compressed (rows));
    appendChunk (png, "IEND", {});
    return toString (png);
}

/** A PNG whose header claims the size given, with IDAT data for a single row at most. */
inline std::string pngClaiming (juce::uint32 width, juce::uint32 height)
{
    juce::MemoryOutputStream png, row;
    writeSignature (png);
    appendChunk (png, "IHDR", pngHeader (width, height, 8, 2, false));

    for (int i = 0; i < 2048; ++i)
        row.writeByte (0);

    appendChunk (png, "IDAT", compressed (row));
    appendChunk (png, "IEND", {});
    return toString (png);
}

/** A one-colour RGB PNG of any size in a small file: each row after the first is "the same as
    the row above" (filter Up), all zeros, which compresses fast. */
inline std::string oneColourPng (int width, int height, juce::Colour colour = juce::Colour (0xff800000))
{
    juce::MemoryOutputStream png, idat;
    writeSignature (png);
    appendChunk (png, "IHDR", pngHeader ((juce::uint32) width, (juce::uint32) height, 8, 2, false));
    {
        juce::GZIPCompressorOutputStream zlib (idat, 1);
        const auto rowBytes = (size_t) width * 3 + 1;
        juce::HeapBlock<char> row (rowBytes, true);

        for (int x = 0; x < width; ++x)
        {
            row[1 + x * 3] = (char) colour.getRed();
            row[2 + x * 3] = (char) colour.getGreen();
            row[3 + x * 3] = (char) colour.getBlue();
        }

        zlib.write (row.get(), rowBytes);
        std::fill (row.get(), row.get() + rowBytes, (char) 0);
        row[0] = 2;

        for (int y = 1; y < height; ++y)
            zlib.write (row.get(), rowBytes);
    }
    appendChunk (png, "IDAT", idat.getMemoryBlock());
    appendChunk (png, "IEND", {});
    return toString (png);
}

/** A PNG of any size and form whose rows are all zeros behind the filter given (4: Paeth, the
    costliest to undo), in a small file: the most work a file of that size can ask for, the most
    when its rows are compressed at level 9 (slower to write). An interlaced one holds the rows
    of Adam7's seven passes. */
inline std::string zeroPng (int width, int height, int colourType, int bitDepth, int filter, bool interlaced = false,
                            int compressionLevel = 1)
{
    const auto samples = colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    juce::MemoryOutputStream png, idat;
    writeSignature (png);
    appendChunk (png, "IHDR",
                 pngHeader ((juce::uint32) width, (juce::uint32) height, bitDepth, colourType, interlaced));

    if (colourType == 3)
        appendChunk (png, "PLTE", juce::MemoryBlock (3, true));

    {
        juce::GZIPCompressorOutputStream zlib (idat, compressionLevel);
        const auto rowBytesOf = [&] (int pixels)
        { return ((size_t) pixels * (size_t) samples * (size_t) bitDepth + 7) / 8 + 1; };
        juce::HeapBlock<char> row (rowBytesOf (width), true);
        row[0] = (char) filter;

        // Adam7's passes (where each starts and the steps it takes, across and down), or one.
        constexpr int adam7[7][4] { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                                    { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
        constexpr int whole[4] { 0, 0, 1, 1 };

        for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass)
        {
            const auto* form = interlaced ? adam7[pass] : whole;
            const auto pixels = (width - form[0] + form[2] - 1) / form[2];
            const auto rows = (height - form[1] + form[3] - 1) / form[3];

            for (int i = 0; pixels > 0 && i < rows; ++i)
                zlib.write (row.get(), rowBytesOf (pixels));
        }
    }

    appendChunk (png, "IDAT", idat.getMemoryBlock());
    appendChunk (png, "IEND", {});
    return toString (png);
}

/** The most rows a PNG of that width and form may have: the last within QV_PictureLimits's
    pixels (held whole when interlaced) and its work. */
inline int mostPngRows (int width, int bitsPerPixel, bool interlaced)
{
    const auto mostPixels = interlaced ? QV_PictureLimits::maxPixelsHeldWhole : QV_PictureLimits::maxPixels;
    const auto rows = std::min (mostPixels / width, QV_PictureLimits::maxPngWork /
                                                        QV_PictureLimits::pngWork (width, 1, bitsPerPixel, interlaced));
    return (int) rows;
}

/** The most scans of a grey progressive JPEG of that side (JpegFiles::manyScans), each over
    every block, within QV_PictureLimits's scans and their work. */
inline int mostJpegScans (int side, bool arithmetic)
{
    const auto blocks = (juce::int64) ((side + 7) / 8) * ((side + 7) / 8);
    const auto scans =
        QV_PictureLimits::maxJpegBlockWork / (blocks * QV_PictureLimits::jpegBlockWork (true, arithmetic));
    return (int) std::min ((juce::int64) QV_PictureLimits::maxJpegScans, scans);
}

/** The PNG with count copies of a chunk put in after its header (or before its end). */
inline std::string withChunks (const std::string& png, const char* type, const juce::MemoryBlock& content, int count,
                               bool beforeTheEnd = false)
{
    juce::MemoryOutputStream chunk;
    appendChunk (chunk, type, content);
    const auto at = beforeTheEnd ? png.size() - 12 : (size_t) 8 + 25;
    std::string chunks;
    chunks.reserve (chunk.getDataSize() * (size_t) count);

    for (int i = 0; i < count; ++i)
        chunks.append (static_cast<const char*> (chunk.getData()), chunk.getDataSize());

    return png.substr (0, at) + chunks + png.substr (at);
}

/** A zTXt or iTXt chunk's content (or iCCP's) whose text is that many zero bytes, compressed. */
inline juce::MemoryBlock compressedText (const char* type, size_t textBytes)
{
    juce::MemoryOutputStream content, zeros;
    content.write (juce::String (type) == "iCCP" ? "profile" : "Comment", 7);
    content.writeByte (0);

    if (juce::String (type) == "iTXt")
        for (const auto byte : { 1, 0, 0, 0 }) // compressed, no language, no translated keyword
            content.writeByte ((char) byte);
    else
        content.writeByte (0); // deflate

    {
        juce::GZIPCompressorOutputStream zlib (content, 9);
        const juce::HeapBlock<char> block (65536, true);

        for (size_t done = 0; done < textBytes; done += 65536)
            zlib.write (block.get(), juce::jmin ((size_t) 65536, textBytes - done));
    }

    return content.getMemoryBlock();
}

/** The colour index of handMadeGif's pixel: squares of eight, sixteen colours along the diagonals. */
inline int handMadeGifIndex (int x, int y)
{
    return (x / 8 + y / 8) % 16;
}

/** Colour i of handMadeGif's palette. */
inline juce::Colour handMadeGifColour (int i)
{
    return juce::Colour ((juce::uint8) (i * 16), (juce::uint8) (255 - i * 16), (juce::uint8) ((i * 53) % 256));
}

/** A GIF of sixteen colours in squares of eight, with colour 0 transparent when asked; its
    codes are written nine bits each, with a clear code often enough that they never grow. */
inline std::string handMadeGif (int width, int height, bool interlaced = false, bool transparent = false)
{
    juce::MemoryOutputStream gif;
    gif.write ("GIF89a", 6);
    gif.writeShort ((short) width);
    gif.writeShort ((short) height);
    gif.writeByte ((char) 0xf3); // a global palette of 16 colours
    gif.writeByte (0);
    gif.writeByte (0);

    for (int i = 0; i < 16; ++i)
    {
        const auto colour = handMadeGifColour (i);

        for (const auto channel : { colour.getRed(), colour.getGreen(), colour.getBlue() })
            gif.writeByte ((char) channel);
    }

    if (transparent)
        for (const auto byte : { 0x21, 0xf9, 4, 1, 0, 0, 0, 0 })
            gif.writeByte ((char) byte);

    writeImageDescriptor (gif, width, height, interlaced);

    // Codes of nine bits for a minimum code size of eight: 256 clears, 257 ends.
    juce::MemoryOutputStream codes;
    juce::uint32 bits = 0;
    int numBits = 0;
    const auto put = [&] (int code)
    {
        bits |= (juce::uint32) code << numBits;
        numBits += 9;

        while (numBits >= 8)
        {
            codes.writeByte ((char) (bits & 0xff));
            bits >>= 8;
            numBits -= 8;
        }
    };

    std::vector<int> order;

    if (interlaced)
    {
        for (const auto& [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
            for (int y = start; y < height; y += step)
                order.push_back (y);
    }
    else
    {
        for (int y = 0; y < height; ++y)
            order.push_back (y);
    }

    int sinceClear = 0;

    for (const auto y : order)
    {
        for (int x = 0; x < width; ++x)
        {
            if (sinceClear++ % 254 == 0)
                put (256);

            put (handMadeGifIndex (x, y));
        }
    }

    put (257);

    if (numBits > 0)
        codes.writeByte ((char) (bits & 0xff));

    gif.writeByte (8);

    writeSubBlocks (gif, codes);
    gif.writeByte (';');
    return toString (gif);
}

/** A small GIF whose picture claims the size given. */
inline std::string gifClaiming (int width, int height)
{
    auto gif = handMadeGif (16, 16);
    const auto descriptor = gif.find (',', 13 + 48);
    gif[descriptor + 5] = (char) (width & 0xff);
    gif[descriptor + 6] = (char) (width >> 8);
    gif[descriptor + 7] = (char) (height & 0xff);
    gif[descriptor + 8] = (char) (height >> 8);
    return gif;
}
/** The GIF with count extensions put in before its picture: comments of blockBytes bytes in
    blocksEach sub-blocks each. */
inline std::string withExtensions (const std::string& gif, int count, int blocksEach, int blockBytes)
{
    std::string extension { '\x21', '\xfe' };

    for (int i = 0; i < blocksEach; ++i)
    {
        extension += (char) blockBytes;
        extension.append ((size_t) blockBytes, 'x');
    }

    extension += '\0';
    const auto at = gif.find (',', 13 + 48);
    std::string extensions;
    extensions.reserve (extension.size() * (size_t) count);

    for (int i = 0; i < count; ++i)
        extensions += extension;

    return gif.substr (0, at) + extensions + gif.substr (at);
}

/** A one-colour GIF of any size in a small file, its codes made by a real LZW coder (codes grow
    to twelve bits; a clear code when the table is full), as the library reads them. */
inline std::string oneColourGif (int width, int height, bool interlaced = false)
{
    juce::MemoryOutputStream gif;
    gif.write ("GIF89a", 6);
    gif.writeShort ((short) width);
    gif.writeShort ((short) height);
    gif.writeByte ((char) 0xf3);
    gif.writeByte (0);
    gif.writeByte (0);

    for (int i = 0; i < 16; ++i)
        for (const auto channel : { 200, 40, i * 16 })
            gif.writeByte ((char) channel);

    writeImageDescriptor (gif, width, height, interlaced);
    gif.writeByte (8);

    // One colour: the codes after a clear stand for runs of 1, 2, 3... pixels (the first is the
    // colour's own code, then 258, 259...), each adding the next run to the table.
    juce::MemoryOutputStream codes;
    juce::uint32 bits = 0;
    int numBits = 0, codeBits = 9, nextCode = 258;
    const auto put = [&] (int code)
    {
        bits |= (juce::uint32) code << numBits;
        numBits += codeBits;

        while (numBits >= 8)
        {
            codes.writeByte ((char) (bits & 0xff));
            bits >>= 8;
            numBits -= 8;
        }
    };

    auto left = (juce::int64) width * height;
    int run = 1;
    put (256);

    while (left > 0)
    {
        const auto length = (int) juce::jmin ((juce::int64) run, left);
        put (length == 1 ? 1 : 256 + length);
        left -= length;

        if (nextCode < 4095)
        {
            ++nextCode;
            ++run;

            // One code later than a plain LZW coder would, as the library's own coder does.
            if (nextCode > (1 << codeBits) && codeBits < 12)
                ++codeBits;
        }
        else
        {
            put (256);
            codeBits = 9;
            nextCode = 258;
            run = 1;
        }
    }

    put (257);

    if (numBits > 0)
        codes.writeByte ((char) (bits & 0xff));

    writeSubBlocks (gif, codes);
    gif.writeByte (';');
    return toString (gif);
}

/** The picture of handMadeGif, pixel for pixel, as JUCE's GIF loader gives it. That loader is
    no reference for these files: it reads outside its code table on them (the sanitizer for
    undefined behaviour stops it there). */
inline juce::Image handMadeGifPicture (int width, int height, bool transparent = false)
{
    juce::Image picture (transparent ? juce::Image::ARGB : juce::Image::RGB, width, height, true);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto i = handMadeGifIndex (x, y);

            if (! (transparent && i == 0))
                picture.setPixelAt (x, y, handMadeGifColour (i));
        }
    }

    return picture;
}

/** The picture as a JPEG of JUCE's writer. */
inline std::string jpegOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    jpeg.writeImageToStream (image, out);
    return toString (out);
}

/** A small JPEG whose frame header claims the size given. */
inline std::string jpegClaiming (int width, int height)
{
    auto jpeg = jpegOf (juce::Image (juce::Image::RGB, 64, 48, true));
    const auto frame = jpeg.find ("\xff\xc0");
    jpeg[frame + 5] = (char) (height >> 8);
    jpeg[frame + 6] = (char) (height & 0xff);
    jpeg[frame + 7] = (char) (width >> 8);
    jpeg[frame + 8] = (char) (width & 0xff);
    return jpeg;
}

/** The JPEG whose frame header (of any coding) claims the size given. */
inline std::string jpegClaiming (int width, int height, std::string jpeg)
{
    for (size_t at = 2; at + 9 < jpeg.size();)
    {
        const auto marker = (unsigned char) jpeg[at + 1];
        const auto isFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

        if (isFrame)
        {
            jpeg[at + 5] = (char) (height >> 8);
            jpeg[at + 6] = (char) (height & 0xff);
            jpeg[at + 7] = (char) (width >> 8);
            jpeg[at + 8] = (char) (width & 0xff);
            break;
        }

        at += 2 + (size_t) ((unsigned char) jpeg[at + 2] << 8 | (unsigned char) jpeg[at + 3]);
    }

    return jpeg;
}

/** The PNG whose header claims the height given, its checksum made again. */
inline std::string pngClaimingHeight (std::string png, juce::uint32 height)
{
    constexpr size_t header = 8 + 8, heightAt = header + 4;

    for (int i = 0; i < 4; ++i)
        png[heightAt + (size_t) i] = (char) (height >> (24 - 8 * i));

    const auto crc = crc32Of (png.data() + header - 4, 4 + 13);

    for (int i = 0; i < 4; ++i)
        png[header + 13 + (size_t) i] = (char) (crc >> (24 - 8 * i));

    return png;
}

/** The JPEG with count comments of commentBytes bytes each put in after its start. */
inline std::string withComments (const std::string& jpeg, int count, int commentBytes)
{
    std::string comment { '\xff', '\xfe', (char) ((commentBytes + 2) >> 8), (char) ((commentBytes + 2) & 0xff) };
    comment.append ((size_t) commentBytes, 'x');
    std::string comments;
    comments.reserve (comment.size() * (size_t) count);

    for (int i = 0; i < count; ++i)
        comments += comment;

    return jpeg.substr (0, 2) + comments + jpeg.substr (2);
}
} // namespace PictureFiles
