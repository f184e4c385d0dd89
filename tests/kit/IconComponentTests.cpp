/*
 * Tests for QV_IconComponent, covering which colour it draws in as themes change, how it fits and
 * scales an icon inside its bounds, how view boxes and styles choose what is drawn, and how
 * spinning works on and off the message thread. Each test builds a component against the `themes`
 * object from ThemedContext and renders it with KitTestHelpers::render. It then checks single
 * pixels, or the ink bounds of the picture. The spinning tests drive the message loop with
 * TestSupport::pumpFor and pumpUntil, because the angle only advances, and requests from other
 * threads only take effect, while that loop runs.
 */
#include "tests/support/KitTestHelpers.h"
#include "tests/support/KitViewsTestSupport.h"

#include "kit/images/QV_IconComponent.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The label colours the tests expect once the "Bright" and "Dark" themes of the themed context are
// current.
const juce::Colour brightLabel { 0xff18202d };
const juce::Colour darkLabel { 0xffeeeeee };
// One spinner update turns the icon by 2π / 50, so fifty updates make a whole turn; the spinning
// test checks every observed angle against whole multiples of this step.
constexpr double spinnerStep = juce::MathConstants<double>::twoPi / 50.0;

using KitViewsTestSupport::inkBounds;

/** How many pixels' worth of ink a row holds between two columns. */
float coverageAlongRow (const juce::Image& image, int y, int fromX, int toX)
{
    // Alpha is summed over the half-open range [fromX, toX), so an opaque run of 20 pixels gives
    // 20.0 and anti-aliased edge pixels count in part.
    float coverage = 0.0f;

    for (int x = fromX; x < toX; ++x)
        coverage += image.getPixelAt (x, y).getFloatAlpha();

    return coverage;
}

/** An icon of one square, shown through a 100 x 100 view box, so that in a 100 x 100
    component one unit of the path is one pixel. */
QV_SharedIcon makeSquareIcon (int style, float strokeThickness)
{
    // The square runs from 10 to 90 on both axes, so in a 100 x 100 render its left side lies at x
    // = 10 and (50, 50) lies inside it.
    auto icon = std::make_shared<QV_Icon>();
    icon->path.addRectangle (10.0f, 10.0f, 80.0f, 80.0f);
    icon->style = style;
    icon->strokeThickness = strokeThickness;
    icon->viewBox = { 0.0f, 0.0f, 100.0f, 100.0f };
    return icon;
}

// Gives every test its own `themes` object through ThemedContext, which the components register
// with as listeners.
class IconComponentTest : public ::testing::Test,
                          protected ThemedContext
{
};
} // namespace

//==============================================================================
TEST_F (IconComponentTest, DrawsInItsOwnColourUntilTheFirstThemeChangeThenInTheThemesLabelColour)
{
    // This theme sets only the window background and leaves labelMainColour unset, which the last
    // steps of the test rely on.
    KitTestHelpers::addTheme (themes, "Plain", { { QV_ColourIds::windowBackgroundColour, juce::Colours::white } });

    QV_IconComponent icon (QV_Icons::getInstallIcon(), 1.0f, juce::Colours::red, themes);
    icon.setSize (100, 100);

    // In a 100 x 100 render of the install icon, (50, 17) lies on the arrow's shaft and (50, 78)
    // lies in the open space below the arrow.
    const auto colourOfShaft = [&] { return KitTestHelpers::render (icon).getPixelAt (50, 17); };
    const auto colourBelowArrow = [&] { return KitTestHelpers::render (icon).getPixelAt (50, 78); };

    // Before any theme change, the colour given to the constructor is the one used.
    EXPECT_EQ (colourOfShaft(), juce::Colours::red);
    EXPECT_EQ (colourBelowArrow().getARGB(), 0u) << "no background is painted";

    // A theme change replaces the component's own colour with the new theme's label colour.
    themes.setCurrentColourTheme ("Dark");
    EXPECT_EQ (colourOfShaft(), darkLabel);

    // An explicit colour set after a theme change holds until the next theme change, which
    // overrides it again.
    icon.setIconColour (juce::Colours::blue);
    EXPECT_EQ (colourOfShaft(), juce::Colours::blue);

    themes.setCurrentColourTheme ("Bright");
    EXPECT_EQ (colourOfShaft(), brightLabel);

    themes.setCurrentColourTheme ("Plain");
    EXPECT_EQ (colourOfShaft().getARGB(), 0u) << "a theme without labelMainColour gives transparent black";

    // Switching to an unknown name sends no change, so the green set afterwards is not overwritten
    // by any theme colour.
    themes.setCurrentColourTheme ("No Such Theme");
    icon.setIconColour (juce::Colours::green);
    EXPECT_EQ (colourOfShaft(), juce::Colours::green) << "leaving no current theme tells nobody";
}

