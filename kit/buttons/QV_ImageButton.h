#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's button that shows a bitmap: the header's logo and account picture, the account
    pictures of the account callout and the General page.

    The image is drawn into the drawing area (the bounds less the margin) with its placement;
    a circular button clips it to the circle centred in that area, which casts a thin shadow
    in calloutBoxOutlineColourId. The hover and press overlay and, when asked for, a 1-pixel
    outline in toggleButtonOutlineColourId follow the same circle or rectangle. A null image
    draws nothing in its place.
*/
class QV_ImageButton : public juce::Button
{
public:
    /** Not circular, no outline, no margin; images only reduced in size, centred. */
    QV_ImageButton (juce::String componentName, juce::Image image);
    ~QV_ImageButton() override;

    //==============================================================================
    /** Each setter stores its value and repaints, also when the value is unchanged. */
    void setCircular (bool shouldBeCircular);
    void setOutline (bool shouldHaveOutline);
    void setMargin (float newMargin);
    void setImage (juce::Image newImage);
    void setImagePlacement (juce::RectanglePlacement newPlacement);

    bool isCircular() const noexcept { return circular; }
    bool hasOutline() const noexcept { return outline; }
    float getMargin() const noexcept { return margin; }
    const juce::Image& getImage() const noexcept { return image; }
    juce::RectanglePlacement getImagePlacement() const noexcept { return imagePlacement; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool outline = false;
    bool circular = false;
    juce::Image image;
    juce::RectanglePlacement imagePlacement { juce::RectanglePlacement::centred
                                              | juce::RectanglePlacement::onlyReduceInSize };
    float margin = 0.0f;
    juce::DropShadow shadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ImageButton)
};
