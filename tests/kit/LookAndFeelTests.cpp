/*
 * Tests how the kit look-and-feel follows a colour-theme registry. It fills its colour table only
 * when the registry reports a change, and it ignores reports from other registries or with a null
 * theme. It also stores the zoom it is told and leaves the registry's listener list when
 * destroyed. Further tests cover the lookup order of checkAndReturnColour, scrollbars drawn to
 * match the framework's LookAndFeel_V2 in theme colours, focus outlines governed by the registry's
 * focusOutline flag, and the callout box background. One fixture builds a two-colour theme; the
 * other gets themes and lookAndFeel from ThemedContext.
 */
#include "tests/support/KitTestHelpers.h"

#include "ThemedDesktopWindow.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/base/QV_Component.h"
#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

namespace
{
using L = QV_LookAndFeel;

/** A registry with a small theme of two table colours, and a kit look-and-feel that follows it. */
class KitLookAndFeelTest : public ::testing::Test
{
protected:
    KitLookAndFeelTest()
    {
        // Both members are already built when this runs, so lookAndFeel is listening before the
        // theme exists. No theme is selected here; each test that needs "Plain" selects it itself,
        // and only two colour ids are given.
        KitTestHelpers::addTheme (themes, "Plain", { { QV_ColourIds::windowBackgroundColour, juce::Colours::navy },
                                                     { QV_ColourIds::labelErrorColour, juce::Colours::orange } });
    }

    // Declared before lookAndFeel, which takes it by reference, so the registry is built first and
    // destroyed last.
    QV_GraphicThemes themes;
    QV_LookAndFeel lookAndFeel { themes };
};

/** The application look-and-feel on its own registry. */
class AppLookAndFeelTest : public ::testing::Test,
                           protected ThemedContext
{
};

// Compares the four 8-bit channels one by one; with tolerance 3, a red channel of 252 still
// matches 255.
bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 0)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

//==============================================================================
TEST_F (KitLookAndFeelTest, FillsItsTableOnlyAtTheNextThemeChange)
{
    // The selection happens before lateLookAndFeel exists, so only the fixture's lookAndFeel
    // receives the change.
    themes.setCurrentColourTheme ("Plain");
    QV_LookAndFeel lateLookAndFeel (themes);

    EXPECT_FALSE (lateLookAndFeel.isColourSpecified (L::windowBackgroundColourId));
    // A fresh look-and-feel starts at zoom 1 and keeps the address of the registry it was given.
    EXPECT_EQ (lateLookAndFeel.zoom, 1.0f);
    EXPECT_EQ (&lateLookAndFeel.graphicThemes, &themes);

    // The first look-and-feel saw the selection; its table holds every id, transparent
    // black for the keys the theme lacks.
    EXPECT_EQ (lookAndFeel.findColour (L::windowBackgroundColourId), juce::Colours::navy);
    EXPECT_EQ (lookAndFeel.findColour (L::labelErrorColourId), juce::Colours::orange);
    // scrollbarsThumbColour is absent from "Plain", yet it is specified, as zero ARGB.
    ASSERT_TRUE (lookAndFeel.isColourSpecified (L::scrollbarsThumbColourId));
    EXPECT_EQ (lookAndFeel.findColour (L::scrollbarsThumbColourId).getARGB(), 0u);
}

TEST_F (KitLookAndFeelTest, IgnoresOtherRegistriesNullThemesAndTheLossOfTheCurrentTheme)
{
    themes.setCurrentColourTheme ("Plain");

    QV_GraphicThemes otherRegistry;
    auto& otherTheme = KitTestHelpers::addTheme (otherRegistry, "Plain", { { QV_ColourIds::windowBackgroundColour, juce::Colours::red } });

    // The registry pointer is not the one the look-and-feel follows, so the red theme is ignored.
    lookAndFeel.colourThemeChanged (&otherRegistry, &otherTheme);
    // A null theme from the right registry is ignored as well.
    lookAndFeel.colourThemeChanged (&themes, nullptr);
    // Selecting a name the registry does not hold leaves the table as it was.
    themes.setCurrentColourTheme ("Unknown");

    EXPECT_EQ (lookAndFeel.findColour (L::windowBackgroundColourId), juce::Colours::navy);

    // The same theme object through its own registry is applied.
    lookAndFeel.colourThemeChanged (&themes, &otherTheme);
    // The theme object belongs to otherRegistry, but the registry argument matches, so it is
    // applied: the check is on the registry pointer alone.
    EXPECT_EQ (lookAndFeel.findColour (L::windowBackgroundColourId), juce::Colours::red);
}

