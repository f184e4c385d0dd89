#pragma once

#include "kit/themes/QV_Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's pill-shaped toggle button with a caption of at most two lines: the product
    card's action buttons.

    Clicking toggles it (the framework's behaviour) unless its owner turns that off. Under the
    kit's look-and-feel it is drawn in the toggle-button colours of its state, with a thin
    shadow and an outline, darkened while hovered or pressed; it does not fade when disabled.
*/
class QV_ToggleButton : public juce::ToggleButton
{
public:
    /** Bold 16, the framework's default shadow. */
    QV_ToggleButton (juce::String text, juce::String componentName);
    ~QV_ToggleButton() override;

    /** The caption font, before the look-and-feel's zoom. Repaints. */
    void setFont (juce::Font newFont);
    const juce::Font& getFont() const noexcept { return font; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Font font;
    juce::DropShadow shadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ToggleButton)
};
