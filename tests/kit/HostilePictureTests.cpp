/*
 * Feeds QV_ImageDecoder::decodeData with PNG, JPEG and GIF files that are damaged, truncated,
 * randomly mutated, or whose headers claim huge or zero sizes. It checks that none of them yields
 * a picture and that peak resident memory rises by less than a fixed bound. The helpers derive
 * each damaged file from a well-formed one built by PictureFiles. They do this by flipping a byte
 * at a chunk's data, dropping or emptying a chunk, truncating, or mutating the file at random and
 * optionally repairing the PNG checksums. The other tests check three more things: a very large
 * picture is reduced to a small size within the same memory bound, a stop callback ends decoding
 * with no picture, and fixed-seed fuzzing only ever produces pictures within the size asked for.
 * Every decoding runs through TestSupport::onOtherThread.
 */
#include "kit/images/QV_ImageDecoder.h"
#include "kit/images/QV_PictureLimits.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoImages.h"

#include <gtest/gtest.h>


using namespace PictureFiles;

namespace
{
// Far below what a picture held at its full size, or any size a hostile header claims, takes.
constexpr long mostMemoryForOneDecodingKb = 128 * 1024;

// Draws a gradient with a white ellipse over it, so a JPEG made from the image has varied content
// rather than one flat colour.
juce::Image photoLike (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::darkblue, (float) width,
                                             (float) height, false));
    g.fillAll();
    g.setColour (juce::Colours::white);
    g.fillEllipse (0.3f * (float) width, 0.3f * (float) height, 0.4f * (float) width, 0.4f * (float) height);
    return image;
}

std::string cut (const std::string& file, size_t keep)
{
    // Keeps the first keep bytes, or the whole file when keep exceeds its length.
    return file.substr (0, juce::jmin (keep, file.size()));
}

// The first byte of the data of a PNG's first chunk of that type.
size_t chunkData (const std::string& png, const char* type)
{
    // Finds the first occurrence of the four-letter chunk type; the chunk's data starts 4 bytes
    // after it. When the type is absent, this returns the file's size, which flipped clamps to the
    // last byte.
    const auto at = png.find (type);
    return at == std::string::npos ? png.size() : at + 4;
}

std::string flipped (std::string file, size_t at)
{
    // The offset is clamped to the last byte; XOR with 0x5a flips four of the byte's bits.
    file[juce::jmin (at, file.size() - 1)] ^= 0x5a;
    return file;
}

std::string withoutChunk (const std::string& png, const char* type)
{
    const auto at = png.find (type);
    // A PNG chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so the
    // length sits just before the type. For example, with the type at 37 and length 100, bytes 33
    // up to 145 (12 + 100 bytes) are dropped.
    const auto length = juce::ByteOrder::bigEndianInt (png.data() + at - 4);
    return png.substr (0, at - 4) + png.substr (at + 8 + length);
}

std::string emptyIdat()
{
    // Copies everything before the IDAT chunk's length field, then appends a zero-length IDAT and
    // an IEND. The chunk layout stays well-formed, but the file carries no pixel data.
    const auto png = handMadePng (16, 16, 2, 8);
    juce::MemoryOutputStream out;
    out.write (png.data(), png.find ("IDAT") - 4);
    appendChunk (out, "IDAT", {});
    appendChunk (out, "IEND", {});
    return toString (out);
}

} // namespace

