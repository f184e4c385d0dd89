/*
 * Checks the switch toggle's animated knob. A state change sets a target position of 0 or 1. The
 * knob then moves one step per paint, getStepsLeft counts the steps still to go, and
 * getKnobPosition reports where it is. The first fixture drives paints itself by rendering off
 * screen. The second shows the switch in a ThemedDesktopWindow, so that the framework's repaints
 * and the switch's timer drive the slide, as in the application.
 */
#include "KitButtonsTestHelpers.h"
#include "ThemedDesktopWindow.h"

#include "kit/buttons/QV_SwitchToggle.h"
#include "tests/support/TestSupport.h"

using namespace KitButtonsTestHelpers;

namespace
{
class SwitchToggleTest : public KitButtonsTest
{
protected:
    SwitchToggleTest()
    {
        // Gives the switch a 40 x 20 parent that it fills, so the pixel coordinates below refer to
        // that size.
        placeFillingTheParent (toggle, 40, 20);
    }

    /** Sets the state without a click and waits for the switch to hear of it. */
    void setOn (bool on)
    {
        // No notification is sent, and the target is seen to change only after the message loop
        // runs, so the helper pumps until the switch reports it.
        toggle.setToggleState (on, juce::dontSendNotification);
        ASSERT_TRUE (TestSupport::pumpUntil ([this, on] { return toggle.getTargetPosition() == (on ? 1.0f : 0.0f); }));
    }

    /** Paints until the slide has no step left; returns the knob positions it went through. */
    std::vector<float> paintToTheEnd()
    {
        std::vector<float> positions;

        // Each off-screen render takes exactly one step, so the loop ends once the step count
        // reaches zero.
        while (toggle.getStepsLeft() > 0)
        {
            KitTestHelpers::render (toggle);
            positions.push_back (toggle.getKnobPosition());
        }

        return positions;
    }

    QV_SwitchToggle toggle { "OpenGL" };
};
} // namespace

TEST_F (SwitchToggleTest, StartsOffAtRestWithoutCaption)
{
    EXPECT_EQ (toggle.getName(), "OpenGL");
    EXPECT_TRUE (toggle.getButtonText().isEmpty());
    EXPECT_TRUE (toggle.getClickingTogglesState());
    EXPECT_EQ (toggle.getKnobPosition(), 0.0f);
    EXPECT_EQ (toggle.getStepsLeft(), 0);
    EXPECT_FALSE (toggle.isSliding());
}

TEST_F (SwitchToggleTest, DrawsTheKnobAtEitherEndAndTheTrackFadedWhenOff)
{
    struct Case
    {
        bool on;
        juce::Point<int> knobCentre, track;
        juce::Colour trackColour;
    };

    // Track (1, 1, 38, 18); knob (1, 1, 18, 18) off, (20, 1, 18, 18) on.
    for (const auto& c : { Case { false, { 10, 10 }, { 30, 10 }, Bright::accent.withAlpha ((juce::uint8) 76) },
                           Case { true, { 29, 10 }, { 9, 10 }, Bright::accent } })
    {
        // Because the knob moves only on paints, the slide is finished first, and one more render
        // below captures the final picture.
        setOn (c.on);
        paintToTheEnd();
        const auto image = KitTestHelpers::render (toggle);

        // The off knob (1, 1, 18, 18) centres at (10, 10) and the on knob (20, 1, 18, 18) at (29,
        // 10). The track point is taken from the half the knob is not on.
        EXPECT_TRUE (pixelIs (image, c.knobCentre.x, c.knobCentre.y, juce::Colours::white)) << "on " << c.on;
        // The off track is the accent at alpha 76 out of 255, about 30 %. Each check allows a
        // tolerance of 3.
        EXPECT_TRUE (pixelIs (image, c.track.x, c.track.y, c.trackColour, 3)) << "on " << c.on;
    }
}

TEST_F (SwitchToggleTest, KnobStaysWhiteInTheDarkTheme)
{
    themes.setCurrentColourTheme ("Dark");
    setOn (true);
    paintToTheEnd();
    const auto image = KitTestHelpers::render (toggle);

    EXPECT_TRUE (pixelIs (image, 29, 10, juce::Colours::white));
    // Under the dark theme the knob stays white while the track takes the dark accent.
    EXPECT_TRUE (pixelIs (image, 9, 10, Dark::accent));
}

TEST_F (SwitchToggleTest, UsesItsOwnButtonColourForTheOffTrackUnfaded)
{
    const juce::Colour own { 0xff3366cc };
    // The switch's own button colour replaces the theme colour for the off track. (30, 10) lies on
    // the off side and must show that colour unfaded.
    toggle.setColour (juce::TextButton::buttonColourId, own);

    EXPECT_TRUE (pixelIs (KitTestHelpers::render (toggle), 30, 10, own));
}

