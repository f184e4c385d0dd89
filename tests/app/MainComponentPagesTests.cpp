/*
 * Checks how the main component reacts outside sign-in. showPage matches page names without regard
 * to case and ignores unknown names, the first window size is worked out from the main display,
 * and the settings trees drive the colour theme, the focus outline, the page logos and whether
 * OpenGL is attached. ThemeChangeCounter listens to the graphic themes and counts colour-theme
 * notifications, so a test can tell a real theme change from a reapply that keeps the same theme.
 * isAttached counts OpenGL as on when the context targets the main component.
 */
#include "tests/app/ShellTestFixture.h"

#include "kit/themes/QV_ColourThemeIds.h"
#include "services/VEXO_SettingsProperties.h"

// Page switching by name, the first size, and the reactions to the settings.

namespace
{
class ThemeChangeCounter final : public QV_GraphicThemes::Listener
{
public:
    void colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*) override { ++changes; }
    void zoomChanged (QV_GraphicThemes*, float, float) override {}

    int changes = 0;
};
} // namespace

static bool isAttached (MainComponent& main)
{
    return main.openGLContext.getTargetComponent() == &main;
}

TEST_F (ShellTest, PageNamesAreComparedIgnoringCaseAndUnknownNamesDoNothing)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));

    // A page reached by name in mixed case still shows with its loading-user title and fills the
    // frame.
    main.showPage ("sPLASH sCREEN", {});
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.splashScreen);
    EXPECT_EQ (splashTitle(), MainComponent::loadingUserText);
    EXPECT_TRUE (main.pageFrame.isFullPage());

    main.showPage ("LOGIN", { "ignored" });
    EXPECT_EQ (main.pageFrame.getMainContent(), &main.loginView);
    EXPECT_TRUE (main.pageFrame.isFullPage());

    // An empty name, a trailing space, near misses and menu section names leave the page and the
    // side panel as they were, so only whole page names count.
    for (const auto* unknown : { "", "Login ", "Logon", "General", "Root", "Splash" })
    {
        main.showPage (unknown, {});
        EXPECT_EQ (main.pageFrame.getMainContent(), &main.loginView) << unknown;
        EXPECT_EQ (main.pageFrame.getSidePanel(), nullptr) << unknown;
    }
}

TEST (MainComponentSize, FollowsTheMainDisplayUpTo1024By768)
{
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };

    // 0.95 of the whole screen, rounded to the nearest pixel, at most 1024 by 768.
    for (const auto& c : { Case { 1280, 800, 1024, 760 }, Case { 1024, 768, 973, 730 }, Case { 800, 600, 760, 570 },
                           Case { 1920, 1080, 1024, 768 }, Case { 1090, 810, 1024, 768 }, Case { 1000, 10, 950, 10 } })
    {
        juce::Displays::Display display;
        display.totalArea = { 0, 0, c.width, c.height };
        // The trimmed user area plays no part in the result: for 1024 by 768 the height is
        // round(0.95 * 768 = 729.6) = 730, not a value derived from the 738 left after trimming,
        // so the total area is what gets scaled.
        display.userArea = display.totalArea.withTrimmedTop (30); // the menu bar counts too
        display.isMain = true;

        // Each side is capped on its own: 1280 by 800 gives 1216, capped to 1024, and 760, left
        // uncapped; 1000 by 10 gives 950 and 9.5, rounded to 10.
        EXPECT_EQ (MainComponent::sizeForMainDisplay (&display),
                   juce::Rectangle<int> (c.expectedWidth, c.expectedHeight))
            << c.width << "x" << c.height;
    }

    // Without a display, the size is the full 1024 by 768.
    EXPECT_EQ (MainComponent::sizeForMainDisplay (nullptr), juce::Rectangle<int> (1024, 768));
}