//==============================================================================
TEST (HostilePictures, NoDamagedOrHostileFileGivesAPictureOrTakesMoreThanBoundedMemory)
{
    const auto product = DemoImages::makeProductPng ("products/VX-1001");
    const auto interlaced = handMadePng (300, 200, 6, 8, true);
    const auto sixteenBits = handMadePng (120, 90, 2, 16);
    const auto greyWithAlpha = handMadePng (120, 90, 4, 8);
    const auto jpeg = jpegOf (photoLike (320, 240));
    const auto gif = handMadeGif (120, 90, true);
    std::string garbage (2000, '\0');
    // The fixed seed makes the garbage bytes the same on every run.
    juce::Random random (40);

    for (auto& byte : garbage)
        byte = (char) random.nextInt (256);

    struct Case
    {
        std::string name, file;
    };

    std::vector<Case> cases {
        { "missing IDAT", withoutChunk (handMadePng (16, 16, 2, 8), "IDAT") },
        { "empty IDAT", emptyIdat() },
        { "wrong checksum", flipped (product, chunkData (product, "IDAT") + 100) },
        { "interlaced, wrong checksum", flipped (interlaced, chunkData (interlaced, "IDAT") + 50) },
        { "claims 1,000,000 x 1,000,000", pngClaiming (1000000, 1000000) },
        { "claims 65,535 x 65,535", pngClaiming (65535, 65535) },
        { "claims 1 x 100,000", pngClaiming (1, 100000) },
        { "claims 100,000 x 1", pngClaiming (100000, 1) },
        { "claims 2^31 x 2^31", pngClaiming (0x80000000u, 0x80000000u) },
        { "claims 0 x 0", pngClaiming (0, 0) },
        { "palette without its palette", handMadePng (32, 32, 3, 8, false, false) },
        { "interlaced palette without its palette", handMadePng (32, 32, 3, 8, true, false) },
        { "sixteen bits, wrong checksum", flipped (sixteenBits, chunkData (sixteenBits, "IDAT") + 20) },
        { "grey with alpha, wrong checksum", flipped (greyWithAlpha, chunkData (greyWithAlpha, "IDAT") + 20) },
        { "garbage after the signature", std::string ("\x89PNG\r\n\x1a\n", 8) + garbage },
        { "garbage after a JPEG's start", std::string ("\xff\xd8\xff", 3) + garbage },
        { "garbage after a GIF's signature", "GIF89a" + garbage },
        { "JPEG claiming 65,500 x 65,500", jpegClaiming (65500, 65500) },
        { "JPEG claiming 0 x 0", jpegClaiming (0, 0) },
        { "GIF claiming 65,535 x 65,535", gifClaiming (65535, 65535) },
        { "GIF claiming 0 x 16", gifClaiming (0, 16) },
        { "garbage", garbage },
    };

    // Each well-formed PNG is truncated at several points: 8 keeps only the signature; 20 stops
    // inside the 25-byte IHDR chunk; 33 ends just after it; 10 bytes into the IDAT data; a third
    // and a half of the file; size - 13 drops the 12-byte IEND and one byte before it; size - 1
    // drops the last CRC byte.
    for (const auto& [name, file] : { std::pair { "product picture", product },
                                      { "interlaced", interlaced },
                                      { "sixteen bits", sixteenBits },
                                      { "grey with alpha", greyWithAlpha } })
    {
        for (const auto keep : { (size_t) 8, (size_t) 20, (size_t) 33, chunkData (file, "IDAT") + 10, file.size() / 3,
                                 file.size() / 2, file.size() - 13, file.size() - 1 })
            cases.push_back (
                { juce::String (name).toStdString() + " cut short at " + std::to_string (keep), cut (file, keep) });
    }

    // 2 keeps only a JPEG's start-of-image marker, and size - 2 drops the last two bytes, where a
    // JPEG's end-of-image marker sits.
    for (const auto keep : { (size_t) 2, (size_t) 100, jpeg.size() / 2, jpeg.size() - 2 })
        cases.push_back ({ "JPEG cut short at " + std::to_string (keep), cut (jpeg, keep) });

    for (const auto keep : { (size_t) 10, (size_t) 100, gif.size() / 2, gif.size() - 2 })
        cases.push_back ({ "interlaced GIF cut short at " + std::to_string (keep), cut (gif, keep) });

    // Peak resident size is a maximum, so a single excessive decoding anywhere in the loop shows
    // in the comparison below.
    const auto peakBefore = TestSupport::peakResidentKb();

    for (const auto& c : cases)
    {
        // 152 asks for a picture reduced to at most 152 pixels on its longer side; 0 asks for the
        // full size, subject to the limit on pixels held whole that the other tests check.
        for (const auto maxSide : { 152, 0 })
        {
            SCOPED_TRACE (c.name + " at " + std::to_string (maxSide));
            EXPECT_FALSE (TestSupport::onOtherThread (
                              [&] { return QV_ImageDecoder::decodeData (c.file.data(), c.file.size(), maxSide); })
                              .isValid());
        }
    }

    EXPECT_TRUE (TestSupport::peakRoseLessThan (peakBefore, mostMemoryForOneDecodingKb));

    // The legitimate files the damaged ones were made from still decode.
    for (const auto& file : { product, interlaced, sixteenBits, greyWithAlpha, jpeg, gif })
        EXPECT_TRUE (
            TestSupport::onOtherThread ([&] { return QV_ImageDecoder::decodeData (file.data(), file.size(), 152); })
                .isValid());
}

