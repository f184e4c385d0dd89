#include "tests/blackbox/FromOutsideFixture.h"
#include "tests/blackbox/ScreenPixels.h"

#include "services/LocalStoreFilePaths.h"
#include "tests/support/PictureFiles.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/GeneratedCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>

// The built application with pictures in its picture cache that no decoder should trust: a
// file cut short, and a picture so large that decoding it takes long. The cache comes back at
// every start, so a crash on one of its files is a crash for days.

using namespace ProgramHarness;

namespace
{
/** The colour of the sound pictures. */
const juce::Colour pictureColour { 0xff00b000 };

class DamagedPicturesFromOutside : public FromOutsideFixture
{
protected:
    DamagedPicturesFromOutside()
        : FromOutsideFixture ("damaged-pictures")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
    }

    /** Puts the files into the picture cache as the pictures of the first products of a
        generated catalogue, under the names the cards ask for, before the program starts. */
    static void cachePictures (int numProducts, const std::function<std::string (int)>& fileForProduct)
    {
        const auto cache = LocalStoreFilePaths::imagesCachePath;
        ASSERT_TRUE (cache.createDirectory());
        const auto products = GeneratedCatalogue::products (numProducts);

        for (size_t i = 0; i < products.size(); ++i)
        {
            const auto key =
                juce::String (products[i].id) + "_" + juce::String (products[i].version).removeCharacters (".");
            const auto file = fileForProduct ((int) i);
            ASSERT_TRUE (cache.getChildFile (key + ".jpg").replaceWithData (file.data(), file.size()));
        }
    }

    /** Starts the backend with a generated catalogue, the application, and signs in by typing;
        the window, or 0. */
    unsigned long signInOwning (int numProducts)
    {
        EXPECT_TRUE (startTheBackend (0, { "--products", juce::String (numProducts) }));
        EXPECT_TRUE (startTheApplication (*backend));
        const auto window = waitForTheLoginPage();

        if (window == 0 || ! signInFromTheLoginPage (window, DemoAccounts::all().front()))
            return 0;

        return window;
    }
};

int countPixelsAbove (const juce::Image& shot, int x, int belowY, juce::Colour colour)
{
    int count = 0;

    for (int y = 0; y < belowY; ++y)
        count += shot.getPixelAt (x, y) == colour ? 1 : 0;

    return count;
}
} // namespace

TEST_F (DamagedPicturesFromOutside, AnInterlacedPictureCutShortInTheCacheLeavesItsCardWithItsPlaceholder)
{
    // The first product's card comes first in the list, the two others' below it.
    constexpr int numProducts = 3, soundPictures = 2;
    const auto sound = PictureFiles::oneColourPng (152, 152, pictureColour);
    const auto interlaced = PictureFiles::handMadePng (300, 300, 6, 8, true);
    const auto cutShort = interlaced.substr (0, interlaced.size() / 2);
    ASSERT_NO_FATAL_FAILURE (cachePictures (numProducts, [&] (int i) { return i == 0 ? cutShort : sound; }));

    const auto window = signInOwning (numProducts);
    ASSERT_NE (window, 0u) << appOutput();

    // The sound pictures show (the cut-short one was decoded before them), and the program goes on.
    juce::Image shot;
    ASSERT_TRUE (waitFor (
        [&]
        {
            shot = Windows::screenshot (window);
            return ScreenPixels::countPixels (shot, pictureColour) >= soundPictures * 60 * 60;
        },
        60000))
        << appOutput();
    shot = Windows::stillScreenshot (window, 20000, 500);
    saveScreenshot (shot, "cut-short-picture.png");
    EXPECT_TRUE (app->isRunning()) << appOutput();

    // Two whole pictures, and above them, where the first card's picture would be, the card's fill.
    const auto pictures = ScreenPixels::boundsOf (shot, pictureColour);
    ASSERT_FALSE (pictures.isEmpty());
    EXPECT_NEAR (std::sqrt ((double) ScreenPixels::countPixels (shot, pictureColour) / soundPictures), 76.0, 4.0);
    EXPECT_GE (countPixelsAbove (shot, pictures.getCentreX(), pictures.getY(), ScreenPixels::cardColour), 76);

    ASSERT_NO_FATAL_FAILURE (closeAndExpectTheProgramEnded (window));
}

TEST_F (DamagedPicturesFromOutside, ClosingTheWindowWhileAHugePictureIsDecodedEndsTheProgram)
{
    constexpr int numProducts = 3;
    // The largest a card picture may be.
    const auto huge = PictureFiles::oneColourPng (8192, 4096, pictureColour);
    ASSERT_NO_FATAL_FAILURE (cachePictures (numProducts, [&] (int) { return huge; }));

    const auto window = signInOwning (numProducts);
    ASSERT_NE (window, 0u) << appOutput();

    // The cards are built, so their pictures are being decoded: one takes seconds.
    ASSERT_TRUE (waitFor (
        [&] { return ScreenPixels::countPixels (Windows::screenshot (window), ScreenPixels::cardColour) > 100 * 100; },
        60000))
        << appOutput();

    ASSERT_NO_FATAL_FAILURE (closeAndExpectTheProgramEnded (window));
}
