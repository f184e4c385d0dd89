#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An image view that stretches its image over its whole bounds, whatever the image's
    proportions (the product card's picture). Images are set with setImage.
*/
class QV_ImageComponent final : public juce::ImageComponent
{
public:
    explicit QV_ImageComponent (const juce::String& componentName);
    ~QV_ImageComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ImageComponent)
};
