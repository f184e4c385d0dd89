#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A plain area filled with one colour: the dimming overlay of the page frame and of the
    callout presenter, and the separators of the popup menu.

    It does not follow the colour theme. It is hidden from accessibility clients and takes no
    keyboard focus, but it receives mouse clicks like any component.
*/
class QV_RectangleComponent final : public juce::Component
{
public:
    explicit QV_RectangleComponent (juce::Colour colourToFillWith);
    ~QV_RectangleComponent() override;

    /** Fills with this colour from now on, and repaints. */
    void setFillColour (juce::Colour newColour);

    juce::Colour getFillColour() const noexcept { return fillColour; }

    void paint (juce::Graphics& g) override;

private:
    juce::Colour fillColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_RectangleComponent)
};
