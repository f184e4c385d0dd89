#include "tests/blackbox/FromOutsideFixture.h"

#include "app/MainComponent.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "kit/themes/QV_LookAndFeel.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/support/TestSupport.h"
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

/** Where the first card that offers INSTALL shows it, and its colour and CANCEL's, from the window's own
    content built in this process, signed in to the same backend at the size it gives itself.
    Built before the program starts: it shares the program's local store, and signs out again. */
struct InstallButtonLayout
{
    juce::Rectangle<int> button;
    juce::Colour installColour, cancelColour;

    bool isValid() const { return ! button.isEmpty(); }

    static InstallButtonLayout measure (int backendPort)
    {
        BuildSettings::setCurrent (BuildSettings::withLoopbackPort (BuildSettings::current(), backendPort));
        InstallButtonLayout layout;
        MainComponent main;

        TestSupport::pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 4000);
        main.manager.accountManager.logIn (account().email, account().password);

        const auto listed = [&main]
        {
            const auto cards = main.mainViewController.getCards();
            return main.pageFrame.getMainContent() == &main.mainView && ! cards.isEmpty() &&
                   cards.size() == main.manager.products.size();
        };

        if (TestSupport::pumpUntil (listed, 30000))
        {
            TestSupport::flushMessageThread();

            for (auto* card : main.mainViewController.getCards())
            {
                auto& button = card->downloadButton;
                const auto area = main.getLocalArea (&button, button.getLocalBounds());

                if (button.getParentComponent() == card && button.getButtonText() == "INSTALL" &&
                    main.getLocalBounds().contains (area))
                {
                    layout.button = area;
                    layout.installColour = button.findColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId);
                    layout.cancelColour =
                        card->cancelButton.findColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId);
                    break;
                }
            }
        }

        main.manager.tryToLogOut (nullptr, nullptr);
        TestSupport::pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 10000);
        return layout;
    }
};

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

    /** The share of the button's pixels (away from its edges) that show the colour. */
    double shareOfButtonIn (juce::Colour colour) const
    {
        const auto picture = Windows::screenshot (window);
        const auto area = layout.button.reduced (3);

        if (! picture.isValid() || ! picture.getBounds().contains (area) || area.isEmpty())
            return 0.0;

        int alike = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                alike += isNear (picture.getPixelAt (x, y), colour) ? 1 : 0;

        return alike / (double) (area.getWidth() * area.getHeight());
    }

    static bool isNear (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 40 && std::abs (a.getGreen() - b.getGreen()) < 40 &&
               std::abs (a.getBlue() - b.getBlue()) < 40;
    }

    /** The size of the download under way: its hidden partial image; 0 when there is none. */
    static juce::int64 partialImageSize()
    {
        for (const auto& file :
             LocalStoreFilePaths::tempDownloadsDirectoryPath.findChildFiles (juce::File::findFiles, false))
            if (file.getFileName().startsWith ("."))
                return file.getSize();

        return 0;
    }

    bool showsCancel() const { return shareOfButtonIn (layout.cancelColour) > 0.3; }

    InstallButtonLayout layout;
    unsigned long window = 0;
};
} // namespace

TEST_F (CardDoubleClickFromOutside, ADoubleClickOnInstallLeavesOneDownloadRunning)
{
    // Every body at 10 KiB a second: a product's image takes many seconds.
    ASSERT_TRUE (startTheBackend (0, juce::StringArray { "--rate-limit", "0.01" }));
    layout = InstallButtonLayout::measure (backend->getPort());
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
