/*
 * Tests QV_ImageDecoder and QV_AreaReducer. reduceToFit and sizeToFit must keep proportions.
 * Asynchronous decoding must run its callbacks off the message thread and give null images for
 * files that are not pictures. Workers must behave as expected in number, priority and
 * destruction. Area averaging is compared both with JUCE's high-quality rescale and with an exact
 * per-pixel area mean computed here. Decoded files must match JUCE's own decoding averaged to
 * size, across PNG variants, JPEG and GIF, and damaged PNGs must give null images. Helpers build
 * synthetic pictures, write them as PNGs, and measure differences channel by channel.
 */
#include "kit/images/QV_AreaReducer.h"
#include "kit/images/QV_ImageDecoder.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if JUCE_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{
/** Red on the left half, blue on the right half. */
juce::Image halvesPicture (int width, int height)
{
    // The image is RGB and cleared on creation. For odd widths the extra middle column goes to the
    // blue half, since it starts at width / 2 and spans width - width / 2.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, width / 2, height);
    g.setColour (juce::Colours::blue);
    g.fillRect (width / 2, 0, width - width / 2, height);
    return image;
}

juce::File writePng (const juce::Image& image)
{
    // getNonexistentChildFile gives a fresh name on each call, so several pictures written in one
    // run do not overwrite one another.
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("picture", ".png");
    // The stream is destroyed, and so flushed and closed, when the function returns, before any
    // caller reads the file.
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    return file;
}

/** A picture like a product's: a diagonal gradient, a thin ring and a dot; with transparency,
    the gradient is a half-transparent disc on a clear ground. */
juce::Image productLikePicture (int width, int height, juce::Image::PixelFormat format)
{
    const auto w = (float) width, h = (float) height;
    juce::Image image (format, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff60a0e0), 0.0f, 0.0f, juce::Colour (0xff203050), w, h, false));

    // With ARGB, the gradient is drawn only as a 60 percent opaque disc, so the corners stay fully
    // transparent and alpha edges get tested. With RGB it fills the whole picture.
    if (format == juce::Image::ARGB)
    {
        g.setOpacity (0.6f);
        g.fillEllipse (0.0f, 0.0f, w, h);
        g.setOpacity (1.0f);
    }
    else
    {
        g.fillAll();
    }

    g.setColour (juce::Colours::white.withAlpha (0.85f));
    // The ring's thickness is 6 percent of the shorter side, so it stays thin at every size and
    // gives sharp edges to average.
    g.drawEllipse (w * 0.25f, h * 0.25f, w * 0.5f, h * 0.5f, juce::jmin (w, h) * 0.06f);
    g.fillEllipse (w * 0.44f, h * 0.44f, w * 0.12f, h * 0.12f);
    return image;
}

std::string pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

// Expects both images to have the same size and pixel format. Each row compares only width ×
// pixelStride bytes, so any padding past the last pixel is ignored.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y),
                         (size_t) (a.getWidth() * first.pixelStride)) != 0)
            return false;

    return true;
}

// loadFrom returns a null image when the bytes are not a picture it can read.
juce::Image pngPicture (const std::string& bytes)
{
    return juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
}

/** The mean difference of two pictures' premultiplied channels, and the share of channels that
    differ by more than 8 levels. */
struct Difference
{
    double mean = 0.0, shareAbove8 = 0.0;
};

// Reads premultiplied ARGB values and expects both images to have the same size. For a 152 x 152
// pair the sums are divided by 4 × 152 × 152 = 92416 channels.
Difference differenceOf (const juce::Image& a, const juce::Image& b)
{
    Difference difference;
    juce::int64 sum = 0, above8 = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y).getPixelARGB(), q = b.getPixelAt (x, y).getPixelARGB();

            for (const auto d : { p.getAlpha() - q.getAlpha(), p.getRed() - q.getRed(), p.getGreen() - q.getGreen(),
                                  p.getBlue() - q.getBlue() })
            {
                above8 += std::abs (d) > 8 ? 1 : 0;
                sum += std::abs (d);
            }
        }
    }

    const auto channels = 4.0 * a.getWidth() * a.getHeight();
    difference.mean = (double) sum / channels;
    difference.shareAbove8 = (double) above8 / channels;
    return difference;
}

