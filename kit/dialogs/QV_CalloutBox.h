#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's call-out box with a switch for the Escape key. Built and owned by
    QV_CalloutPresenter, which sets the switch to whether the box is dismissible.
*/
class QV_CalloutBox final : public juce::CallOutBox
{
public:
    /** As the framework's: the box shows the content, pointing at the area, inside the parent
        (on the desktop when the parent is null). Escape closes it until told otherwise. */
    QV_CalloutBox (juce::Component& content, juce::Rectangle<int> areaToPointTo, juce::Component* parent);

    /** With the switch on, Escape dismisses the box the framework's way (only once more than
        200 ms have passed since it was built, and after the current event) and is used;
        without it, and for any other key, the key is not used. */
    bool keyPressed (const juce::KeyPress& key) override;

    bool escapeKeyDismisses = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_CalloutBox)
};