//==============================================================================
namespace
{
// One fitting case: the icon getter, the component size, the scale, and the rectangle in pixels
// where ink is expected.
struct FitCase
{
    const char* name;
    QV_SharedIcon (*getter)();
    int width, height;
    float scale;
    juce::Rectangle<float> expectedInk;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo (const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fit uses the smaller of the width and height ratios and centres along the other axis; for
// example, the notification icon is 433.5 x 510, 120 / 510 gives a width of 102, and (150 - 102) /
// 2 puts it at x = 24.
const FitCase fitCases[] = {
    // 24 x 4.8 fits 100 x 20, then half of it about the centre.
    { "ThreeDotsAtHalfScale", QV_Icons::getThreeDotsIcon, 100, 100, 0.5f, { 25.0f, 45.0f, 50.0f, 10.0f } },
    // 39.05 x 49.14 fits 79.47 x 100, centred across.
    { "RefreshInAWideComponent", QV_Icons::getRefreshIcon, 200, 100, 1.0f, { 60.27f, 0.0f, 79.47f, 100.0f } },
    // 30 x 30 fits 40 x 40 at (10, 0), then 0.8 of it about (30, 20).
    { "CogScaledDown", QV_Icons::getCogIcon, 60, 40, 0.8f, { 14.0f, 4.0f, 32.0f, 32.0f } },
    // 433.5 x 510 fits 102 x 120, centred.
    { "NotificationScaledUp", QV_Icons::getNotificationIcon, 150, 120, 1.0f, { 24.0f, 0.0f, 102.0f, 120.0f } },
};

class IconFitting : public IconComponentTest, public ::testing::WithParamInterface<FitCase>
{
};
} // namespace

TEST_P (IconFitting, KeepsProportionsCentresAndScalesAboutTheMiddle)
{
    // The component draws in black over a transparent ground, so inkBounds finds the drawn shape.
    const auto& c = GetParam();
    QV_IconComponent icon (c.getter(), c.scale, juce::Colours::black, themes);
    icon.setSize (c.width, c.height);

    const auto ink = inkBounds (KitTestHelpers::render (icon)).toFloat();

    // A tolerance of one pixel allows for anti-aliased edges that move the ink bounds by a pixel
    // either way.
    EXPECT_NEAR (ink.getX(), c.expectedInk.getX(), 1.0f);
    EXPECT_NEAR (ink.getY(), c.expectedInk.getY(), 1.0f);
    EXPECT_NEAR (ink.getRight(), c.expectedInk.getRight(), 1.0f);
    EXPECT_NEAR (ink.getBottom(), c.expectedInk.getBottom(), 1.0f);
}

// Names each generated test after its case, so a failure names the icon and the situation.
INSTANTIATE_TEST_SUITE_P (QV_IconComponent, IconFitting, ::testing::ValuesIn (fitCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// At half scale the dots span x 25 to 75 in a band 10 pixels high around y = 50, so x = 30, 50 and
// 70 hit the dots while x = 40 and 60 fall in the gaps between them.
TEST_F (IconComponentTest, ThreeDotsAtHalfScaleShowThreeSeparateDotsAcrossTheMiddle)
{
    QV_IconComponent icon (QV_Icons::getThreeDotsIcon(), 0.5f, juce::Colours::black, themes);
    icon.setSize (100, 100);
    const auto image = KitTestHelpers::render (icon);

    for (const int x : { 30, 50, 70 })
        EXPECT_EQ (image.getPixelAt (x, 50), juce::Colours::black) << "dot at " << x;

    for (const int x : { 40, 60 })
        EXPECT_EQ (image.getPixelAt (x, 50).getAlpha(), 0) << "gap at " << x;
}

TEST_F (IconComponentTest, AViewBoxWithAnAreaChoosesWhatIsShown)
{
    // A view box paired with the ink bounds it should produce in a 100 x 100 component.
    struct Case
    {
        juce::Rectangle<float> viewBox;
        juce::Rectangle<int> expectedInk;
    };

    // The path is a 10 x 10 square at the origin.
    const Case cases[] = {
        { { 0.0f, 0.0f, 20.0f, 20.0f }, { 0, 0, 50, 50 } },
        { { -10.0f, -10.0f, 20.0f, 20.0f }, { 50, 50, 50, 50 } },
        { { 0.0f, 0.0f, 0.0f, 20.0f }, { 0, 0, 100, 100 } }, // no area: the path's bounds
        { {}, { 0, 0, 100, 100 } },
    };

    // With a 20 x 20 box, each unit is 5 pixels, so the 10 x 10 square covers 50 pixels; a box
    // starting at -10 moves the square's origin to pixel 50; a box with a zero side counts as no
    // area, and so does an empty one, and the path's own bounds then fill the component.
    for (const auto& c : cases)
    {
        auto square = std::make_shared<QV_Icon>();
        square->path.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        // Each case gets a fresh icon, so one case's view box cannot leak into the next.
        square->viewBox = c.viewBox;

        QV_IconComponent icon (square, 1.0f, juce::Colours::black, themes);
        icon.setSize (100, 100);

        EXPECT_EQ (inkBounds (KitTestHelpers::render (icon)), c.expectedInk) << c.viewBox.toString();
    }
}

TEST_F (IconComponentTest, StyleChoosesFillingStrokingOrNothing)
{
    // A style and thickness, paired with the ink expected along row 50 between x = 0 and 30, and
    // whether the square's middle is fully opaque.
    struct Case
    {
        int style;
        float strokeThickness;
        float inkAcrossLeftEdge; // the square's left side lies at x = 10
        bool middleFilled;
    };

    // Style 0 fills the square, so the row is inked from x = 10 to 30, giving 20. Style 1 strokes
    // a line centred on x = 10, so a thickness of 4 covers 8 to 12, giving 4. A zero or negative
    // thickness draws 1.5 wide. Any other style draws nothing.
    const Case cases[] = {
        { 0, 1.0f, 20.0f, true },   // filled from x = 10 on
        { 1, 4.0f, 4.0f, false },   // a line 4 wide
        { 1, 0.0f, 1.5f, false },   // no thickness: 1.5
        { 1, -3.0f, 1.5f, false },
        { 2, 1.0f, 0.0f, false },   // any other style: nothing
        { -1, 1.0f, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        QV_IconComponent icon (makeSquareIcon (c.style, c.strokeThickness), 1.0f, juce::Colours::black, themes);
        icon.setSize (100, 100);
        const auto image = KitTestHelpers::render (icon);

        // A tolerance of 0.2 pixels absorbs the partial coverage of anti-aliased edges.
        EXPECT_NEAR (coverageAlongRow (image, 50, 0, 30), c.inkAcrossLeftEdge, 0.2f)
            << "style " << c.style << ", thickness " << c.strokeThickness;
        // Only a filled square makes its centre fully opaque; a stroke leaves it clear.
        EXPECT_EQ (image.getPixelAt (50, 50).getAlpha() == 255, c.middleFilled)
            << "style " << c.style << ", thickness " << c.strokeThickness;
    }
}

TEST_F (IconComponentTest, DrawsTheDrawableUnderThePath)
{
    auto icon = std::make_shared<QV_Icon>();
    icon->path.addRectangle (40.0f, 40.0f, 20.0f, 20.0f);
    icon->viewBox = { 0.0f, 0.0f, 100.0f, 100.0f };

    // The backdrop is only a unit square, yet the corners of the render come out blue, so the test
    // expects the drawable stretched over the whole component.
    auto backdrop = std::make_shared<juce::DrawablePath>();
    juce::Path unitSquare;
    unitSquare.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    backdrop->setPath (unitSquare);
    backdrop->setFill (juce::Colours::blue);
    icon->drawable = backdrop;

    QV_IconComponent component (icon, 1.0f, juce::Colours::red, themes);
    component.setSize (100, 100);
    const auto image = KitTestHelpers::render (component);

    // Red at the centre shows the path is painted after the drawable, on top of it.
    EXPECT_EQ (image.getPixelAt (50, 50), juce::Colours::red);

    for (const auto& corner : { juce::Point { 2, 2 }, juce::Point { 97, 2 }, juce::Point { 2, 97 }, juce::Point { 97, 97 } })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), juce::Colours::blue) << corner.toString();
}

TEST_F (IconComponentTest, WithoutAnIconItPaintsNothing)
{
    // A null icon is accepted at construction.
    QV_IconComponent icon (nullptr, 1.0f, juce::Colours::red, themes);
    icon.setSize (40, 40);

    EXPECT_TRUE (inkBounds (KitTestHelpers::render (icon)).isEmpty());

    // Spinning still advances the angle without an icon, and the render stays empty.
    icon.startSpinning();
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return icon.getAngle() > 0.0; }));
    EXPECT_TRUE (inkBounds (KitTestHelpers::render (icon)).isEmpty());
}