using PictureFiles::handMadePng;

// Only the colour channels are compared, each within 8 levels; alpha is ignored.
bool isAbout (juce::Colour actual, juce::Colour expected)
{
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 8; };
    return near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen()) &&
           near (actual.getBlue(), expected.getBlue());
}
} // namespace

//==============================================================================
TEST (ImageDecoder, PicturesAreReducedToFitKeepingTheirProportions)
{
    struct Case
    {
        int width, height, maxSide, expectedWidth, expectedHeight;
    };

    // The longer side becomes maxSide and the other is scaled and rounded. For 300 x 150 in 152,
    // the height is 150 × 152 / 300 = 76. For 1000 x 10, 1.52 rounds to 2. Pictures already small
    // enough, and a maxSide of 0, keep their size.
    const Case cases[] {
        { 300, 300, 152, 152, 152 }, { 300, 150, 152, 152, 76 },  { 150, 300, 152, 76, 152 }, { 1000, 10, 152, 152, 2 },
        { 10, 1000, 100, 1, 100 },   { 152, 152, 152, 152, 152 }, { 100, 80, 152, 100, 80 },  { 300, 300, 0, 300, 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " in " + juce::String (c.maxSide));
        const auto reduced = QV_ImageDecoder::reduceToFit (halvesPicture (c.width, c.height), c.maxSide);

        EXPECT_EQ (reduced.getWidth(), c.expectedWidth);
        EXPECT_EQ (reduced.getHeight(), c.expectedHeight);
    }

    // 600 x 400 reduces to 150 x 100, with x = 20 well inside the red half and x = 130 well inside
    // the blue half.
    const auto reduced = QV_ImageDecoder::reduceToFit (halvesPicture (600, 400), 150);
    EXPECT_TRUE (isAbout (reduced.getPixelAt (20, 50), juce::Colours::red));
    EXPECT_TRUE (isAbout (reduced.getPixelAt (130, 50), juce::Colours::blue));
    // A null image stays null rather than becoming an empty picture.
    EXPECT_FALSE (QV_ImageDecoder::reduceToFit ({}, 150).isValid());
}

TEST (ImageDecoder, FilesAreDecodedOnTheWorkerAndWhatIsNoPictureGivesANullImage)
{
    const auto picture = writePng (halvesPicture (400, 200));
    const auto notAPicture = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("page.png");
    ASSERT_TRUE (notAPicture.replaceWithText ("<html>not found</html>"));

    QV_ImageDecoder decoder;
    const auto messageThread = std::this_thread::get_id();
    // Atomics are used because the callback runs on worker threads while the test thread reads the
    // counts.
    std::atomic<int> decodedOnMessageThread { 0 }, widths { 0 }, nulls { 0 };

    // A valid image adds its width to `widths`; a null image adds 1 to `nulls`.
    const auto record = [&] (juce::Image image)
    {
        decodedOnMessageThread += std::this_thread::get_id() == messageThread ? 1 : 0;
        (image.isValid() ? widths : nulls) += image.isValid() ? image.getWidth() : 1;
    };

    // One real picture, one HTML page with a .png name, and one file that does not exist. The
    // expected totals are a width of 100 from the 400 x 200 picture, plus two nulls.
    decoder.decode (picture, 100, record);
    decoder.decode (notAPicture, 100, record);
    decoder.decode (picture.getSiblingFile ("missing.png"), 100, record);

    // Waiting for the total as well as for the pending count ensures all three callbacks have
    // finished, not just been dequeued.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return decoder.getNumPending() == 0 && widths + nulls >= 102; }));
    EXPECT_EQ (widths, 100);
    EXPECT_EQ (nulls, 2);
    EXPECT_EQ (decodedOnMessageThread, 0);
}

