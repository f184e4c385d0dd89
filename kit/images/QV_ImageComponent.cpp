/*
 * Sets up an image view whose image is stretched over its whole bounds.
 */
#include "kit/images/QV_ImageComponent.h"

QV_ImageComponent::QV_ImageComponent (const juce::String& componentName)
    : juce::ImageComponent (componentName)
{
    setImagePlacement (juce::RectanglePlacement::stretchToFit);
}

QV_ImageComponent::~QV_ImageComponent() = default;
