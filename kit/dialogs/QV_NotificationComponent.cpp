/*
 * Draws a filled circle in a badge colour with one line of text centred on it. The text, both
 * colours and a 16-point bold font are public fields that are read again on every paint, so a
 * changed field shows only after a repaint.
 */
#include "kit/dialogs/QV_NotificationComponent.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_Fonts.h"

QV_NotificationComponent::QV_NotificationComponent (juce::String textToShow,
                                                    juce::Colour colourOfText,
                                                    juce::Colour colourOfBadge,
                                                    QV_GraphicThemes& themes)
    : QV_Component ("Notification Badge", themes),
      text (std::move (textToShow)),
      textColour (colourOfText),
      badgeColour (colourOfBadge),
      font (QV_Fonts::getCustomFont (16.0f, QV_Fonts::bold))
{
    // Hidden from accessibility clients, so a screen reader skips the badge.
    QV_AccessibilityHelpers::makeComponentAccessible (*this, false, {});
}

QV_NotificationComponent::~QV_NotificationComponent() = default;

void QV_NotificationComponent::paint (juce::Graphics& g)
{
    // Inset by one pixel on each side and clamped so that a component of 2 pixels or less gets an
    // empty area: a 20 by 20 badge draws an 18 by 18 disc at (1, 1).
    const juce::Rectangle<int> inner (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));

    g.setColour (badgeColour);
    g.fillEllipse (inner.toFloat());

    g.setFont (font);
    g.setColour (textColour);
    g.drawFittedText (text, inner, juce::Justification::centred, 1);
}
