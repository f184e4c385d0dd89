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
        { "a GIF of 100,000 comments", withExtensions (gif, 100000, 1, 1), false },
        { "a GIF of a comment in 100,000 sub-blocks", withExtensions (gif, 1, 100000, 1), false },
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
        { "PNG, sixteen bits with alpha, Paeth", zeroPng (8192, high, 6, 16, 4), 152, high / 4 },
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
