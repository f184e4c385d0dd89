#pragma once

#include "kit/images/QV_Icon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The kit's button that shows a vector icon and no caption: the text editor's pencil, the
    header's menu and notifications buttons, the product card's options button.

    Under the kit's look-and-feel it fills its drawing area (its bounds less the margin), or the
    circle centred in it, with the toggle-button background of its state, faded to 0.3 of its
    alpha while disabled and darkened while hovered or pressed, then draws the icon over the
    whole button in its icon colour. A colour set on the button for juce::TextButton's
    textColourOffId or textColourOnId becomes the icon colour.
*/
class QV_IconButton : public juce::Button
{
public:
    /** Shows the icon, which may be null. The icon scale is the share of the drawing area
        that the icon fills, about the area's centre. */
    QV_IconButton (QV_SharedIcon icon, float iconScale, juce::String componentName);
    ~QV_IconButton() override;

    //==============================================================================
    /** Each setter stores its value and repaints, also when the value is unchanged. */
    void setCircular (bool shouldBeCircular);
    void setOutline (bool shouldHaveOutline);

    /** The share of the width left free at the left and at the right, and of the height at the
        top and at the bottom. */
    void setMargin (float newMargin);

    bool isCircular() const noexcept { return circular; }
    bool hasOutline() const noexcept { return outline; }
    float getMargin() const noexcept { return margin; }
    float getIconScale() const noexcept { return iconScale; }
    const QV_Icon* getIcon() const noexcept { return icon.get(); }

    //==============================================================================
    /** Draws the icon fitted into the area, centred and scaled by the icon scale, in the
        button's icon colour (faded while disabled). A null icon draws nothing. */
    void paintIcon (juce::Graphics& g, const QV_Icon* iconToDraw, juce::Rectangle<float> area);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour getIconColour();

    float iconScale;
    QV_SharedIcon icon;
    bool outline = false;
    bool circular = false;
    float margin = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_IconButton)
};
