// Pictures from outside bounded in work, not only in size: files of many chunks, extensions or
// markers cost no more than reading their bytes, the largest pictures allowed are stopped
// between any two pieces of work, and a large JPEG is decoded at the library's reduced scale.

#include "kit/images/QV_AreaReducer.h"
#include "kit/images/QV_ImageDecoder.h"
#include "kit/images/QV_PictureLimits.h"
#include "tests/support/JpegFiles.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace PictureFiles;

namespace
{
// Far below what inflating the text of the files below would take (0.8 GB and more).
constexpr long mostMemoryForOneDecodingKb = 128 * 1024;

// The most of a file the decoders read without asking whether to stop.
constexpr size_t mostBytesBetweenAsks = 64 * 1024;

/** A JPEG of flat bands of colour, written by the library from rows of the form's samples. */
std::string bandsJpeg (const JpegFiles::Form& form, const std::vector<std::vector<int>>& bands)
{
    const auto components = form.given == JCS_CMYK ? 4 : 3;
    const auto bandWidth = form.width / (int) bands.size();
    return JpegFiles::write (form,
                             [&] (int, JSAMPLE* row)
                             {
                                 for (int x = 0; x < form.width; ++x)
                                     for (int c = 0; c < components; ++c)
                                         *row++ = (JSAMPLE) bands[(size_t) (x / bandWidth)][(size_t) c];
                             });
}

JpegFiles::Form jpegForm (int width, int height)
{
    JpegFiles::Form form;
    form.width = width;
    form.height = height;
    return form;
}

/** A photo-like JPEG: a gradient with a disc. */
std::string gradientJpeg (int width, int height, bool progressive)
{
    auto form = jpegForm (width, height);
    form.progressive = progressive;
    return JpegFiles::write (form,
                             [=] (int y, JSAMPLE* row)
                             {
                                 for (int x = 0; x < width; ++x, row += 3)
                                 {
                                     const auto dx = x - width / 2, dy = y - height / 2;
                                     const auto inDisc = (juce::int64) dx * dx + (juce::int64) dy * dy <
                                                         (juce::int64) width * width / 16;
                                     row[0] = (JSAMPLE) (inDisc ? 240 : x * 255 / width);
                                     row[1] = (JSAMPLE) (inDisc ? 240 : 80);
                                     row[2] = (JSAMPLE) (inDisc ? 240 : y * 255 / height);
                                 }
                             });
}

/** Decodes as the program does, on a thread that is not the message thread. */
template <typename... Arguments>
juce::Image decodeOffTheMessageThread (Arguments&&... arguments)
{
    return TestSupport::onOtherThread ([&] { return QV_ImageDecoder::decodeData (arguments...); });
}

/** How many times a decoding asks whether to stop when it never has to. */
int asksOfAWholeDecoding (const std::string& file, int maxSide, bool& gavePicture)
{
    int asks = 0;
    gavePicture =
        decodeOffTheMessageThread (file.data(), file.size(), maxSide, [&asks] { return ++asks < 0; }).isValid();
    return asks;
}
} // namespace