TEST_F (IconComponentTest, LetsMouseClicksThroughToTheComponentBelow)
{
    juce::Component parent;
    parent.setSize (100, 100);
    parent.setVisible (true);

    juce::Component below;
    below.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (below);

    QV_IconComponent icon (QV_Icons::getCogIcon(), 1.0f, juce::Colours::black, themes);
    icon.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (icon);

    // The component's fixed name is part of what the test pins.
    EXPECT_EQ (icon.getName(), "Icon Component");
    // Both the centre and a cog tooth at (50, 2), where the icon has ink, report the component
    // below, so the icon takes no mouse clicks anywhere.
    EXPECT_EQ (parent.getComponentAt (50, 50), &below);
    EXPECT_EQ (parent.getComponentAt (50, 2), &below) << "a cog tooth";
}

//==============================================================================
TEST_F (IconComponentTest, SpinsAFiftiethOfATurnPerUpdateAndIsUprightAgainAfterFifty)
{
    QV_IconComponent icon (QV_Icons::getRefreshIcon(), 1.0f, juce::Colours::black, themes);
    icon.setSize (50, 50);

    // Pumping 100 ms before starting shows that no timer turns the icon by itself.
    TestSupport::pumpFor (100);
    ASSERT_EQ (icon.getAngle(), 0.0) << "idle until started";

    icon.startSpinning();

    double previous = 0.0;
    bool wrapped = false;
    bool everyAngleAWholeStep = true;

    // The predicate runs on every poll, records whether each angle is a whole step within [0, 2π),
    // and reports a wrap when an angle drops below the one before it, meaning a full turn went
    // back to the start. The timeout is 6000 ms.
    TestSupport::pumpUntil (
        [&]
        {
            const auto angle = icon.getAngle();
            const auto steps = angle / spinnerStep;
            // The `&=` accumulates over all polls, so a single off-step or out-of-range angle
            // fails the test.
            everyAngleAWholeStep &= std::abs (steps - std::round (steps)) < 1.0e-9 && angle >= 0.0
                                    && angle < juce::MathConstants<double>::twoPi;
            wrapped = angle < previous;
            previous = angle;
            return wrapped;
        },
        6000);

    EXPECT_TRUE (wrapped) << "a whole turn within six seconds";
    EXPECT_TRUE (everyAngleAWholeStep);

    // Stopping resets the angle to zero at once, and the further pumping shows that no timer tick
    // was left pending.
    icon.stopSpinning();
    EXPECT_EQ (icon.getAngle(), 0.0);

    TestSupport::pumpFor (150);
    EXPECT_EQ (icon.getAngle(), 0.0) << "no turn arrives after stopping";
}

