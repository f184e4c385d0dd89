#include "tests/blackbox/CardButtonLayout.h"
#include "tests/blackbox/FromOutsideFixture.h"

#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

// A double click on a card's INSTALL, the way many users click every button, against a
// backend slow enough that the download runs on: the second click lands where the button has
// just become CANCEL, and must not undo the first. Seen from outside: the backend asked once
// for the link and once for the image, the partial image growing after the double click, and
// the card showing CANCEL.

using namespace ProgramHarness;

namespace
{
const DemoAccount& account()
{
    return DemoAccounts::all().front();
}

class CardDoubleClickFromOutside : public FromOutsideFixture
{
protected:
    CardDoubleClickFromOutside()
        : FromOutsideFixture ("card-double-click")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
    }

    double shareOfButtonIn (juce::Colour colour) const { return layout.shareIn (Windows::screenshot (window), colour); }

    bool showsCancel() const { return shareOfButtonIn (layout.cancelColour) > 0.3; }

    CardButtonLayout layout;
    unsigned long window = 0;
};
} // namespace

TEST_F (CardDoubleClickFromOutside, ADoubleClickOnInstallLeavesOneDownloadRunning)
{
    // Every body at 10 KiB a second: a product's image takes many seconds.
    ASSERT_TRUE (startTheBackend (0, juce::StringArray { "--rate-limit", "0.01" }));
    layout = CardButtonLayout::measure (backend->getPort());
    ASSERT_TRUE (layout.isValid()) << "no card shows INSTALL in this process";
    ASSERT_NE (layout.installColour, layout.cancelColour);

    ASSERT_TRUE (startTheApplication (*backend));
    window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (signInFromTheLoginPage (window, account()));
    ASSERT_TRUE (waitFor ([this] { return shareOfButtonIn (layout.installColour) > 0.3; }, 30000))
        << "no INSTALL where this process showed it";

    ASSERT_TRUE (Windows::doubleClickAt (window, layout.button.getCentre(), 150));

    // Off the button, so that it is seen without its hover shade.
    ASSERT_TRUE (Windows::movePointerTo (window, { 12, Windows::geometry (window).getHeight() - 12 }));

    // The download runs on: the card shows CANCEL, and the partial image grows after that.
    ASSERT_TRUE (waitFor ([this] { return showsCancel() && partialImageSize() > 0; }, 30000))
        << "the download did not start, or was cancelled at once\n"
        << requests();
    const auto sizeThen = partialImageSize();
    EXPECT_TRUE (waitFor ([&] { return partialImageSize() >= sizeThen + 4096; }, 30000))
        << "the download stopped: the second click cancelled it\n"
        << requests();
    EXPECT_TRUE (showsCancel()) << "the card no longer shows the download";

    EXPECT_EQ (countRequests ("POST installer/download"), 1) << requests();
    EXPECT_EQ (countRequests ("GET /downloads/"), 1) << requests();

    closeAndExpectTheProgramEnded (window);
}
