#include "tests/blackbox/FromOutsideFixture.h"
#include "tests/blackbox/ScreenPixels.h"

#include "services/LocalStoreFilePaths.h"
#include "tests/support/PictureFiles.h"
#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

// The built application with a large account picture in its picture cache: 8,000 x 4,000
// pixels, what a phone's camera gives. It is decoded away from the message thread and reduced
// to the circle it fills, so the products page comes as with a small one (the time is the
// products page benchmark's to measure: a timed bound here would not hold under sanitizers).

using namespace ProgramHarness;

namespace
{
/** The account picture's one colour, found nowhere else in the window. */
const juce::Colour pictureColour { 0xff2050d0 };

class AccountPictureFromOutside : public FromOutsideFixture
{
protected:
    AccountPictureFromOutside()
        : FromOutsideFixture ("account-picture")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
    }
};

} // namespace

TEST_F (AccountPictureFromOutside, ALargeCachedAccountPictureShowsInItsCircleAndTheProductsPageIsPainted)
{
    const auto& account = DemoAccounts::all().front();
    const auto picture = PictureFiles::oneColourPng (8000, 4000, pictureColour);
    const auto cache = LocalStoreFilePaths::imagesCachePath;
    ASSERT_TRUE (cache.createDirectory());
    ASSERT_TRUE (
        cache.getChildFile (juce::String (account.email) + ".png").replaceWithData (picture.data(), picture.size()));

    ASSERT_TRUE (startTheBackend (0, {}));
    ASSERT_TRUE (startTheApplication (*backend));
    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u) << appOutput();
    ASSERT_TRUE (signInFromTheLoginPage (window, account));

    // The products page with its cards, and the picture in the header's account button.
    juce::Image shot;
    ASSERT_TRUE (waitFor (
        [&]
        {
            shot = Windows::screenshot (window);
            return ScreenPixels::countPixels (shot, ScreenPixels::cardColour) > 100 * 100 &&
                   ScreenPixels::countPixels (shot, pictureColour) > 0;
        },
        60000))
        << appOutput();
    shot = Windows::stillScreenshot (window, 20000, 500);
    saveScreenshot (shot, "large-account-picture.png");

    // Reduced to the circle of the header's button, which is at most as high as the header
    // (80 pixels), with the picture's own proportions: twice as wide as high, clipped by the
    // circle, in the top right corner.
    const auto shown = ScreenPixels::boundsOf (shot, pictureColour);
    ASSERT_FALSE (shown.isEmpty());
    EXPECT_LE (shown.getBottom(), 80);
    EXPECT_GE (shown.getX(), shot.getWidth() - 3 * 80);
    EXPECT_GE (shown.getWidth(), 30);
    EXPECT_LE (shown.getWidth(), 80);
    EXPECT_NEAR ((double) shown.getHeight(), shown.getWidth() / 2.0, 3.0);
    EXPECT_TRUE (app->isRunning()) << appOutput();

    ASSERT_NO_FATAL_FAILURE (closeAndExpectTheProgramEnded (window));
}
