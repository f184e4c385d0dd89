#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's on/off switch: a rounded track with a white knob that slides to the other end
    when the toggle state changes.

    It follows its own toggle-state value (getToggleStateValue()), so an owner binds it to a
    setting with juce::Value::referTo: a click writes the setting, and a change of the setting
    moves the knob. The knob moves one step per paint, five steps in all, while a 40 ms timer
    asks for repaints; a hidden switch keeps its knob where it is until it is shown again.
    Clicking toggles the state (the framework's behaviour).
*/
class QV_SwitchToggle : public juce::ToggleButton,
                        private juce::Timer,
                        private juce::Value::Listener
{
public:
    /** No caption, knob at rest at the off end. */
    explicit QV_SwitchToggle (juce::String componentName);
    ~QV_SwitchToggle() override;

    /** Where the knob is drawn: 0 at the off (left) end, 1 at the on (right) end. */
    float getKnobPosition() const noexcept { return knobPosition; }

    /** The end the knob is moving to, or rests at. */
    float getTargetPosition() const noexcept { return targetPosition; }

    /** The steps of the slide still to be painted. */
    int getStepsLeft() const noexcept { return stepsLeft; }

    /** True while the slide's timer runs. */
    bool isSliding() const noexcept { return isTimerRunning(); }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void timerCallback() override;
    void valueChanged (juce::Value& value) override;

    /** Moves the knob one step on, or reports the end it rests at. */
    float advanceKnob();

    juce::Colour getTrackColour();

    float knobPosition = 0.0f;
    float targetPosition = 0.0f;
    int stepsLeft = 0;
    float stepDelta = 0.0f;
    int numSteps = 5;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_SwitchToggle)
};