TEST_F (IconComponentTest, DrawsTurnedAboutTheMiddleWhileSpinning)
{
    QV_IconComponent icon (QV_Icons::getInstallIcon(), 1.0f, juce::Colours::black, themes);
    icon.setSize (100, 100);

    // The middle of the tray's floor, upright.
    const juce::Point<float> trayFloor { 50.0f, 94.0f };
    // Upright, the middle of the tray's floor at (50, 94) is inked.
    ASSERT_EQ (KitTestHelpers::render (icon).getPixelAt (50, 94), juce::Colours::black);

    icon.startSpinning();
    // Waiting until the angle is between 0.4π and 1.6π moves the floor point far from its upright
    // spot. At 0.4π it has already moved about 52 pixels around the centre (50, 50), so the turned
    // pixel and the old one are clearly apart.
    ASSERT_TRUE (TestSupport::pumpUntil (
        [&] { return icon.getAngle() > 0.4 * juce::MathConstants<double>::pi && icon.getAngle() < 1.6 * juce::MathConstants<double>::pi; }));

    const auto image = KitTestHelpers::render (icon);
    // The expected position is the upright point rotated by the current angle about the
    // component's centre, the same turn the component applies.
    const auto turned = trayFloor.transformedBy (juce::AffineTransform::rotation ((float) icon.getAngle(), 50.0f, 50.0f));

    EXPECT_EQ (image.getPixelAt (juce::roundToInt (turned.x), juce::roundToInt (turned.y)), juce::Colours::black)
        << "angle " << icon.getAngle();
    EXPECT_EQ (image.getPixelAt (50, 94).getAlpha(), 0);

    icon.stopSpinning();
    // Stopping makes the next render upright again, without waiting for the message loop.
    EXPECT_EQ (KitTestHelpers::render (icon).getPixelAt (50, 94), juce::Colours::black) << "upright again";
}