//==============================================================================
TEST_F (ShellTest, DarkModeSelectsTheThemeAndTheLoginAndSplashPagesShowTheDarkLogoTheNextTimeTheyShow)
{
    auto& main = createMainComponent();
    ASSERT_TRUE (waitForPage (main.loginView));
    ASSERT_TRUE (TestSupport::samePixels (logoOf (main.loginView), VEXO_Logos::bright()));

    main.manager.settings.settingsTree.setProperty (VEXO_SettingsProperties::darkMode, true, nullptr);
    ASSERT_NE (main.graphicThemes.currentColourTheme, nullptr);
    EXPECT_EQ (main.graphicThemes.currentColourTheme->name, QV_ColourThemeIds::dark);
    // The theme changes at once, but a page picks its logo only when it is shown.
    EXPECT_TRUE (TestSupport::samePixels (logoOf (main.loginView), VEXO_Logos::bright())); // not until shown again

    main.showPage ("Login", {});
    EXPECT_TRUE (TestSupport::samePixels (logoOf (main.loginView), VEXO_Logos::dark()));
    main.showPage ("Splash Screen", {});
    EXPECT_TRUE (TestSupport::samePixels (logoOf (main.splashScreen), VEXO_Logos::dark()));

    main.manager.settings.settingsTree.setProperty (VEXO_SettingsProperties::darkMode, false, nullptr);
    EXPECT_EQ (main.graphicThemes.currentColourTheme->name, QV_ColourThemeIds::bright);
    main.showPage ("Login", {});
    EXPECT_TRUE (TestSupport::samePixels (logoOf (main.loginView), VEXO_Logos::bright()));

    // The offline page chose its logo once, at construction, while "Bright" was current.
    EXPECT_TRUE (TestSupport::samePixels (logoOf (main.offlinePage), VEXO_Logos::bright()));
}

TEST_F (ShellTest, AnySettingChangeReappliesDarkModeAndOutlineFocusWithoutNotifyingWhenTheThemeStays)
{
    auto& main = createMainComponent();
    auto& settings = main.manager.settings.settingsTree;
    auto& common = main.manager.settings.commonSettingsTree;
    ThemeChangeCounter counter;
    main.graphicThemes.addListener (&counter);

    settings.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
    // Any change to this tree reapplies the theme; because the theme stays bright, listeners are
    // not notified.
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (main.graphicThemes.currentColourTheme->name, QV_ColourThemeIds::bright);

    settings.setProperty (VEXO_SettingsProperties::outlineFocus, true, nullptr);
    EXPECT_TRUE (main.graphicThemes.focusOutline);
    EXPECT_EQ (counter.changes, 0);

    settings.setProperty (VEXO_SettingsProperties::darkMode, true, nullptr);
    EXPECT_EQ (counter.changes, 1);
    // A change to the common tree reapplies as well, and since Dark is already current the count
    // stays at one.
    common.setProperty ("somethingElse", 3, nullptr); // a change of the other tree keeps "Dark"
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (main.graphicThemes.currentColourTheme->name, QV_ColourThemeIds::dark);

    // A theme chosen elsewhere is put back by the next settings change.
    main.graphicThemes.setCurrentColourTheme (QV_ColourThemeIds::bright);
    // Removing a property counts as a change: it restores Dark and, because outlineFocus is now
    // missing, turns the outline off.
    settings.removeProperty (VEXO_SettingsProperties::outlineFocus, nullptr);
    EXPECT_EQ (main.graphicThemes.currentColourTheme->name, QV_ColourThemeIds::dark);
    EXPECT_FALSE (main.graphicThemes.focusOutline);

    settings.removeProperty (VEXO_SettingsProperties::darkMode, nullptr); // missing reads false
    EXPECT_EQ (main.graphicThemes.currentColourTheme->name, QV_ColourThemeIds::bright);

    main.graphicThemes.removeListener (&counter);
}

TEST_F (ShellTest, OpenGLRenderingFollowsTheCommonSettingAtStartAndAtOnceWhenItChanges)
{
    {
        // The component reads this common setting when it is built, so a separate Manager saves it
        // first, inside a block that ends before the component is created.
        Manager writer; // writes the setting into the common-settings file, as a run would
        writer.settings.commonSettingsTree.setProperty (VEXO_SettingsProperties::openGLRender, true, nullptr);
        writer.settings.save();
    }

    auto& main = createMainComponent();
    EXPECT_TRUE (isAttached (main));

    auto& common = main.manager.settings.commonSettingsTree;
    common.setProperty (VEXO_SettingsProperties::openGLRender, false, nullptr);
    EXPECT_FALSE (isAttached (main));
    common.setProperty (VEXO_SettingsProperties::openGLRender, false, nullptr); // already off: nothing
    EXPECT_FALSE (isAttached (main));
    // Switching the setting back on reattaches the context to the same component.
    common.setProperty (VEXO_SettingsProperties::openGLRender, true, nullptr);
    EXPECT_TRUE (isAttached (main));
}

TEST_F (ShellTest, WithoutTheSettingOpenGLIsNeverAttached)
{
    auto& main = createMainComponent();
    // With no saved openGLRender value, the component starts detached, and an explicit false keeps
    // it detached.
    EXPECT_FALSE (isAttached (main));
    main.manager.settings.commonSettingsTree.setProperty (VEXO_SettingsProperties::openGLRender, false, nullptr);
    EXPECT_FALSE (isAttached (main));
}
