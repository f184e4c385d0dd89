#include "kit/images/QV_ImageDecoder.h"
#include "ground/platform/ThreadPriority.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#if JUCE_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{
/** Red on the left half, blue on the right half. */
juce::Image halvesPicture (int width, int height)
{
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
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("picture", ".png");
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    return file;
}

bool isAbout (juce::Colour actual, juce::Colour expected)
{
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 8; };
    return near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
           && near (actual.getBlue(), expected.getBlue());
}
} // namespace

//==============================================================================
TEST (ImageDecoder, PicturesAreReducedToFitKeepingTheirProportions)
{
    struct Case
    {
        int width, height, maxSide, expectedWidth, expectedHeight;
    };

    const Case cases[] {
        { 300, 300, 152, 152, 152 }, { 300, 150, 152, 152, 76 }, { 150, 300, 152, 76, 152 },
        { 1000, 10, 152, 152, 2 },   { 10, 1000, 100, 1, 100 },  { 152, 152, 152, 152, 152 },
        { 100, 80, 152, 100, 80 },   { 300, 300, 0, 300, 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " in " + juce::String (c.maxSide));
        const auto reduced = QV_ImageDecoder::reduceToFit (halvesPicture (c.width, c.height), c.maxSide);

        EXPECT_EQ (reduced.getWidth(), c.expectedWidth);
        EXPECT_EQ (reduced.getHeight(), c.expectedHeight);
    }

    const auto reduced = QV_ImageDecoder::reduceToFit (halvesPicture (600, 400), 150);
    EXPECT_TRUE (isAbout (reduced.getPixelAt (20, 50), juce::Colours::red));
    EXPECT_TRUE (isAbout (reduced.getPixelAt (130, 50), juce::Colours::blue));
    EXPECT_FALSE (QV_ImageDecoder::reduceToFit ({}, 150).isValid());
}

TEST (ImageDecoder, FilesAreDecodedOnTheWorkerAndWhatIsNoPictureGivesANullImage)
{
    const auto picture = writePng (halvesPicture (400, 200));
    const auto notAPicture = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("page.png");
    ASSERT_TRUE (notAPicture.replaceWithText ("<html>not found</html>"));

    QV_ImageDecoder decoder;
    const auto messageThread = std::this_thread::get_id();
    std::atomic<int> decodedOnMessageThread { 0 }, widths { 0 }, nulls { 0 };

    const auto record = [&] (juce::Image image)
    {
        decodedOnMessageThread += std::this_thread::get_id() == messageThread ? 1 : 0;
        (image.isValid() ? widths : nulls) += image.isValid() ? image.getWidth() : 1;
    };

    decoder.decode (picture, 100, record);
    decoder.decode (notAPicture, 100, record);
    decoder.decode (picture.getSiblingFile ("missing.png"), 100, record);

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return decoder.getNumPending() == 0 && widths + nulls >= 102; }));
    EXPECT_EQ (widths, 100);
    EXPECT_EQ (nulls, 2);
    EXPECT_EQ (decodedOnMessageThread, 0);
}

TEST (ImageDecoder, DestroyingTheDecoderWaitsForTheRunningPictureAndDropsTheRest)
{
    const auto picture = writePng (halvesPicture (1200, 1200));
    std::atomic<int> runs { 0 };

    {
        QV_ImageDecoder decoder;

        for (int i = 0; i < 50; ++i)
            decoder.decode (picture, 10, [&runs] (juce::Image) { ++runs; });
    }

    const auto runsAtDestruction = runs.load();
    EXPECT_LT (runsAtDestruction, 50);

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (runs.load(), runsAtDestruction) << "nothing runs after the decoder is gone";
}

TEST (ImageDecoder, SeveralWorkersDecodeAtOnceAndWorkersBelowOtherThreadsLetThemGoFirst)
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
    const auto niceOfThisThread = [] { return getpriority (PRIO_PROCESS, (id_t) gettid()); };
    const auto programsNice = niceOfThisThread();
#endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<int> inside { 0 }, mostInside { 0 }, done { 0 }, niceOfAWorker { -100 };

        {
            QV_ImageDecoder decoder (c.workers, c.priority);

            for (int i = 0; i < 6; ++i)
                decoder.decode (picture, 10,
                                [&] (juce::Image)
                                {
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

            ASSERT_TRUE (TestSupport::waitUntil ([&] { return done == 6; }));
        }

        EXPECT_EQ (mostInside.load(), c.mostAtOnce);

#if JUCE_LINUX
        const auto yielding = c.priority == QV_ImageDecoder::Priority::belowOtherThreads;
        EXPECT_EQ (niceOfAWorker.load(),
                   yielding ? std::min (19, programsNice + ThreadPriority::niceValueRaise) : programsNice);
#endif
    }
}
