/*
 * Draws a hyperlink button's caption itself, in its own font and justification, and sends clicks
 * to PlatformOpener::openWebPage rather than to the framework hyperlink's launch. Both clicked
 * overloads end in that same call. paintButton takes its colour and zoom from the kit's
 * look-and-feel when there is one. Otherwise it draws the framework's background and uses the
 * hyperlink colour with the unzoomed font.
 */
#include "kit/buttons/QV_HyperLinkButton.h"

#include "ground/platform/PlatformOpener.h"
#include "kit/buttons/QV_ButtonDrawing.h"

QV_HyperLinkButton::QV_HyperLinkButton (juce::String text, juce::URL url, juce::String componentName)
    : juce::HyperlinkButton (text, url), font (QV_Fonts::getCustomFont (20.0f, QV_Fonts::regular))
{
    setName (componentName);
}

QV_HyperLinkButton::~QV_HyperLinkButton() = default;

void QV_HyperLinkButton::setJustification (juce::Justification newJustification)
{
    justification = newJustification;
    // Keeps the base class's justification in step with the stored one, but paintButton draws with
    // the stored copy.
    setJustificationType (newJustification);
    repaint();
}

void QV_HyperLinkButton::setFont (juce::Font newFont)
{
    font = std::move (newFont);
    // The framework copy is handed horizontallyCentred whatever was set with setJustification;
    // drawing here uses only the stored font and justification.
    juce::HyperlinkButton::setFont (font, true, juce::Justification::horizontallyCentred);
    repaint();
}

void QV_HyperLinkButton::clicked()
{
    // JUCE's own hyperlink launches the browser through a shell command string on Linux.
    PlatformOpener::openWebPage (getURL());
}

void QV_HyperLinkButton::clicked (const juce::ModifierKeys&)
{
    // The modifier-key overload forwards to the plain one, so the page opens the same way whatever
    // keys are held.
    clicked();
}

void QV_HyperLinkButton::paintButton (juce::Graphics& g,
                                      bool shouldDrawButtonAsHighlighted,
                                      bool shouldDrawButtonAsDown)
{
    const auto overlay = QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    // Underlining the member itself means a font given to setFont without underline is still drawn
    // underlined, and it stays so afterwards.
    font.setUnderline (true);

    if (auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this))
    {
        const auto colour = lookAndFeel->checkAndReturnColour (this,
                                                               { QV_LookAndFeel::labelMainColourId,
                                                                 juce::TextButton::textColourOnId,
                                                                 juce::TextButton::textColourOffId });
        drawCaption (g, colour.overlaidWith (overlay), QV_ButtonDrawing::zoomed (font, *lookAndFeel));
        return;
    }

    // Another look-and-feel has no zoom: the caption keeps the font's own height.
    getLookAndFeel().drawButtonBackground (g,
                                           *this,
                                           findColour (juce::TextButton::buttonColourId),
                                           shouldDrawButtonAsHighlighted,
                                           shouldDrawButtonAsDown);
    drawCaption (g, findColour (juce::HyperlinkButton::textColourId).overlaidWith (overlay), font);
}

void QV_HyperLinkButton::drawCaption (juce::Graphics& g, juce::Colour colour, const juce::Font& fontToUse)
{
    g.setColour (colour);
    g.setFont (fontToUse);
    // The text is inset by one pixel on each side, and jmax keeps the size from going negative
    // below 2 pixels. The last argument puts an ellipsis on text too wide for the rectangle.
    g.drawText (getButtonText(),
                juce::Rectangle<int> (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2)),
                justification,
                true);
}
