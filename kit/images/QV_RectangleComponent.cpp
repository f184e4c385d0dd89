/*
 * Paints its whole local bounds in one colour, set at construction or by setFillColour, which
 * repaints at once; the constructor registers it as hidden from accessibility clients.
 */
#include "kit/images/QV_RectangleComponent.h"

#include "kit/base/QV_AccessibilityHelpers.h"

QV_RectangleComponent::QV_RectangleComponent (juce::Colour colourToFillWith)
    : fillColour (colourToFillWith)
{
    QV_AccessibilityHelpers::makeComponentAccessible (*this, false, {});
}

QV_RectangleComponent::~QV_RectangleComponent() = default;

void QV_RectangleComponent::setFillColour (juce::Colour newColour)
{
    fillColour = newColour;
    repaint();
}

void QV_RectangleComponent::paint (juce::Graphics& g)
{
    g.setColour (fillColour);
    g.fillRect (getLocalBounds());
}
