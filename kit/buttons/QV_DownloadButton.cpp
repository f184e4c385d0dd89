/*
 * Draws a pill-shaped download button whose caption and filled bar follow a download's state and
 * progress, both set by its owner. A state change enables or disables the button later, from the
 * message loop, through an asynchronous update, and only the idle state enables it; progress
 * repaints at once.
 */
#include "kit/buttons/QV_DownloadButton.h"

#include "kit/buttons/QV_ButtonDrawing.h"

#include <cmath>

QV_DownloadButton::QV_DownloadButton (juce::String text, juce::String componentName)
    : juce::ToggleButton (text), font (QV_Fonts::getCustomFont (16.0f, QV_Fonts::bold))
{
    setName (componentName);
    // The toggle state picks the on or off kit colours, so clicks leave it alone and the owner
    // sets it.
    setClickingTogglesState (false);
}

QV_DownloadButton::~QV_DownloadButton()
{
    cancelPendingUpdate();
}

//==============================================================================
void QV_DownloadButton::setDownloadState (int newState)
{
    state = newState;
    triggerAsyncUpdate();
}

void QV_DownloadButton::setProgress (float newProgress)
{
    progress = newProgress;
    repaint();
}

void QV_DownloadButton::setFont (juce::Font newFont)
{
    font = std::move (newFont);
    repaint();
}

void QV_DownloadButton::handleAsyncUpdate()
{
    setEnabled (state == idle);
    repaint();
}

//==============================================================================
juce::String QV_DownloadButton::getDisplayedText() const
{
    switch (state)
    {
        case waiting:
            return "WAITING";
        // Example: progress 0.125 gives 12.5, which rounds to 12 and reads 12%.
        case downloading:
            // A negative progress shows the word rather than a percentage.
            if (progress < 0.0f)
                return "DOWNLOADING";

            // nearbyint rounds halves to even in the default rounding mode.
            return juce::String ((int) std::nearbyint ((double) progress * 100.0)) + "%";
        case installing:
            return "INSTALLING";
        default:
            return getButtonText();
    }
}

void QV_DownloadButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    // Under any other look-and-feel the plain toggle button drawing is used.
    if (lookAndFeel == nullptr)
    {
        juce::ToggleButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const juce::Graphics::ScopedSaveState savedState (g);
    // Example: a 120 by 40 button gives a 118 by 38 inner box with corner size 19, and an outer
    // path 116 by 36 at 2, 2.
    const auto innerWidth = getWidth() > 2 ? getWidth() - 2 : 0;
    const auto innerHeight = juce::jmax (getHeight(), 2) - 2;
    const auto cornerSize = (float) innerHeight / 2.0f;

    juce::Path outer, inner;
    outer.addRoundedRectangle (2.0f,
                               2.0f,
                               (float) juce::jmax (0, innerWidth - 2),
                               (float) juce::jmax (0, innerHeight - 2),
                               cornerSize);
    inner.addRoundedRectangle (1.0f, 1.0f, (float) innerWidth, (float) innerHeight, cornerSize);

    const auto colours = QV_ButtonDrawing::getToggleColours (*lookAndFeel, *this);

    // The shadow is drawn before the clip is reduced, so the clip does not cut it off.
    shadow.colour = lookAndFeel->checkAndReturnColour (this, { QV_LookAndFeel::calloutBoxOutlineColourId });
    shadow.radius = 1;
    shadow.drawForPath (g, outer);

    // Everything after this is clipped to the inner rounded box, which trims the bar's square
    // corners and any bar wider than the box.
    g.reduceClipRegion (inner);
    g.setColour (colours.background);
    g.fillPath (outer);

    // The bar uses the caption colour; a negative progress gives no bar.
    const auto barWidth = juce::jmax (0, (int) (progress * (float) innerWidth));
    g.setColour (colours.caption);
    g.fillRect (1, 1, barWidth, innerHeight);

    // The hover or press overlay goes over the bar and under the outline.
    g.setColour (QV_ButtonDrawing::getOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillPath (outer);
    g.setColour (colours.outline);
    g.strokePath (outer, juce::PathStrokeType (2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded));

    // From half way the bar lies under the percentage, so it takes black or white instead.
    auto textColour = colours.caption;

    if (state == downloading && progress >= 0.5f)
        textColour = textColour.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white;

    g.setColour (textColour);
    g.setFont (QV_ButtonDrawing::zoomed (font, *lookAndFeel));
    // Up to two lines, centred in the inner box.
    g.drawFittedText (getDisplayedText(), { 1, 1, innerWidth, innerHeight }, juce::Justification::centred, 2, 0.0f);
}
