/*
 * Animates a switch's knob between 0 and 1. valueChanged listens to the button's own toggle-state
 * value and sets a target and a per-step delta. A timer asks for repaints, and each paintButton
 * call moves the knob one step through advanceKnob. The knob therefore moves only as fast as
 * paints happen. The timer stops once the knob sits at the end the toggle state points to.
 */
#include "kit/buttons/QV_SwitchToggle.h"

#include "kit/buttons/QV_ButtonDrawing.h"

namespace
{
constexpr int slideStepIntervalMs = 40;
constexpr juce::uint8 onTrackAlpha = 255;
constexpr juce::uint8 offTrackAlpha = 76; // 0.3 of 255, halves to even
} // namespace

QV_SwitchToggle::QV_SwitchToggle (juce::String componentName)
{
    setName (componentName);
    // Listening to the toggle-state Value catches changes from referTo or setToggleState as well
    // as clicks.
    getToggleStateValue().addListener (this);
}

QV_SwitchToggle::~QV_SwitchToggle()
{
    getToggleStateValue().removeListener (this);
    stopTimer();
}

//==============================================================================
void QV_SwitchToggle::valueChanged (juce::Value&)
{
    const auto newTarget = getToggleState() ? 1.0f : 0.0f;

    // A repeated change to the same end leaves a slide in progress alone rather than restarting
    // it.
    if (newTarget != targetPosition)
    {
        if (numSteps > 0)
        {
            targetPosition = newTarget;
            stepsLeft = numSteps;
            // The delta is measured from where the knob is now, so a reversal mid-slide runs back
            // smoothly. For example, going from 0.4 to 0 in 5 steps moves -0.08 a step.
            stepDelta = (newTarget - knobPosition) / (float) numSteps;
        }
        else
        {
            knobPosition = targetPosition = newTarget;
            stepsLeft = 0;
        }
    }

    // Started even when the target did not change; timerCallback stops it once the knob is at the
    // end.
    startTimer (slideStepIntervalMs);
}

void QV_SwitchToggle::timerCallback()
{
    const auto isOn = getToggleState();

    // Exact float comparison works because advanceKnob sets the last step to the target itself
    // instead of adding the delta.
    if ((isOn && knobPosition == 1.0f) || (! isOn && knobPosition == 0.0f))
        stopTimer();

    repaint();
}

float QV_SwitchToggle::advanceKnob()
{
    if (stepsLeft <= 0)
        return targetPosition;

    --stepsLeft;

    // The last step lands on the target exactly, so float drift from adding the delta five times
    // cannot leave the knob short.
    if (stepsLeft == 0)
        knobPosition = targetPosition;
    else
        knobPosition += stepDelta;

    return knobPosition;
}

//==============================================================================
juce::Colour QV_SwitchToggle::getTrackColour()
{
    return QV_ButtonDrawing::getStateColour (
        *this,
        juce::TextButton::buttonColourId,
        juce::TextButton::buttonOnColourId,
        [this] (QV_LookAndFeel& lookAndFeel, int)
        {
            // The state id handed in is ignored. The kit's accent is made opaque when on and faint
            // when off.
            const auto accent = lookAndFeel.checkAndReturnColour (
                this, { QV_LookAndFeel::textButtonBackgroundColourId, juce::TextButton::buttonColourId });
            return accent.withAlpha (getToggleState() ? onTrackAlpha : offTrackAlpha);
        });
}

void QV_SwitchToggle::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The height is taken as at least 2, so the track height and corner radius never go negative.
    const auto height = (float) juce::jmax (getHeight(), 2);
    const auto trackHeight = height - 2.0f;
    const auto trackWidth = getWidth() > 2 ? (float) getWidth() - 2.0f : 0.0f;
    const juce::Rectangle<float> track (1.0f, 1.0f, trackWidth, trackHeight);
    const auto cornerSize = trackHeight / 2.0f;

    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);
    const auto outline = lookAndFeel != nullptr
                             ? lookAndFeel->checkAndReturnColour (this, { QV_LookAndFeel::toggleButtonOutlineColourId })
                             : juce::Colours::transparentBlack;

    g.setColour (getTrackColour());
    g.fillRoundedRectangle (track, cornerSize);
    g.setColour (QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (track, cornerSize);
    g.setColour (outline);
    g.drawRoundedRectangle (track, cornerSize, 1.0f);

    const auto diameter = juce::jmax (trackHeight, 0.0f);
    const auto radius = diameter / 2.0f;
    // The knob centre is position times track width, kept at least a radius in from each end. For
    // example, at 40x20 the track is 38 wide and 18 high with radius 9: on gives a centre of 29,
    // off gives 10.
    const auto centreX = juce::jmax (1.0f + radius, juce::jmin (advanceKnob() * trackWidth, trackWidth - radius));
    const juce::Rectangle<float> knob (centreX - radius, 1.0f, diameter, diameter);

    g.setColour (juce::Colours::white);
    g.fillEllipse (knob);
    g.setColour (outline);
    g.drawEllipse (knob, 1.0f);
}
