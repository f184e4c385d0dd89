/*
 * Draws a shared icon fitted into its bounds and turns it as a busy indicator. The 41 ms timer
 * only marks a turn pending and posts an async update, and handleAsyncUpdate applies any start or
 * stop request posted from another thread before making that turn. Requests made on the message
 * thread apply at once; others go through the atomic pendingRequest, where the latest one wins.
 * Painting places the drawable upright and rotates only the path about the area's centre.
 */
#include "kit/images/QV_IconComponent.h"

#include "kit/images/QV_IconDrawing.h"
#include "kit/themes/QV_ColourIds.h"

#include <utility>

namespace
{
constexpr int spinnerTickMs = 41;
// Fifty steps make a full turn; at 41 ms a tick, that is about 2.05 s per turn.
constexpr double spinnerStep = juce::MathConstants<double>::twoPi / 50.0;
} // namespace

QV_IconComponent::QV_IconComponent (QV_SharedIcon iconToShow, float scaleToUse, juce::Colour colour,
                                    QV_GraphicThemes& themes)
    : QV_Component ("Icon Component", themes), scale (scaleToUse), iconColour (colour), icon (std::move (iconToShow))
{
    setInterceptsMouseClicks (false, false);
}

QV_IconComponent::~QV_IconComponent()
{
    cancelPendingUpdate();
    stopTimer();
}

void QV_IconComponent::setIconColour (juce::Colour colour)
{
    iconColour = colour;
    repaint();
}

void QV_IconComponent::startSpinning()
{
    requestSpinning (SpinRequest::start);
}

void QV_IconComponent::stopSpinning()
{
    requestSpinning (SpinRequest::stop);
}

void QV_IconComponent::requestSpinning (SpinRequest request)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A request posted earlier from another thread is overtaken by this one.
        pendingRequest = SpinRequest::none;
        applySpinRequest (request);
        return;
    }

    // Only the latest request is kept: a start and then a stop, both posted before the update
    // runs, leave just the stop.
    pendingRequest = request;
    triggerAsyncUpdate();
}

void QV_IconComponent::applySpinRequest (SpinRequest request)
{
    // Starting and stopping both put the icon upright, so each spin begins from angle 0.
    angle = 0.0;
    // A turn still queued would tilt the icon again after it was put upright.
    turnPending = false;

    if (request == SpinRequest::start)
        startTimer (spinnerTickMs);
    else
        stopTimer();

    repaint();
}

//==============================================================================
void QV_IconComponent::paint (juce::Graphics& g)
{
    if (icon == nullptr)
        return;

    const auto area = getLocalBounds().toFloat();
    const auto fitting = QV_IconDrawing::getFitting (*icon, area, scale);

    if (icon->drawable != nullptr)
        icon->drawable->drawWithin (g, area.transformedBy (fitting), juce::RectanglePlacement::stretchToFit, 1.0f);

    const auto rotation = juce::AffineTransform::rotation ((float) angle, area.getCentreX(), area.getCentreY());
    QV_IconDrawing::drawPath (g, *icon, fitting, iconColour, rotation);
}

void QV_IconComponent::colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme)
{
    if (newTheme != nullptr)
        iconColour = newTheme->getColourById (QV_ColourIds::labelMainColour);

    QV_Component::colourThemeChanged (themes, newTheme);
}

//==============================================================================
void QV_IconComponent::timerCallback()
{
    // Ticks that arrive before the update runs mark one turn, not several.
    turnPending = true;
    triggerAsyncUpdate();
}

void QV_IconComponent::handleAsyncUpdate()
{
    if (const auto request = pendingRequest.exchange (SpinRequest::none); request != SpinRequest::none)
        applySpinRequest (request);

    // A request applied just above has cleared turnPending, so no turn follows it in the same
    // update.
    if (std::exchange (turnPending, false))
        turnOneStep();
}

void QV_IconComponent::turnOneStep()
{
    angle += spinnerStep;

    if (angle >= juce::MathConstants<double>::twoPi)
        angle -= juce::MathConstants<double>::twoPi;

    repaint();
}