TEST_F (KitLookAndFeelTest, StoresTheZoomItIsTold)
{
    // Only the second argument ends up in zoom.
    lookAndFeel.zoomChanged (&themes, 1.5f, 1.0f);
    EXPECT_EQ (lookAndFeel.zoom, 1.5f);
}

TEST (KitLookAndFeel, LeavesTheListenersWhenDestroyedThroughAnyBase)
{
    QV_GraphicThemes themes;
    // Held through the juce::LookAndFeel base, so removing the listener has to happen through the
    // virtual destructor.
    std::unique_ptr<juce::LookAndFeel> lookAndFeel = std::make_unique<VEXO_LookAndFeel> (themes);
    // Constructing the look-and-feel adds exactly one listener to the registry.
    ASSERT_EQ (themes.listeners.size(), 1);

    lookAndFeel.reset();
    EXPECT_TRUE (themes.listeners.isEmpty());
    // With the listener gone, this change notifies nothing that has been destroyed.
    themes.setCurrentColourTheme (QV_ColourThemeIds::dark);
}

//==============================================================================
TEST_F (KitLookAndFeelTest, CheckAndReturnColourPrefersTheComponentThenTheTableInIdOrder)
{
    themes.setCurrentColourTheme ("Plain");
    juce::TextButton button;
    const auto frameworkId = juce::TextButton::buttonColourId;

    // An empty id list yields transparent black (ARGB 0).
    EXPECT_EQ (lookAndFeel.checkAndReturnColour (&button, {}).getARGB(), 0u);
    // A null component yields 0 even for an id that the table holds.
    EXPECT_EQ (lookAndFeel.checkAndReturnColour (nullptr, { L::windowBackgroundColourId }).getARGB(), 0u);
    // Ids that neither the control nor the table knows give 0, not a framework default.
    EXPECT_EQ (lookAndFeel.checkAndReturnColour (&button, { 0x7fff0001, 0x7fff0002 }).getARGB(), 0u);

    // The table before the framework's default.
    EXPECT_EQ (lookAndFeel.checkAndReturnColour (&button, { L::windowBackgroundColourId, frameworkId }), juce::Colours::navy);
    // An id the table lacks falls through to the framework's colour of the look-and-feel.
    EXPECT_EQ (lookAndFeel.checkAndReturnColour (&button, { L::textEditorOutlineColourId - 0x100, frameworkId }),
               lookAndFeel.findColour (frameworkId));

    // A colour set on the control wins, also over a table entry of the same id.
    button.setColour (L::windowBackgroundColourId, juce::Colours::lime);
    // For each id, the control's own colour is checked before the table's entry for that id.
    EXPECT_EQ (lookAndFeel.checkAndReturnColour (&button, { L::windowBackgroundColourId, frameworkId }), juce::Colours::lime);

    // A framework colour set on the control loses to an earlier id the table holds.
    button.removeColour (L::windowBackgroundColourId);
    // pink is set under the framework id, which comes second in the next list.
    button.setColour (frameworkId, juce::Colours::pink);
    // The ids are tried in list order: labelErrorColourId comes first and the table has orange, so
    // the later pink is never reached.
    EXPECT_EQ (lookAndFeel.checkAndReturnColour (&button, { L::labelErrorColourId, frameworkId }), juce::Colours::orange);
    // With the order reversed, the control's pink under the framework id is found first.
    EXPECT_EQ (lookAndFeel.checkAndReturnColour (&button, { frameworkId, L::labelErrorColourId }), juce::Colours::pink);
}