TEST (HostilePictures, ALargePictureIsReducedRowByRowWithinBoundedMemory)
{
    // 128 MB at its full size; the limit for a picture held whole refuses it at its own size.
    const auto large = oneColourPng (8192, 4096);
    const auto peakBefore = TestSupport::peakResidentKb();
    const auto picture =
        TestSupport::onOtherThread ([&] { return QV_ImageDecoder::decodeData (large.data(), large.size(), 152); });

    ASSERT_TRUE (picture.isValid());
    // The 2:1 shape reduced to a longer side of 152 gives 152 x 76.
    EXPECT_EQ (picture.getWidth(), 152);
    EXPECT_EQ (picture.getHeight(), 76);
    EXPECT_EQ (picture.getPixelAt (70, 70), juce::Colour (0xff800000));
    EXPECT_TRUE (TestSupport::peakRoseLessThan (peakBefore, mostMemoryForOneDecodingKb));

    // Asked for full size, the decoder must refuse this file, and the refusal must also stay under
    // the memory bound.
    EXPECT_FALSE (
        TestSupport::onOtherThread ([&] { return QV_ImageDecoder::decodeData (large.data(), large.size(), 0); })
            .isValid());
    EXPECT_TRUE (TestSupport::peakRoseLessThan (peakBefore, mostMemoryForOneDecodingKb));
}

