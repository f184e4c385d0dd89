/*
 * Paints a text button in the kit's text-button colours: a rounded rectangle inset by one pixel,
 * with the caption in the stored font zoomed by the look-and-feel. Unlike the toggle-coloured
 * buttons it ignores the toggle state. While disabled it fades both colours and drops the hover
 * overlay. Without the kit's look-and-feel the framework draws both the background and the text.
 */
#include "kit/buttons/QV_TextButton.h"

#include "kit/buttons/QV_ButtonDrawing.h"

QV_TextButton::QV_TextButton (juce::String text, juce::String componentName)
    : juce::TextButton (componentName), font (QV_Fonts::getCustomFont (20.0f, QV_Fonts::bold))
{
    setButtonText (text);
}

QV_TextButton::~QV_TextButton() = default;

void QV_TextButton::setInvertedColours (bool shouldBeInverted)
{
    invertedColours = shouldBeInverted;
    repaint();
}

void QV_TextButton::setFont (juce::Font newFont)
{
    font = std::move (newFont);
    repaint();
}

void QV_TextButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* kitLookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    if (kitLookAndFeel == nullptr)
    {
        QV_ButtonDrawing::drawFrameworkBackground (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        // The fallback draws the framework's caption with the framework's font, not the stored
        // one.
        getLookAndFeel().drawButtonText (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto width = (float) juce::jmax (0, getWidth() - 2);
    const auto height = (float) juce::jmax (0, getHeight() - 2);
    const juce::Rectangle<float> area (1.0f, 1.0f, width, height);
    // The corner radius is a third of the inset height, limited to 0 to 6. A button 20 high gets
    // 6, one 11 high gets 3.
    const auto cornerSize = juce::jlimit (0.0f, 6.0f, ((float) getHeight() - 2.0f) / 3.0f);

    auto background = kitLookAndFeel->checkAndReturnColour (
        this, { QV_LookAndFeel::textButtonBackgroundColourId, juce::TextButton::buttonColourId });
    auto caption = kitLookAndFeel->checkAndReturnColour (
        this, { QV_LookAndFeel::textButtonTextColourId, juce::TextButton::textColourOffId });
    auto overlay = QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (! isEnabled())
    {
        background = QV_ButtonDrawing::fadedForDisabled (background);
        caption = QV_ButtonDrawing::fadedForDisabled (caption);
        // A disabled button shows no hover or press darkening.
        overlay = juce::Colours::transparentBlack;
    }

    // Swapping after the fade keeps a disabled, inverted button faded too.
    if (invertedColours)
        std::swap (background, caption);

    g.setColour (background);
    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (overlay);
    g.fillRoundedRectangle (area, cornerSize);

    g.setColour (caption);
    g.setFont (QV_ButtonDrawing::zoomed (font, *kitLookAndFeel));
    g.drawText (getButtonText(), area, juce::Justification::centred, true);
}