//==============================================================================
namespace
{
// name labels the test instance; thumbStart and thumbSize are the pixel offsets passed to
// drawScrollbar.
struct ScrollbarCase
{
    const char* name;
    const char* theme;
    int width, height;
    bool vertical;
    int thumbStart, thumbSize;
};

// Googletest calls this to print a case in failure messages.
void PrintTo (const ScrollbarCase& c, std::ostream* os)
{
    *os << c.theme << " " << c.width << "x" << c.height << (c.vertical ? " vertical" : " horizontal");
}

class ScrollbarDrawing : public AppLookAndFeelTest, public ::testing::WithParamInterface<ScrollbarCase>
{
protected:
    // Draws at the origin into a cleared ARGB image of the case's size, with neither mouse-over
    // nor mouse-down.
    juce::Image draw (juce::LookAndFeel& drawer, juce::ScrollBar& scrollbar)
    {
        const auto& c = GetParam();
        juce::Image image (juce::Image::ARGB, c.width, c.height, true);
        juce::Graphics g (image);
        drawer.drawScrollbar (g, scrollbar, 0, 0, c.width, c.height, c.vertical, c.thumbStart, c.thumbSize, false, false);
        return image;
    }
};
} // namespace

TEST_P (ScrollbarDrawing, DrawsTheFrameworkScrollbarInTheThemeColoursOnly)
{
    const auto& c = GetParam();
    themes.setCurrentColourTheme (c.theme);
    // Used for both the thumb and the track of the reference, which gives the framework bar a flat
    // track.
    const auto thumbColour = themes.getColourById (QV_ColourIds::scrollbarsThumbColour);

    // The framework's drawing with the theme's colours set on the bar, flat track included.
    juce::ScrollBar reference (c.vertical);
    reference.setColour (juce::ScrollBar::backgroundColourId, themes.getColourById (QV_ColourIds::scrollbarsBackgroundColour));
    reference.setColour (juce::ScrollBar::thumbColourId, thumbColour);
    reference.setColour (juce::ScrollBar::trackColourId, thumbColour);
    // LookAndFeel_V2 takes its colours from the bar, so the reference bar carries the theme's
    // colours.
    juce::LookAndFeel_V2 framework;
    const auto expected = draw (framework, reference);

    // Colours set on the bar itself must not matter.
    juce::ScrollBar scrollbar (c.vertical);
    // If the kit look-and-feel read these red colours, the pixels would differ from the reference.
    scrollbar.setColour (juce::ScrollBar::thumbColourId, juce::Colours::red);
    scrollbar.setColour (juce::ScrollBar::trackColourId, juce::Colours::red);
    scrollbar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::red);
    const auto actual = draw (lookAndFeel, scrollbar);

    // Exact per-pixel match; ASSERT stops at the first mismatch and reports its coordinates.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ (actual.getPixelAt (x, y).getARGB(), expected.getPixelAt (x, y).getARGB()) << x << ", " << y;
}