TEST_F (IconComponentTest, CanBeDestroyedWhileSpinning)
{
    auto icon = std::make_unique<QV_IconComponent> (QV_Icons::getRefreshIcon(), 1.0f, juce::Colours::black, themes);
    // The component is never sized or shown, so the timer runs even without painting.
    icon->startSpinning();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return icon->getAngle() > 0.0; }));

    // Destroying the component while its timer runs, then pumping 120 ms, lets any pending
    // callback arrive after it is gone. The listener count then shows it has removed itself from
    // `themes`.
    icon.reset();
    TestSupport::pumpFor (120);
    EXPECT_EQ (themes.listeners.size(), 1) << "only the look-and-feel still listens";
}

TEST_F (IconComponentTest, StartAndStopFromOtherThreadsTakeEffectOnTheMessageThread)
{
    QV_IconComponent icon (QV_Icons::getRefreshIcon(), 1.0f, juce::Colours::black, themes);
    icon.setSize (50, 50);

    // Runs the call on a new thread and joins it, so the call has returned before the next line
    // runs.
    const auto onAnotherThread = [] (const std::function<void()>& call)
    {
        std::thread worker (call);
        worker.join();
    };

    onAnotherThread ([&] { icon.startSpinning(); });
    // A start from another thread is only queued; the angle moves once pumping lets the message
    // thread act on it.
    EXPECT_EQ (icon.getAngle(), 0.0) << "nothing turns before the message thread runs";
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return icon.getAngle() > 0.0; }, 2000));

    const auto turned = icon.getAngle();
    onAnotherThread ([&] { icon.stopSpinning(); });
    EXPECT_EQ (icon.getAngle(), turned) << "the other thread does not touch the angle itself";
    // The queued stop brings the angle to zero, and the next 150 ms show no earlier queued turn
    // starting it again.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return icon.getAngle() == 0.0; }, 2000));
    TestSupport::pumpFor (150);
    EXPECT_EQ (icon.getAngle(), 0.0) << "stopped, not restarted by a queued turn";

    // Calls racing from two threads: the last one made wins.
    std::thread starter ([&] { for (int i = 0; i < 200; ++i) icon.startSpinning(); });
    // Two hundred starts and stops from two threads interleave. The final stop from a third thread
    // is made last, so pumping must end with the icon stopped.
    std::thread stopper ([&] { for (int i = 0; i < 200; ++i) icon.stopSpinning(); });
    starter.join();
    stopper.join();
    onAnotherThread ([&] { icon.stopSpinning(); });

    TestSupport::pumpFor (150);
    EXPECT_EQ (icon.getAngle(), 0.0);

    // A call on the message thread overtakes one still queued from another thread.
    onAnotherThread ([&] { icon.startSpinning(); });
    // The direct stop on the message thread comes after the queued start in time, and the test
    // expects the angle to stay at zero.
    icon.stopSpinning();
    TestSupport::pumpFor (150);
    EXPECT_EQ (icon.getAngle(), 0.0);
}

TEST_F (IconComponentTest, ARequestFromAnotherThreadIsDroppedWhenTheComponentGoesFirst)
{
    auto icon = std::make_unique<QV_IconComponent> (QV_Icons::getRefreshIcon(), 1.0f, juce::Colours::black, themes);

    // The worker's start request is queued before the component is destroyed, and the message loop
    // runs only afterwards.
    std::thread worker ([&] { icon->startSpinning(); });
    worker.join();
    icon.reset();

    // Pumping lets the queued request be handled, and the listener count shows nothing was added
    // back for the destroyed component.
    TestSupport::pumpFor (120);
    EXPECT_EQ (themes.listeners.size(), 1) << "only the look-and-feel still listens";
}