//==============================================================================
TEST (PicturesBoundedInWork, FilesOfManyChunksExtensionsOrMarkersCostNoMoreThanTheirBytes)
{
    const auto product = DemoImages::makeProductPng ("products/VX-1001");
    const auto gif = handMadeGif (40, 30);
    const auto jpeg = gradientJpeg (64, 48, false);

    struct Case
    {
        const char* name;
        std::string file;
        bool givesPicture;
    };

    // Inflated and kept, the text of the first two would take 0.8 GB and seconds; the profile
    // 64 MB. What the program never shows is skipped as it is read.
    const Case cases[] {
        { "800 zTXt chunks of 1 MB of text", withChunks (product, "zTXt", compressedText ("zTXt", 1 << 20), 800),
          true },
        { "800 iTXt chunks of 1 MB of text, after the rows",
          withChunks (product, "iTXt", compressedText ("iTXt", 1 << 20), 800, true), true },
        { "an iCCP profile of 64 MB", withChunks (product, "iCCP", compressedText ("iCCP", 64 << 20), 1), true },
        { "a text chunk of 9 MB", withChunks (product, "tEXt", juce::MemoryBlock (9 << 20, true), 1), true },
        { "100,000 unknown chunks", withChunks (product, "vxQq", juce::MemoryBlock (4, true), 100000), true },
        { "a GIF of 100 comments", withExtensions (gif, 100, 4, 255), true },
        { "a GIF of 16,000 comments", withExtensions (gif, 16000, 1, 1), true },
        { "a GIF of 100,000 comments", withExtensions (gif, 100000, 1, 1), false },
        { "a GIF of a comment in 100,000 sub-blocks", withExtensions (gif, 1, 100000, 1), true },
        { "a JPEG of 100 comments", withComments (jpeg, 100, 1000), true },
        { "a JPEG of 100,000 comments", withComments (jpeg, 100000, 0), false },
    };

    const auto peakBefore = TestSupport::peakResidentKb();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool gavePicture = false;
        const auto asks = asksOfAWholeDecoding (c.file, 152, gavePicture);
        EXPECT_EQ (gavePicture, c.givesPicture);

        // The stop is asked at least once in every piece of the file read.
        if (c.givesPicture)
        {
            EXPECT_GE ((size_t) asks, c.file.size() / mostBytesBetweenAsks);
        }

        // And honoured at every one of those asks: nothing is asked after it, no picture comes.
        for (const auto stopAt : { 1, asks / 3, asks / 2, asks - 1, asks })
        {
            if (stopAt < 1)
                continue;

            int asked = 0;
            const auto picture = decodeOffTheMessageThread (c.file.data(), c.file.size(), 152,
                                                            [&asked, stopAt] { return ++asked >= stopAt; });
            EXPECT_FALSE (picture.isValid()) << stopAt << " of " << asks;
            EXPECT_EQ (asked, stopAt);
        }
    }

    EXPECT_TRUE (TestSupport::peakRoseLessThan (peakBefore, mostMemoryForOneDecodingKb));
}