TEST (ImageDecoder, DestroyingTheDecoderWaitsForTheRunningPictureAndDropsTheRest)
{
    // A large picture makes each decode slow enough that many of the fifty are still queued when
    // the decoder goes out of scope.
    const auto picture = writePng (halvesPicture (1200, 1200));
    std::atomic<int> runs { 0 };

    {
        QV_ImageDecoder decoder;

        for (int i = 0; i < 50; ++i)
            decoder.decode (picture, 10, [&runs] (juce::Image) { ++runs; });
    }

    // The count is read right after destruction and again 100 ms later; the two must match, so no
    // queued job started late.
    const auto runsAtDestruction = runs.load();
    EXPECT_LT (runsAtDestruction, 50);

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (runs.load(), runsAtDestruction) << "nothing runs after the decoder is gone";
}

TEST (ImageDecoder, SeveralWorkersDecodeAtOnceAndOnLinuxAtTheProgramsOwnNiceValue)
{
    const auto picture = writePng (halvesPicture (40, 40));

    struct Case
    {
        const char* what;
        int workers;
        QV_ImageDecoder::Priority priority;
        int mostAtOnce;
    };

    const Case cases[] {
        { "one worker like the other threads", 1, QV_ImageDecoder::Priority::likeOtherThreads, 1 },
        { "three workers below the other threads", 3, QV_ImageDecoder::Priority::belowOtherThreads, 3 },
    };

#if JUCE_LINUX
    // On Linux, getpriority with a thread id reads that thread's own nice value; the test thread's
    // value stands for the program's.
    const auto niceOfThisThread = [] { return getpriority (PRIO_PROCESS, (id_t) gettid()); };
    const auto programsNice = niceOfThisThread();
#endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // -100 lies outside the range of Linux nice values, so it shows whether any worker ever
        // recorded one.
        std::atomic<int> inside { 0 }, mostInside { 0 }, done { 0 }, niceOfAWorker { -100 };

        {
            QV_ImageDecoder decoder (c.workers, c.priority);

            for (int i = 0; i < 6; ++i)
                decoder.decode (picture, 10,
                                [&] (juce::Image)
                                {
                                    // Each callback counts itself in and out and keeps the highest
                                    // number seen inside at once, so concurrency is measured
                                    // directly.
                                    const auto now = ++inside;
                                    mostInside = std::max (mostInside.load(), now);
#if JUCE_LINUX
                                    niceOfAWorker = niceOfThisThread();
#endif
                                    // Long enough that the workers there are overlap.
                                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                                    --inside;
                                    ++done;
                                });

            // The decoder is kept alive until all six callbacks finish, because destroying it
            // drops queued jobs.
            ASSERT_TRUE (TestSupport::waitUntil ([&] { return done == 6; }));
        }

        EXPECT_EQ (mostInside.load(), c.mostAtOnce);

#if JUCE_LINUX
        // Below other threads too: a raised nice value let the workers hold the allocator's lock
        // of their memory while other programs ran, and the window waited for them.
        EXPECT_EQ (niceOfAWorker.load(), programsNice);
#endif
    }
}

