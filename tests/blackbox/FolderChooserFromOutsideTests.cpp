#include "tests/blackbox/FromOutsideFixture.h"

#include "app/MainComponent.h"
#include "app/menu/VEXO_MainMenuInstallationPaths.h"
#include "app/menu/VEXO_MainMenuSections.h"
#include "services/BuildSettings.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoAccounts.h"

#include <gtest/gtest.h>

// The folder chooser of "Plugins, Formats & Path" in the built program: the framework's own
// dialog, which draws its captions with a system font of its own, shows its text; and once it
// is closed with Escape, Escape reaches the side panel again.

using namespace ProgramHarness;

namespace
{
constexpr const char* chooserTitle = "Select Directory for Standalone applications";

/** Where the Standalone row's pencil is with the paths page open in the side panel, and what
    the row looks like there, from the window's own content built in this process at the size
    it gives itself. Built before the program starts: it shares the program's local store. */
struct PathsPanelLayout
{
    juce::Point<int> pencil;
    juce::Rectangle<int> row;
    juce::Image content;

    static PathsPanelLayout measure (int backendPort)
    {
        BuildSettings::setCurrent (BuildSettings::withLoopbackPort (BuildSettings::current(), backendPort));
        MainComponent main;

        // The login page first: the sign-out that brings it up also closes the side panel.
        TestSupport::pumpUntil ([&main] { return main.pageFrame.getMainContent() == &main.loginView; }, 4000);

        main.showPage (MainComponent::PageNames::mainMenu, { VEXO_MainMenuSections::paths });

        const auto opened = [&main]
        {
            return main.mainMenu.pathsPage != nullptr && main.pageFrame.getSidePanelPosition() == 1.0f &&
                   ! main.mainMenu.stackPanel.carousel.isAnimating();
        };

        TestSupport::pumpUntil (opened, 4000);

        PathsPanelLayout layout;

        if (! opened())
            return layout;

        auto& standalone = *main.mainMenu.pathsPage->getFormatItems()[0];
        auto& pencil = standalone.pathEditor.getPencilButton();
        layout.pencil = main.getLocalArea (&pencil, pencil.getLocalBounds()).getCentre();
        layout.row = main.getLocalArea (&standalone, standalone.getLocalBounds());
        layout.content = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
        main.pageFrame.hideSidePanel();
        return layout;
    }

    /** Whether the window shows the row as laid out here: 4 in 5 of a grid of its pixels. */
    bool isShownIn (unsigned long window) const
    {
        const auto screen = Windows::screenshot (window);

        if (screen.getBounds() != content.getBounds() || row.isEmpty())
            return false;

        int matching = 0, compared = 0;

        for (int y = row.getY() + 2; y < row.getBottom() - 2; y += 5)
            for (int x = row.getX() + 2; x < row.getRight() - 2; x += 5, ++compared)
                matching += isSimilar (screen.getPixelAt (x, y), content.getPixelAt (x, y)) ? 1 : 0;

        return compared > 0 && matching * 5 >= compared * 4;
    }

    static bool isSimilar (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) <
               24;
    }
};

/** How many pixels of the area are text-bright on the dialog's dark ground. */
int brightPixels (const juce::Image& image, juce::Rectangle<float> relativeArea)
{
    const auto area =
        relativeArea.transformedBy (juce::AffineTransform::scale ((float) image.getWidth(), (float) image.getHeight()))
            .toNearestInt();
    int bright = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            bright += image.getPixelAt (x, y).getPerceivedBrightness() > 0.6f ? 1 : 0;

    return bright;
}

class FolderChooserFromOutside : public FromOutsideFixture
{
protected:
    FolderChooserFromOutside()
        : FromOutsideFixture ("folder-chooser")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
        ASSERT_TRUE (startTheBackend());

        paths = PathsPanelLayout::measure (backend->getPort());
        ASSERT_FALSE (paths.row.isEmpty()) << "the paths page did not open in this process";
    }

    PathsPanelLayout paths;
};
} // namespace

TEST_F (FolderChooserFromOutside, TheDialogShowsItsTextAndAfterEscapeTheSidePanelTakesEscapeAgain)
{
    ASSERT_TRUE (startTheApplication (*backend));
    const auto window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);

    ASSERT_EQ (Windows::geometry (window).withZeroOrigin(), paths.content.getBounds());
    ASSERT_TRUE (signInFromTheLoginPage (window, DemoAccounts::all().front()));

    // Control+P opens the paths page; a chord pressed before the page is ready does nothing.
    ASSERT_TRUE (waitFor (
        [&]
        {
            Windows::key ("ctrl+p");
            return waitFor ([&] { return paths.isShownIn (window); }, 1500);
        },
        30000, 0))
        << "the paths page did not show";

    ASSERT_TRUE (Windows::clickAt (window, paths.pencil));
    std::vector<unsigned long> dialogs;
    ASSERT_TRUE (waitFor ([&] { return (dialogs = Windows::findVisible (chooserTitle)).size() == 1; }, 15000))
        << appOutput();
    const auto dialog = dialogs.front();

    // Once painted (its dark ground, and two screenshots alike), its title and the "file:"
    // caption are drawn: text-bright pixels where they stand, away from every outline. Without
    // a face for its text the same places stay dark.
    juce::Image shot, previous;
    ASSERT_TRUE (waitFor (
        [&]
        {
            previous = shot;
            shot = Windows::screenshot (dialog);
            return shot.isValid() &&
                   shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2).getBrightness() < 0.3f &&
                   TestSupport::samePixels (shot, previous);
        },
        10000, 200))
        << "the dialog was not painted";

    EXPECT_GT (brightPixels (shot, { 0.05f, 0.0f, 0.9f, 0.06f }), 30) << "no title";
    EXPECT_GT (brightPixels (shot, { 0.0f, 0.84f, 0.065f, 0.07f }), 10) << "no \"file:\" caption";

    saveScreenshot (shot, "chooser.png");

    // Escape closes it; then Escape reaches the side panel again and slides it out.
    ASSERT_TRUE (Windows::key ("Escape"));
    ASSERT_TRUE (waitFor ([&] { return Windows::findVisible (chooserTitle).empty(); }, 10000));
    EXPECT_TRUE (waitFor ([&] { return paths.isShownIn (window); }, 5000)) << "the side panel went with the dialog";
    EXPECT_TRUE (waitFor (
        [&]
        {
            Windows::key ("Escape");
            return waitFor ([&] { return ! paths.isShownIn (window); }, 1500);
        },
        8000, 0))
        << "Escape no longer reaches the side panel";
}