TEST_F (SwitchToggleTest, MovesTheKnobOneStepPerPaintInFiveSteps)
{
    setOn (true);
    // Changing the state only sets the target. The knob position waits for the first paint.
    EXPECT_EQ (toggle.getKnobPosition(), 0.0f) << "nothing moves before a paint";

    const auto positions = paintToTheEnd();
    ASSERT_EQ (positions.size(), 5u);

    // Five equal steps from 0 to 1: 0.2, 0.4, 0.6, 0.8, 1.0.
    for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_NEAR (positions[i], 0.2f * (float) (i + 1), 1.0e-5f);

    EXPECT_EQ (toggle.getKnobPosition(), 1.0f) << "the last step lands exactly on the end";
}

TEST_F (SwitchToggleTest, ReversesFromWhereTheKnobIsWithoutJumping)
{
    setOn (true);
    KitTestHelpers::render (toggle);
    KitTestHelpers::render (toggle);
    // Two paints after turning on leave the knob at 0.4.
    ASSERT_NEAR (toggle.getKnobPosition(), 0.4f, 1.0e-5f);

    // Reversing restarts a full five steps from 0.4, so each one covers 0.4 / 5 = 0.08 back to 0.
    setOn (false);
    EXPECT_EQ (toggle.getStepsLeft(), 5);
    auto previous = toggle.getKnobPosition();

    for (const auto position : paintToTheEnd())
    {
        EXPECT_NEAR (previous - position, 0.08f, 1.0e-5f);
        previous = position;
    }

    EXPECT_EQ (toggle.getKnobPosition(), 0.0f);
}

TEST_F (SwitchToggleTest, FollowsTheValueItIsBoundToAndWritesItWhenClicked)
{
    juce::Value setting (false);
    // Binding the toggle state to an outside Value means that Value drives the switch, and clicks
    // write back to it.
    toggle.getToggleStateValue().referTo (setting);

    // The Value change reaches the switch asynchronously, hence the pump before checking the
    // target.
    setting = true;
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return toggle.getTargetPosition() == 1.0f; }));
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (paintToTheEnd().size(), 5u);

    // Clicking toggles the state and writes false into the bound Value, which also happens
    // asynchronously, then slides back in five steps.
    toggle.triggerClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&setting] { return ! (bool) setting.getValue(); }));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return toggle.getTargetPosition() == 0.0f; }));
    EXPECT_EQ (paintToTheEnd().size(), 5u);
}

//==============================================================================
namespace
{
/** A switch on a window of its own, so that the framework paints it when it asks. */
class ShownSwitchToggleTest : public KitButtonsTest
{
protected:
    ShownSwitchToggleTest()
    {
        toggle.setBounds (10, 10, 40, 20);
        window.addAndMakeVisible (toggle);
        window.show();
        // Pumps for 100 ms so the window is on screen and its first paints are done before a test
        // starts.
        TestSupport::pumpFor (100);
    }

    ThemedDesktopWindow window { lookAndFeel, 60, 40 };
    QV_SwitchToggle toggle { "Focus Outline Toggle" };
};
} // namespace

TEST_F (ShownSwitchToggleTest, SlidesThroughTheMessageLoopInFortyMillisecondSteps)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    toggle.setToggleState (true, juce::dontSendNotification);
    // Waits for the slide to begin before sampling positions.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return toggle.isSliding(); }));

    std::vector<float> seen;
    const auto finished = TestSupport::pumpUntil (
        [&]
        {
            const auto position = toggle.getKnobPosition();

            // Records each new positive position once. A repeated value only means no paint
            // happened since the last poll.
            if (position > 0.0f && (seen.empty() || position != seen.back()))
                seen.push_back (position);

            return ! toggle.isSliding();
        },
        3000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    ASSERT_TRUE (finished);
    EXPECT_EQ (toggle.getKnobPosition(), 1.0f);
    // Five distinct positions show that no paint was skipped or merged into another.
    ASSERT_EQ (seen.size(), 5u) << "one paint per tick, each seen by the 5 ms polling";

    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_NEAR (seen[i], 0.2f * (float) (i + 1), 1.0e-5f);

    // At most the first step comes from the state change's own repaint: the other four wait
    // for ticks of 40 ms each, and the timer stops at the tick after the last one.
    EXPECT_GE (elapsed, 3 * 40.0);
}

TEST_F (ShownSwitchToggleTest, KeepsTheKnobWhileHiddenAndFinishesOnceShown)
{
    toggle.setVisible (false);
    toggle.setToggleState (true, juce::dontSendNotification);
    TestSupport::pumpFor (250);

    // A hidden switch is not painted, so the knob has not moved even after 250 ms.
    EXPECT_EQ (toggle.getKnobPosition(), 0.0f);
    // The slide is still pending and resumes once the switch is shown again.
    EXPECT_TRUE (toggle.isSliding()) << "the timer keeps asking for repaints";

    toggle.setVisible (true);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! toggle.isSliding(); }, 3000));
    EXPECT_EQ (toggle.getKnobPosition(), 1.0f);
}