TEST (ImageDecoder, AnAreaAverageLooksLikeJucesHighQualityRescale)
{
    struct Case
    {
        const char* name;
        juce::Image picture;
        int maxSide;
    };

    const Case cases[] {
        { "product picture", pngPicture (DemoImages::makeProductPng ("products/VX-1001")), 152 },
        { "wide, opaque", productLikePicture (600, 400, juce::Image::ARGB), 150 },
        { "tall, RGB", productLikePicture (400, 600, juce::Image::RGB), 152 },
        { "barely larger", productLikePicture (160, 157, juce::Image::RGB), 152 },
        { "transparent", productLikePicture (300, 300, juce::Image::ARGB), 152 },
        { "transparent, odd sides", productLikePicture (333, 211, juce::Image::ARGB), 100 },
        { "a twelfth", productLikePicture (1200, 900, juce::Image::RGB), 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // sizeToFit and reduce are the same pair the decoder uses; JUCE's high-quality rescale to
        // the same size serves as the reference.
        const auto size = QV_AreaReducer::sizeToFit (c.picture.getWidth(), c.picture.getHeight(), c.maxSide);
        const auto reduced = QV_AreaReducer::reduce (c.picture, size.x, size.y);
        const auto reference = c.picture.rescaled (size.x, size.y, juce::Graphics::highResamplingQuality);

        ASSERT_EQ (reduced.getFormat(), c.picture.getFormat());
        ASSERT_EQ (reduced.getBounds(), reference.getBounds());
        // Every case is larger than its maxSide, so the longer side must come out exactly at
        // maxSide. For example, 160 x 157 becomes 152 x 149.
        ASSERT_EQ (juce::jmax (reduced.getWidth(), reduced.getHeight()), c.maxSide);
        const auto difference = differenceOf (reduced, reference);
        // Averaging areas differs from sampling only at sharp edges, where sampling drops pixels.
        EXPECT_LE (difference.mean, 2.0);
        // At most 8 percent of channels may differ by more than 8 levels, and the mean difference
        // must stay within 2 levels.
        EXPECT_LE (difference.shareAbove8, 0.08);
    }
}

TEST (ImageDecoder, EachReducedPixelIsTheMeanOfTheAreaItCovers)
{
    struct Case
    {
        const char* name;
        juce::Image picture;
        int newWidth, newHeight;
    };

    // Sides that are no multiple of four, shares that do not divide evenly, and both formats.
    const Case cases[] {
        { "product picture", pngPicture (DemoImages::makeProductPng ("products/VX-1001")), 152, 152 },
        { "transparent, odd sides", productLikePicture (333, 211, juce::Image::ARGB), 101, 64 },
        { "RGB, a third and more", productLikePicture (103, 97, juce::Image::RGB), 33, 31 },
        { "one column less", productLikePicture (37, 29, juce::Image::ARGB), 36, 29 },
        { "a line", productLikePicture (301, 3, juce::Image::RGB), 7, 1 },
        { "kept", productLikePicture (13, 11, juce::Image::ARGB), 13, 11 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reduced = QV_AreaReducer::reduce (c.picture, c.newWidth, c.newHeight);
        ASSERT_EQ (reduced.getBounds(), juce::Rectangle<int> (c.newWidth, c.newHeight));
        ASSERT_EQ (reduced.getFormat(), c.picture.getFormat());

        const juce::Image::BitmapData source (c.picture, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData result (reduced, juce::Image::BitmapData::readOnly);
        // ARGB pixels are read as stored, which is premultiplied. RGB pixels are widened with
        // alpha 255, so both formats are summed the same way.
        const auto pixelAt = [] (const juce::Image::BitmapData& data, int x, int y)
        {
            if (data.pixelFormat == juce::Image::ARGB)
                return *(const juce::PixelARGB*) data.getPixelPointer (x, y);

            juce::PixelARGB pixel;
            pixel.set (*(const juce::PixelRGB*) data.getPixelPointer (x, y));
            return pixel;
        };

        const auto width = c.picture.getWidth(), height = c.picture.getHeight();
        // Each output pixel covers a box xShare by yShare source pixels wide. For 103 to 33,
        // xShare is about 3.1212, so output column 0 takes source columns 0 to 2 in full and
        // 0.1212 of column 3.
        const auto xShare = (double) width / c.newWidth, yShare = (double) height / c.newHeight;
        int mostApart = 0, offByOne = 0;

        for (int ny = 0; ny < c.newHeight; ++ny)
        {
            for (int nx = 0; nx < c.newWidth; ++nx)
            {
                double sums[4] {};

                // Source rows run from the floor of the box's top edge to the ceiling of its
                // bottom edge, limited to the picture's height. `covered` is how much of each row
                // falls inside the box.
                for (int y = (int) (ny * yShare); y < juce::jmin (height, (int) std::ceil ((ny + 1) * yShare)); ++y)
                {
                    const auto covered = juce::jmin (y + 1.0, (ny + 1) * yShare) - juce::jmax ((double) y, ny * yShare);

                    for (int x = (int) (nx * xShare); x < juce::jmin (width, (int) std::ceil ((nx + 1) * xShare)); ++x)
                    {
                        // A source pixel's weight is its overlap area divided by the box area, so
                        // the weights of one output pixel add up to 1.
                        const auto share =
                            covered * (juce::jmin (x + 1.0, (nx + 1) * xShare) - juce::jmax ((double) x, nx * xShare)) /
                            (xShare * yShare);
                        const auto pixel = pixelAt (source, x, y);
                        const int channels[] { pixel.getAlpha(), pixel.getRed(), pixel.getGreen(), pixel.getBlue() };

                        for (int i = 0; i < 4; ++i)
                            sums[i] += share * channels[i];
                    }
                }

                const auto pixel = pixelAt (result, nx, ny);
                const int channels[] { pixel.getAlpha(), pixel.getRed(), pixel.getGreen(), pixel.getBlue() };

                for (int i = 0; i < 4; ++i)
                {
                    // The exact mean is rounded to the nearest level. In the "kept" case every
                    // share is 1, so each output pixel must equal its source pixel.
                    const auto apart = std::abs (channels[i] - (int) std::lround (sums[i]));
                    mostApart = juce::jmax (mostApart, apart);
                    offByOne += apart == 1 ? 1 : 0;
                }
            }
        }

        // One level at most, and rarely: only where float sums land on the other side of a half.
        EXPECT_LE (mostApart, 1);
        // Off-by-one channels may make up at most 1 percent of all output channels.
        EXPECT_LE (offByOne, c.newWidth * c.newHeight * 4 / 100) << offByOne;
    }
}

TEST (ImageDecoder, APictureComesOutAsJucesDecodingAveragedToItsSize)
{
    struct Case
    {
        const char* name;
        std::string png;
        int maxSide;
        // Set only for the GIF cases, whose reference picture is built by the helper rather than
        // by JUCE's decoding.
        juce::Image full = {}; // the file's picture at its size, when not JUCE's decoding of it
    };

    const auto photo = productLikePicture (320, 240, juce::Image::RGB);

    const auto product = DemoImages::makeProductPng ("products/VX-1001");
    const Case cases[] {
        { "product picture", product, 152 },
        { "RGB", pngOf (productLikePicture (400, 300, juce::Image::RGB)), 152 },
        { "transparent", pngOf (productLikePicture (333, 211, juce::Image::ARGB)), 100 },
        { "grey", handMadePng (200, 150, 0, 8), 64 },
        { "grey with alpha", handMadePng (150, 200, 4, 8), 64 },
        { "palette with transparent entries", handMadePng (200, 200, 3, 8), 64 },
        { "RGB, sixteen bits", handMadePng (180, 120, 2, 16), 64 },
        { "RGBA, sixteen bits", handMadePng (120, 180, 6, 16), 64 },
        { "small enough", handMadePng (50, 40, 6, 8), 64 },
        { "interlaced RGBA", handMadePng (133, 71, 6, 8, true), 64 },
        { "interlaced palette, kept at its size", handMadePng (37, 23, 3, 8, true), 0 },
        { "interlaced grey, sixteen bits", handMadePng (90, 120, 0, 16, true), 64 },
        { "JPEG kept at its size", PictureFiles::jpegOf (photo), 0 },
        { "GIF", PictureFiles::handMadeGif (120, 90), 64, PictureFiles::handMadeGifPicture (120, 90) },
        { "interlaced GIF with a transparent colour", PictureFiles::handMadeGif (61, 77, true, true), 0,
          PictureFiles::handMadeGifPicture (61, 77, true) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case is stored under a .png name, including the JPEG and GIF, so the decoder must
        // recognise the format from the content rather than the extension.
        const juce::TemporaryFile stored (".png");
        ASSERT_TRUE (stored.getFile().replaceWithData (c.png.data(), c.png.size()));

        const auto decoded =
            TestSupport::onOtherThread ([&] { return QV_ImageDecoder::decodeFile (stored.getFile(), c.maxSide); });
        const auto full = c.full.isValid() ? c.full : pngPicture (c.png);
        const auto size = QV_AreaReducer::sizeToFit (full.getWidth(), full.getHeight(), c.maxSide);
        // When sizeToFit returns the full size, because maxSide is 0 or the picture is small
        // enough, the reference is the unreduced picture.
        const auto expected = size == juce::Point<int> (full.getWidth(), full.getHeight())
                                  ? full
                                  : QV_AreaReducer::reduce (full, size.x, size.y);

        ASSERT_TRUE (expected.isValid());
        ASSERT_TRUE (decoded.isValid());

        EXPECT_EQ (decoded.getFormat(), expected.getFormat());
        ASSERT_EQ (decoded.getBounds(), expected.getBounds());
        // Equal format and bounds are checked first, since samePixels compares raw rows without
        // checking either.
        EXPECT_TRUE (samePixels (decoded, expected));
    }
}

// A reduced JPEG is decoded at the smallest of the library's scales not below its size, then
// averaged: near what JUCE's decoding at full size averaged gives, not the same pixels.
TEST (ImageDecoder, AReducedJpegComesOutNearJucesDecodingAveragedToItsSize)
{
    struct Case
    {
        const char* name;
        juce::Image photo;
        int maxSide;
    };

    // The label names the scale chosen. For 320 x 240 to 100 the target is 100 x 75; 3/8 gives 120
    // wide, while 2/8 would give only 80, below the target.
    const Case cases[] {
        { "320 x 240 to 100, at 3/8", productLikePicture (320, 240, juce::Image::RGB), 100 },
        { "300 x 300 to 152, at 5/8", productLikePicture (300, 300, juce::Image::RGB), 152 },
        { "1200 x 900 to 150, at 1/8", productLikePicture (1200, 900, juce::Image::RGB), 150 },
        { "333 x 211 to 300, at 8/8", productLikePicture (333, 211, juce::Image::RGB), 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto jpeg = PictureFiles::jpegOf (c.photo);
        const auto full = juce::ImageFileFormat::loadFrom (jpeg.data(), jpeg.size());
        const auto size = QV_AreaReducer::sizeToFit (full.getWidth(), full.getHeight(), c.maxSide);
        const auto expected = QV_AreaReducer::reduce (full, size.x, size.y);
        // decodeData takes the bytes directly; the result is compared with JUCE's full-size
        // decoding reduced by the same area averaging.
        const auto decoded = TestSupport::onOtherThread (
            [&] { return QV_ImageDecoder::decodeData (jpeg.data(), jpeg.size(), c.maxSide); });

        ASSERT_TRUE (decoded.isValid());
        EXPECT_EQ (decoded.getFormat(), juce::Image::RGB);
        ASSERT_EQ (decoded.getBounds(), expected.getBounds());
        const auto difference = differenceOf (decoded, expected);
        // Tighter limits than for the rescale comparison: a mean within 1.5 levels, and at most 2
        // percent of channels more than 8 levels apart.
        EXPECT_LE (difference.mean, 1.5);
        EXPECT_LE (difference.shareAbove8, 0.02);
    }
}

TEST (ImageDecoder, ADamagedPngGivesANullImage)
{
    const auto product = DemoImages::makeProductPng ("products/VX-1001");
    auto badChecksum = product;
    // Flipping one byte in the middle leaves the file's length and header intact but corrupts the
    // data at that point.
    badChecksum[badChecksum.size() / 2] ^= 0x55;

    struct Case
    {
        const char* name;
        std::string png;
        int maxSide;
    };

    // Cutting a file short is tried both with and without reduction, a maxSide of 0 being the path
    // that keeps the size. The first 40 bytes give only the start of the file, with no picture
    // data. Every case must give a null image.
    const Case cases[] {
        { "ends early", product.substr (0, product.size() / 2), 152 },
        { "ends early, kept at its size", product.substr (0, product.size() / 2), 0 },
        { "damaged in the middle", badChecksum, 152 },
        { "header only", product.substr (0, 40), 152 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile stored (".png");
        ASSERT_TRUE (stored.getFile().replaceWithData (c.png.data(), c.png.size()));
        EXPECT_FALSE (
            TestSupport::onOtherThread ([&] { return QV_ImageDecoder::decodeFile (stored.getFile(), c.maxSide); })
                .isValid());
    }
}