TEST (PicturesBoundedInWork, PicturesPastTheLimitsOfTheirFormAreRefusedAtTheirHeader)
{
    const auto high = (juce::uint32) (QV_PictureLimits::maxPixels / 8192);
    const auto jpegSide = (int) std::sqrt ((double) QV_PictureLimits::maxJpegPixels);
    const auto wholeHigh = (int) (QV_PictureLimits::maxPixelsHeldWhole / 4096);

    struct Case
    {
        const char* name;
        std::string file;
        int maxSide;
    };

    const Case cases[] {
        { "a PNG one row over the most pixels", pngClaiming (8192, high + 1), 152 },
        { "a PNG at the longest side, over the most pixels",
          pngClaiming ((juce::uint32) QV_PictureLimits::maxSide,
                       (juce::uint32) (QV_PictureLimits::maxPixels / QV_PictureLimits::maxSide + 1)),
          152 },
        { "an interlaced PNG one row over the pixels held whole", handMadePng (4096, wholeHigh + 1, 0, 8, true), 152 },
        { "a GIF one row over the most pixels", gifClaiming (8192, (int) high + 1), 152 },
        { "a JPEG one row over the most pixels", jpegClaiming (jpegSide, jpegSide + 1), 152 },
        { "a JPEG over the pixels held whole at its own size", jpegClaiming (4096, wholeHigh + 1), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int asks = 0;
        EXPECT_FALSE (
            decodeOffTheMessageThread (c.file.data(), c.file.size(), c.maxSide, [&asks] { return ++asks < 0; })
                .isValid());
        EXPECT_LT (asks, 100) << "refused before its rows, which would ask thousands of times";
    }
}

// The largest pictures the decoders take, in small files, each stopped from another thread
// once its rows are under way, as a refresh or quitting stops it.
TEST (PicturesBoundedInWork, TheLargestPicturesAllowedStopSoonAfterTheyAreAskedTo)
{
    const auto high = (int) (QV_PictureLimits::maxPixels / 8192);
    const auto wholeHigh = (int) (QV_PictureLimits::maxPixelsHeldWhole / 4096);

    struct Case
    {
        const char* name;
        std::string file;
        int maxSide, asksBeforeTheStop;
    };

    const Case cases[] {
        { "PNG", oneColourPng (8192, high), 152, high / 4 },
        { "PNG, sixteen bits with alpha, Paeth", zeroPng (8192, mostPngRows (8192, 64, false), 6, 16, 4), 152,
          mostPngRows (8192, 64, false) / 4 },
        { "GIF", oneColourGif (8192, high), 152, high / 4 },
        { "interlaced GIF", oneColourGif (4096, wholeHigh, true), 152, wholeHigh / 8 },
        { "progressive JPEG", gradientJpeg (6000, 6000, true), 152, 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<int> asks { 0 }, asksAfterTheStop { 0 };
        std::atomic<bool> stop { false }, ended { false }, gavePicture { true };

        std::thread decoding (
            [&]
            {
                gavePicture = QV_ImageDecoder::decodeData (c.file.data(), c.file.size(), c.maxSide,
                                                           [&]
                                                           {
                                                               const auto stopping = stop.load();
                                                               asksAfterTheStop += stopping ? 1 : 0;
                                                               ++asks;
                                                               return stopping;
                                                           })
                                  .isValid();
                ended = true;
            });

        // Its rows are under way: a refused picture would have ended after a few asks.
        const auto underWay = TestSupport::waitUntil ([&] { return asks >= c.asksBeforeTheStop || ended; }, 30000);
        EXPECT_TRUE (underWay);
        EXPECT_FALSE (ended) << "ended after " << asks << " asks";
        stop = true;
        EXPECT_TRUE (TestSupport::waitUntil ([&] { return ended.load(); }, 1000));
        decoding.join();

        EXPECT_FALSE (gavePicture);
        EXPECT_EQ (asksAfterTheStop, 1);
    }
}

//==============================================================================
namespace
{
/** What a decoding gave, and how many times it asked whether to stop. */
struct Decoded
{
    bool picture = false;
    int asks = 0;
};

/** Decodes the file to a card's size, stopped at the stop's ask number `stopAt` (never when 0). */
Decoded decodeStoppedAt (const std::string& file, int stopAt)
{
    Decoded decoded;
    decoded.picture = decodeOffTheMessageThread (file.data(), file.size(), 152,
                                                 [&decoded, stopAt] { return ++decoded.asks == stopAt; })
                          .isValid();
    return decoded;
}

/** A grey progressive JPEG of that side with the most scans its work allows, and `scansPast` more. */
std::string mostScansJpeg (int side, bool arithmetic, int scansPast = 0)
{
    return JpegFiles::manyScans (side, mostJpegScans (side, arithmetic) + scansPast, arithmetic, true, 8);
}
} // namespace

// The work of a picture's rows or scans is counted from its headers, whatever its pixels cost:
// the costliest file of each kind the limits allow is decoded, and one just past them is
// refused before that work, at its header or at the first scan past the bound.
TEST (PicturesBoundedInWork, TheCostliestPictureOfEachKindIsTakenWithinItsBoundOfWorkAndRefusedPastIt)
{
    struct Case
    {
        const char* name;
        std::string within, past;

        // A picture whose rows take seconds in a Debug build is stopped once this many asks show
        // its rows under way; 0: decoded whole.
        int stopAt;
    };

    const auto png = [] (int width, int colourType, int bitDepth, bool interlaced)
    {
        const auto channels = colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
        const auto rows = mostPngRows (width, bitDepth * channels, interlaced);
        const auto within = zeroPng (width, rows, colourType, bitDepth, 4, interlaced);
        return std::make_pair (within, pngClaimingHeight (within, (juce::uint32) rows + 1));
    };

    // Its bound is its work, not its pixels: these have fewer pixels than an eight-bit RGB one.
    ASSERT_LT (mostPngRows (8192, 64, false), mostPngRows (8192, 24, false));
    ASSERT_LT (mostPngRows (4096, 24, true), mostPngRows (4096, 24, false));
    ASSERT_LT (mostJpegScans (2048, true), mostJpegScans (2048, false));
    ASSERT_EQ (mostJpegScans (1000, false), QV_PictureLimits::maxJpegScans);

    constexpr int rowsUnderWay = 64;
    const auto gif = handMadeGif (16, 16);
    const auto flatJpeg = JpegFiles::flat (16384, 16384, false), flatArithmetic = JpegFiles::flat (16384, 16384, true);
    const auto wholeSide = (int) std::sqrt ((double) QV_PictureLimits::maxPixelsHeldWhole);

    std::vector<Case> cases;
    const auto addPng = [&] (const char* name, int width, int colourType, int bitDepth, bool interlaced)
    {
        auto [within, past] = png (width, colourType, bitDepth, interlaced);
        cases.push_back ({ name, std::move (within), std::move (past), rowsUnderWay });
    };

    addPng ("PNG, eight-bit grey, Paeth", 8192, 0, 8, false);
    addPng ("PNG, eight-bit RGB, Paeth", 8192, 2, 8, false);
    addPng ("PNG, eight-bit RGBA, Paeth", 8192, 6, 8, false);
    addPng ("PNG, sixteen-bit RGB, Paeth", 8192, 2, 16, false);
    addPng ("PNG, sixteen-bit RGBA, Paeth", 8192, 6, 16, false);
    addPng ("PNG, interlaced, eight-bit RGB, Paeth", 4096, 2, 8, true);
    addPng ("PNG, interlaced, sixteen-bit RGBA, Paeth", 4096, 6, 16, true);
    cases.push_back ({ "baseline JPEG, the most pixels", flatJpeg, jpegClaiming (16384, 16385, flatJpeg), 0 });
    cases.push_back (
        { "arithmetic-coded JPEG, the most pixels", flatArithmetic, jpegClaiming (16384, 16385, flatArithmetic), 0 });
    cases.push_back ({ "progressive JPEG, the most scans its blocks allow", mostScansJpeg (2048, false),
                       mostScansJpeg (2048, false, 8), 0 });
    cases.push_back ({ "arithmetic-coded progressive JPEG, the most scans its blocks allow", mostScansJpeg (2048, true),
                       mostScansJpeg (2048, true, 8), 0 });
    cases.push_back (
        { "progressive JPEG, the most scans", mostScansJpeg (1000, false), mostScansJpeg (1000, false, 5), 0 });
    cases.push_back ({ "interlaced GIF, the most pixels held whole", oneColourGif (wholeSide, wholeSide, true),
                       oneColourGif (wholeSide, wholeSide + 1, true), rowsUnderWay });
    cases.push_back ({ "GIF, the most extensions", withExtensions (gif, QV_PictureLimits::maxGifExtensions, 1, 1),
                       withExtensions (gif, QV_PictureLimits::maxGifExtensions + 1, 1, 1), 0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto within = decodeStoppedAt (c.within, c.stopAt);

        if (c.stopAt == 0)
        {
            EXPECT_TRUE (within.picture);
        }
        else
        {
            EXPECT_EQ (within.asks, c.stopAt) << "refused before its rows";
        }

        // Refused, and before the work its decoding within the bound took: read to its end, a
        // past JPEG would ask at more rows of blocks in its scans past the bound (8 of 256 rows,
        // 5 of 125) than the one within asks at the rows it gives (256, 250); a past GIF would
        // read one more extension, and its picture.
        const auto past = decodeStoppedAt (c.past, 0);
        EXPECT_FALSE (past.picture);
        EXPECT_LT (past.asks, within.asks);
    }
}

//==============================================================================
TEST (PicturesBoundedInWork, ALargeJpegIsDecodedAtTheSmallestScaleNotBelowItsSize)
{
    struct Case
    {
        const char* name;
        int width, height;
        bool progressive;
        int maxSide, mostRows;
    };

    // At 1/8 of 6,000 x 6,000 a progressive JPEG fits the pixels held whole; at its full size
    // it does not. Its passes over the file ask too, so its rows are not counted.
    const Case cases[] {
        { "1600 x 1200 to 152, at 1/8", 1600, 1200, false, 152, 150 },
        { "1600 x 1200 to 400, at 2/8", 1600, 1200, false, 400, 300 },
        { "300 x 300 to 152, at 5/8 ", 300, 300, false, 152, 188 },
        { "progressive 6000 x 6000 to 152, at 1/8", 6000, 6000, true, 152, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto jpeg = gradientJpeg (c.width, c.height, c.progressive);
        bool gavePicture = false;
        const auto asks = asksOfAWholeDecoding (jpeg, c.maxSide, gavePicture);
        ASSERT_TRUE (gavePicture);

        // Twice for each row the library gives (before it, and by the library's progress), and
        // for each piece of the file: at full size, it would give every row of the file.
        if (c.mostRows > 0)
        {
            EXPECT_LE (asks, 2 * c.mostRows + (int) (jpeg.size() / mostBytesBetweenAsks) + 20);
        }

        const auto picture = decodeOffTheMessageThread (jpeg.data(), jpeg.size(), c.maxSide);
        const auto size = QV_AreaReducer::sizeToFit (c.width, c.height, c.maxSide);
        EXPECT_EQ (picture.getWidth(), size.x);
        EXPECT_EQ (picture.getHeight(), size.y);

        // The disc and the gradient where they are, in the colours of the file.
        const auto centre = picture.getPixelAt (size.x / 2, size.y / 2);
        EXPECT_NEAR (centre.getRed(), 240, 6);
        EXPECT_NEAR (centre.getBlue(), 240, 6);
        const auto corner = picture.getPixelAt (size.x - 2, size.y - 2);
        EXPECT_NEAR (corner.getRed(), 255, 8);
        EXPECT_NEAR (corner.getGreen(), 80, 8);
        EXPECT_NEAR (corner.getBlue(), 255, 8);
    }

    const auto large = gradientJpeg (6000, 6000, true);
    EXPECT_FALSE (decodeOffTheMessageThread (large.data(), large.size(), 0).isValid()) << "held whole at its own size";
}

//==============================================================================
namespace
{
/** The colour an image viewer shows for a CMYK pixel as the file stores it: inverted (0 for
    full ink) when an Adobe marker says it comes from Adobe's programs, plainly otherwise. */
juce::Colour viewersColour (const std::vector<int>& cmyk, bool inverted)
{
    const auto channel = [&] (int ink)
    {
        const auto k = cmyk[3];
        return (juce::uint8) std::lround (inverted ? ink * k / 255.0 : (255 - ink) * (255 - k) / 255.0);
    };

    return juce::Colour (channel (cmyk[0]), channel (cmyk[1]), channel (cmyk[2]));
}
} // namespace

TEST (PicturesBoundedInWork, CmykAndYcckJpegsShowTheColoursImageViewersShow)
{
    // Samples as the file stores them (cyan, magenta, yellow, black), for six bands.
    const std::vector<std::vector<int>> bands { { 255, 0, 0, 255 }, { 0, 255, 0, 255 },    { 0, 0, 255, 255 },
                                                { 0, 0, 0, 0 },     { 200, 120, 60, 180 }, { 255, 255, 255, 255 } };

    struct Case
    {
        const char* name;
        J_COLOR_SPACE stored;
        bool adobeMarker;
    };

    const Case cases[] {
        { "CMYK with Adobe's marker (inverted)", JCS_CMYK, true },
        { "CMYK without it", JCS_CMYK, false },
        { "YCCK", JCS_YCCK, true },
    };

    constexpr int bandWidth = 48, height = 32;

    for (const auto& c : cases)
    {
        auto form = jpegForm (bandWidth * (int) bands.size(), height);
        form.given = JCS_CMYK;
        form.stored = c.stored;
        form.adobeMarker = c.adobeMarker;
        form.quality = 100;
        const auto jpeg = bandsJpeg (form, bands);

        for (const auto maxSide : { 0, 144 })
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (maxSide));
            const auto picture = decodeOffTheMessageThread (jpeg.data(), jpeg.size(), maxSide);
            ASSERT_TRUE (picture.isValid());
            const auto scale = (double) picture.getWidth() / form.width;

            for (size_t band = 0; band < bands.size(); ++band)
            {
                const auto expected = viewersColour (bands[band], c.adobeMarker);
                const auto shown =
                    picture.getPixelAt ((int) ((band + 0.5) * bandWidth * scale), picture.getHeight() / 2);
                SCOPED_TRACE ("band " + std::to_string (band));
                EXPECT_NEAR (shown.getRed(), expected.getRed(), 5);
                EXPECT_NEAR (shown.getGreen(), expected.getGreen(), 5);
                EXPECT_NEAR (shown.getBlue(), expected.getBlue(), 5);
            }
        }
    }
}
