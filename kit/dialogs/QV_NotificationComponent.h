#pragma once

#include "kit/base/QV_Component.h"

/** A circular badge with a short centred text: the number of unseen notifications in the
    header, "!" on a product card.

    Its colours do not follow the theme. The owner may replace the text (or any other field)
    and then repaint it. Hidden from accessibility clients; takes no keyboard focus.
*/
class QV_NotificationComponent final : public QV_Component
{
public:
    QV_NotificationComponent (juce::String textToShow,
                              juce::Colour colourOfText,
                              juce::Colour colourOfBadge,
                              QV_GraphicThemes& themes);
    ~QV_NotificationComponent() override;

    /** A disc inset by 1 pixel, with the text fitted into the same area on one line:
        squeezed horizontally first, then shortened with an ellipsis. */
    void paint (juce::Graphics& g) override;

    //==============================================================================
    juce::String text;
    juce::Colour textColour;
    juce::Colour badgeColour;
    juce::Font font;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_NotificationComponent)
};
