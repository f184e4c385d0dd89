/*
 * Paints the kit's pill-shaped toggle when the kit's look-and-feel is found for it, and hands
 * painting back to the framework otherwise. Every colour, the shadow's included, is looked up at
 * each paint, so a theme switch shows at the next repaint; the button itself keeps only the
 * caption font and the shadow.
 */
#include "kit/buttons/QV_ToggleButton.h"

#include "kit/buttons/QV_ButtonDrawing.h"

QV_ToggleButton::QV_ToggleButton (juce::String text, juce::String componentName)
    : juce::ToggleButton (text), font (QV_Fonts::getCustomFont (16.0f, QV_Fonts::bold))
{
    setName (componentName);
}

QV_ToggleButton::~QV_ToggleButton() = default;

void QV_ToggleButton::setFont (juce::Font newFont)
{
    font = std::move (newFont);
    repaint();
}

void QV_ToggleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    // Every colour below comes from the kit's look-and-feel, so without one the framework draws
    // the toggle.
    if (lookAndFeel == nullptr)
    {
        juce::ToggleButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto colours = QV_ButtonDrawing::getToggleColours (*lookAndFeel, *this);
    const auto width = (float) getWidth(), height = (float) getHeight();
    juce::Path pill;
    // Inset by 2 on each side; the radius asks for half the height less 2, which the framework
    // limits to half the pill's height (19 becomes 18 for a height of 40), giving round ends.
    pill.addRoundedRectangle (2.0f,
                              2.0f,
                              juce::jmax (0.0f, width - 4.0f),
                              juce::jmax (0.0f, height - 4.0f),
                              juce::jmax (0.0f, (height - 2.0f) / 2.0f));

    shadow.colour = lookAndFeel->checkAndReturnColour (this, { QV_LookAndFeel::calloutBoxOutlineColourId });
    shadow.radius = 1;
    shadow.drawForPath (g, pill);

    g.setColour (colours.background);
    g.fillPath (pill);
    // The overlay goes over the fill, so hovering or pressing darkens whichever colour the state
    // chose.
    g.setColour (QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillPath (pill);

    g.setColour (colours.outline);
    g.strokePath (pill, juce::PathStrokeType (2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded));

    g.setColour (colours.caption);
    g.setFont (QV_ButtonDrawing::zoomed (font, *lookAndFeel));
    // At most two lines inside a 1-pixel inset; a minimum scale of 0 leaves horizontal squeezing
    // to the framework's default.
    g.drawFittedText (getButtonText(),
                      juce::Rectangle<int> (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2)),
                      juce::Justification::centred,
                      2,
                      0.0f);
}