// The last case has a zero-sized thumb, so only the background and track are drawn.
INSTANTIATE_TEST_SUITE_P (Bars,
                          ScrollbarDrawing,
                          ::testing::Values (ScrollbarCase { "BrightNarrowVertical", "Bright", 4, 100, true, 10, 30 },
                                             ScrollbarCase { "DarkNarrowHorizontal", "Dark", 100, 4, false, 40, 30 },
                                             ScrollbarCase { "DarkWideVertical", "Dark", 20, 100, true, 30, 40 },
                                             ScrollbarCase { "BrightWideHorizontal", "Bright", 100, 16, false, 0, 50 },
                                             ScrollbarCase { "BrightWithoutThumb", "Bright", 4, 60, true, 0, 0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (AppLookAndFeelTest, AFourPixelBarHasAFlatTrackAShadedThumbAndAnOutline)
{
    juce::ScrollBar scrollbar (true);
    scrollbar.setLookAndFeel (&lookAndFeel);
    // Auto-hide off keeps the bar shown, though its range would otherwise let it hide.
    scrollbar.setAutoHide (false);
    scrollbar.setRangeLimits (0.0, 100.0);
    // Shows 0–25 of a 0–100 range, so the thumb covers roughly the top quarter of the 100-pixel
    // height: row 12 lies on the thumb, row 60 on the bare track.
    scrollbar.setCurrentRange (0.0, 25.0);
    scrollbar.setBounds (0, 0, lookAndFeel.getDefaultScrollbarWidth(), 100);

    const auto image = KitTestHelpers::render (scrollbar);
    // The thumb colour the application theme is expected to produce here.
    const auto thumb = juce::Colour (0xff1fbdd2);

    // Left of the shading the track is exactly the thumb colour: no darker track.
    EXPECT_EQ (image.getPixelAt (1, 60), thumb);
    // The thumb's 4C000000 outline reaches into the first column,
    EXPECT_LT (image.getPixelAt (0, 12).getBrightness() + 0.01f, image.getPixelAt (0, 60).getBrightness());
    // and its shaded right half is visibly darker than the track beside it.
    EXPECT_LT (image.getPixelAt (2, 12).getBrightness() + 0.03f, image.getPixelAt (2, 60).getBrightness());

    scrollbar.setLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
class FocusOutlineTest : public AppLookAndFeelTest
{
protected:
    FocusOutlineTest()
    {
        // Both controls become children 0 and 1 of the window, which outlineWindows counts on.
        for (auto* control : { &first, &second })
        {
            QV_AccessibilityHelpers::makeComponentAccessible (*control, true, {});
            window.addAndMakeVisible (*control);
        }

        first.setBounds (10, 10, 30, 30);
        second.setBounds (60, 10, 40, 30);
        // The window is shown so that its controls can take keyboard focus.
        window.show();
        juce::Desktop::getInstance().addFocusChangeListener (&focusWatcher);
    }

    ~FocusOutlineTest() override
    {
        // Runs before the members are destroyed, so the desktop never calls a destroyed
        // focusWatcher.
        juce::Desktop::getInstance().removeFocusChangeListener (&focusWatcher);
    }

    /** Focuses the control and waits until the desktop has handled the change, which
        is when it asks the look-and-feel for an outline; false without focus. */
    bool focus (juce::Component& control)
    {
        // Cleared first so that an earlier focus change cannot satisfy the wait.
        focusWatcher.lastFocused = nullptr;
        control.grabKeyboardFocus();
        return TestSupport::pumpUntil ([&] { return focusWatcher.lastFocused == &control; }, 2000);
    }

    /** Told by the desktop just before it updates the focus outline. */
    struct FocusWatcher final : public juce::FocusChangeListener
    {
        void globalFocusChanged (juce::Component* focused) override { lastFocused = focused; }
        juce::Component* lastFocused = nullptr;
    };

    // Every child after the two controls is an outline component that the desktop added.
    int outlineWindows() const { return window.getNumChildComponents() - 2; }

    // Declaration order matters: the window is built before the controls added to it and destroyed
    // after them.
    FocusWatcher focusWatcher;
    ThemedDesktopWindow window { lookAndFeel, 120, 60 };
    QV_Component first { "First", themes };
    QV_Component second { "Second", themes };
};
} // namespace

TEST_F (FocusOutlineTest, CreatesAnOutlineOnlyWhileTheFlagIsSet)
{
    // With the flag off, no outline component is created.
    EXPECT_EQ (lookAndFeel.createFocusOutlineForComponent (first), nullptr);
    themes.focusOutline = true;
    EXPECT_NE (lookAndFeel.createFocusOutlineForComponent (first), nullptr);
    themes.focusOutline = false;

    // If the display grants no focus, the remaining checks cannot mean anything, so the test
    // stops.
    ASSERT_TRUE (focus (first)) << "the test display gives no keyboard focus";
    EXPECT_EQ (outlineWindows(), 0);

    themes.focusOutline = true;
    ASSERT_TRUE (focus (second));
    // Focusing second with the flag on adds exactly one outline child.
    ASSERT_EQ (outlineWindows(), 1);

    themes.focusOutline = false;
    ASSERT_TRUE (focus (first));
    // Moving focus with the flag off removes the outline again.
    EXPECT_EQ (outlineWindows(), 0);
}

TEST_F (FocusOutlineTest, DrawsARedRoundedFrameThreePixelsThickOverTheControl)
{
    themes.focusOutline = true;
    ASSERT_TRUE (focus (second)) << "the test display gives no keyboard focus";
    ASSERT_EQ (outlineWindows(), 1);
    // The outline is child 2, and it covers exactly the bounds (60, 10, 40, 30) of the control.
    EXPECT_EQ (window.getChildComponent (2)->getBounds(), second.getBounds());

    const auto image = KitTestHelpers::render (window);
    const auto red = juce::Colour (0xffff0000);
    const auto background = juce::Colour (0xffffffff);

    // Middle of each side, on the control's border pixels.
    for (const auto& point : { juce::Point { 60, 25 }, juce::Point { 99, 25 }, juce::Point { 80, 10 }, juce::Point { 80, 39 } })
        EXPECT_TRUE (sameColour (image.getPixelAt (point.x, point.y), red, 3))
            << point.toString() << " " << image.getPixelAt (point.x, point.y).toString();
    // The frame ends 1.5 pixels in, and nothing is drawn outside the control.
    EXPECT_EQ (image.getPixelAt (63, 25), background);
    // (80, 25) is the centre of second, well inside the frame.
    EXPECT_EQ (image.getPixelAt (80, 25), background);
    EXPECT_EQ (image.getPixelAt (59, 25).getAlpha(), 0);
    // The unfocused control has no frame.
    EXPECT_EQ (image.getPixelAt (10, 25), background);
}

//==============================================================================
TEST_F (AppLookAndFeelTest, CalloutBackgroundIsTheThemeColourOverAThinOutlineShadow)
{
    // parent and the boxes are rebuilt in each iteration, so every theme starts fresh.
    for (const auto& themeName : { QV_ColourThemeIds::bright, QV_ColourThemeIds::dark })
    {
        themes.setCurrentColourTheme (themeName);
        const auto background = themes.getColourById (QV_ColourIds::calloutBoxBackgroundColour);
        const auto outline = themes.getColourById (QV_ColourIds::calloutBoxOutlineColour);

        juce::Component parent, content;
        parent.setLookAndFeel (&lookAndFeel);
        parent.setSize (300, 300);
        content.setSize (80, 50);

        {
            // The content paints nothing, so its centre shows the box's background.
            juce::CallOutBox box (content, { 140, 10, 20, 10 }, &parent);
            const auto image = KitTestHelpers::render (box);
            // Converts the content's area into the box's coordinates, where the image was
            // rendered.
            const auto centre = box.getLocalArea (&content, content.getLocalBounds()).getCentre();
            EXPECT_EQ (image.getPixelAt (centre.x, centre.y), background) << themeName;
        }

        // On a plain rectangle: filled inside, a soft edge in the outline colour just outside.
        juce::Path path;
        path.addRectangle (20.0f, 20.0f, 100.0f, 50.0f);
        // unused is passed as drawCallOutBoxBackground's image argument.
        juce::Image image (juce::Image::ARGB, 140, 90, true), unused;
        juce::Component boxContent;
        // The box only supplies the component argument; its arrow target does not affect the path
        // drawn.
        juce::CallOutBox box (boxContent, { 0, 0, 1, 1 }, &parent);
        {
            juce::Graphics g (image);
            lookAndFeel.drawCallOutBoxBackground (box, g, path, unused);
        }

        // (70, 45) lies inside the rectangle from 20 to 120 across and 20 to 70 down.
        EXPECT_EQ (image.getPixelAt (70, 45), background) << themeName;
        // The scaled path ends at 118.8 and 69.3: beyond it only the shadow remains.
        const auto shadow = image.getPixelAt (120, 45);
        // Partly transparent: only the soft shadow is present here.
        EXPECT_GT (shadow.getAlpha(), 0) << themeName;
        EXPECT_LT (shadow.getAlpha(), 255) << themeName;
        // Made opaque, the shadow pixel must lie within 12 per channel of the outline colour.
        EXPECT_TRUE (sameColour (shadow.withAlpha (1.0f), outline, 12)) << themeName << " " << shadow.toString();
        // Ten pixels further out, the shadow has faded to nothing.
        EXPECT_EQ (image.getPixelAt (130, 45).getAlpha(), 0) << themeName;

        // Clears the look-and-feel pointer before the next iteration's parent replaces this one.
        parent.setLookAndFeel (nullptr);
    }
}