TEST (HostilePictures, ADecodingToldToStopEndsAtOnceWithNoPicture)
{
    struct Case
    {
        const char* name;
        std::string file;
    };

    const Case cases[] {
        { "PNG", handMadePng (200, 200, 6, 8) },
        { "interlaced PNG", handMadePng (200, 200, 6, 8, true) },
        { "JPEG", jpegOf (photoLike (200, 200)) },
        { "GIF", handMadeGif (200, 200) },
        { "interlaced GIF", handMadeGif (200, 200, true) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int asked = 0;
        // Returns true on its tenth call, so asked staying at 10 shows that the decoder stopped
        // asking once told to stop.
        const auto stopAtTheTenth = [&asked] { return ++asked >= 10; };

        EXPECT_FALSE (TestSupport::onOtherThread (
                          [&]
                          { return QV_ImageDecoder::decodeData (c.file.data(), c.file.size(), 64, stopAtTheTenth); })
                          .isValid());
        EXPECT_EQ (asked, 10) << "not asked again once it said to stop";

        int askedToGoOn = 0;
        // Never asks to stop, since a count that starts at zero and only grows is never below
        // zero.
        const auto goOn = [&askedToGoOn] { return ++askedToGoOn < 0; };
        EXPECT_TRUE (TestSupport::onOtherThread (
                         [&] { return QV_ImageDecoder::decodeData (c.file.data(), c.file.size(), 64, goOn); })
                         .isValid());
        // The files are 200 rows high, so at least 25 queries means the decoder asks at least once
        // every 8 rows.
        EXPECT_GE (askedToGoOn, 200 / 8) << "asked between the rows";
    }
}

//==============================================================================
namespace
{
// A PNG's chunks with their checksums made right again, so that a mutation reaches the
// decoding of the rows instead of stopping at the checksum.
void fixChecksums (std::string& png)
{
    // Starts after the 8-byte signature. Each chunk has 12 bytes of length, type and CRC around
    // its data, so the loop needs at least 12 bytes left.
    for (size_t at = 8; at + 12 <= png.size();)
    {
        const auto length = (size_t) juce::ByteOrder::bigEndianInt (png.data() + at);

        // Stops at the first chunk whose declared length runs past the end of the file, leaving
        // that chunk and the rest untouched. The subtraction cannot wrap, because the loop
        // condition keeps at + 12 within the size.
        if (length > png.size() - at - 12)
            return;

        // The CRC covers the type and the data, length + 4 bytes starting at the type.
        const auto crc = crc32Of (png.data() + at + 4, length + 4);

        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + (size_t) i] = (char) (crc >> (24 - 8 * i));

        at += 12 + length;
    }
}

std::string mutated (const std::string& seed, juce::Random& random)
{
    auto file = seed;
    // Between one and four changes per file.
    const auto changes = 1 + random.nextInt (4);

    for (int i = 0; i < changes && ! file.empty(); ++i)
    {
        // Picks the position of the change.
        const auto at = (size_t) random.nextInt ((int) file.size());

        // The change is chosen from five kinds: flipping one bit, writing a random byte, writing
        // 0xff or 0x00, truncating at the position, or inserting up to 15 copies of one random
        // byte.
        switch (random.nextInt (5))
        {
            case 0:
                file[at] ^= (char) (1 << random.nextInt (8));
                break;
            case 1:
                file[at] = (char) random.nextInt (256);
                break;
            case 2:
                file[at] = (char) (random.nextBool() ? 0xff : 0x00);
                break;
            case 3:
                file.resize (at);
                break;
            default:
                file.insert (at, (size_t) random.nextInt (16), (char) random.nextInt (256));
                break;
        }
    }

    // Half of the mutants that still carry "PNG" in bytes 1 to 3 get their checksums repaired, so
    // their damage reaches the row decoding.
    if (file.size() > 8 && file.compare (1, 3, "PNG") == 0 && random.nextBool())
        fixChecksums (file);

    return file;
}
} // namespace

TEST (HostilePictures, AThousandsOfMutatedFilesNeverCrashAndGiveOnlyPicturesWithinTheirSize)
{
    const std::string seeds[] {
        // The seeds vary colour type, bit depth and interlacing, and add a JPEG and two GIFs, so
        // the mutations reach each decoder's paths.
        handMadePng (24, 20, 6, 8),       handMadePng (21, 19, 2, 8, true),
        handMadePng (18, 22, 3, 8, true), handMadePng (20, 20, 0, 16),
        handMadePng (17, 23, 4, 8),       handMadePng (16, 16, 3, 8),
        jpegOf (photoLike (32, 24)),      handMadeGif (24, 20),
        handMadeGif (19, 21, true, true),
    };

    constexpr int mutationsPerSeed = 400;
    // A fixed seed makes the mutated files the same on every run.
    juce::Random random (20260401);
    int pictures = 0, nulls = 0;

    for (const auto& seed : seeds)
    {
        for (int i = 0; i < mutationsPerSeed; ++i)
        {
            const auto file = mutated (seed, random);
            // Even iterations ask for a picture reduced to 16 pixels; odd ones ask for the full
            // size.
            const auto maxSide = i % 2 == 0 ? 16 : 0;
            const auto picture = TestSupport::onOtherThread (
                [&] { return QV_ImageDecoder::decodeData (file.data(), file.size(), maxSide); });

            if (! picture.isValid())
            {
                ++nulls;
                continue;
            }

            ++pictures;

            // A reduced picture must fit the longer side asked for; a full-size one must not
            // exceed the limit on pixels held whole.
            if (maxSide > 0)
                EXPECT_LE (juce::jmax (picture.getWidth(), picture.getHeight()), maxSide);
            else
                EXPECT_LE ((juce::int64) picture.getWidth() * picture.getHeight(),
                           QV_PictureLimits::maxPixelsHeldWhole);
        }
    }

    // Both kinds came out: the mutations reached the rows, not only the checks before them.
    EXPECT_GT (pictures, 0);
    EXPECT_GT (nulls, 0);
}
