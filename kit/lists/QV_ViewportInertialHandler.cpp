/*
 * Scrolls a viewport by mouse drags and keeps it moving after the release. mouseDrag records the
 * view position at the gesture's first real move and sets the view to that start minus the
 * pointer's offset from the press. The resulting moves of the viewed component, heard through
 * componentMovedOrResized, turn each view step into velocity. mouseUp copies that velocity into
 * speed and starts a 16 ms timer that multiplies speed by friction and moves the view until a step
 * would be under one pixel.
 */
#include "kit/lists/QV_ViewportInertialHandler.h"

#include <cmath>

namespace
{
constexpr int tickMs = 16;

bool anyTouchSource()
{
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isTouch())
            return true;

    return false;
}
} // namespace

//==============================================================================
QV_ViewportInertialHandler::QV_ViewportInertialHandler (juce::Viewport& viewportToScroll,
                                                        juce::Component& viewedComponent,
                                                        Axis axisToUse)
    : axis (axisToUse), viewport (&viewportToScroll), watchedComponent (&viewedComponent)
{
    // Only when a touch source exists does the viewport scroll on drag, and then only for sources
    // that cannot hover.
    if (anyTouchSource())
        viewport->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);

    watchedComponent->addComponentListener (this);
    // Both scrollbars are hidden, while scrolling without them stays allowed along the chosen
    // axis.
    viewport->setScrollBarsShown (false, false, axis == Axis::vertical, axis == Axis::horizontal);
}

QV_ViewportInertialHandler::~QV_ViewportInertialHandler()
{
    watchedComponent->removeComponentListener (this);
}

//==============================================================================
void QV_ViewportInertialHandler::mouseDrag (const juce::MouseEvent& e)
{
    if (! enabled || isBlockedByIgnoreDragFlag (e.eventComponent))
        return;

    if (! dragging)
    {
        dragging = true;
        dragStartPosition = viewport->getViewPosition();
        lastPosition = dragStartPosition;
    }

    const auto offset = (e.position - e.mouseDownPosition).roundToInt();

    if (! moved)
    {
        // A drag event with no net offset is not yet a move, so a plain click leaves speed 0 at
        // the release.
        if (offset.isOrigin())
            return;

        moved = true;
    }

    if (viewport->getScrollOnDragMode() != juce::Viewport::ScrollOnDragMode::never
        && viewport->getViewedComponent() != nullptr)
        viewport->setViewPosition (dragStartPosition - offset);
}

void QV_ViewportInertialHandler::mouseUp (const juce::MouseEvent& e)
{
    if (! enabled)
        return;

    // A last step of 20 pixels gives 19 pixels on the first tick, then less on each one; the timer
    // stops after 59 ticks, once 20 × 0.95^n falls below 1.
    speed = moved ? velocity : 0.0f;
    velocity = 0.0f;
    lastPosition = {};
    friction = 0.95f;
    dragging = false;
    moved = false;
    startTimer (tickMs);
    viewport->mouseUp (e);
}

//==============================================================================
void QV_ViewportInertialHandler::componentMovedOrResized (juce::Component& component, bool wasMoved, bool)
{
    // Only moves of the watched component during a moved drag feed the velocity.
    if (&component != watchedComponent || ! moved || ! wasMoved)
        return;

    const auto position = viewport->getViewPosition();
    const auto delta = position - lastPosition;

    if (! delta.isOrigin())
        velocity = (float) (axis == Axis::vertical ? delta.y : delta.x);

    lastPosition = position;
}

void QV_ViewportInertialHandler::timerCallback()
{
    // A new gesture has taken the view over.
    if (moved)
        return;

    speed *= friction;
    // The cast truncates toward zero, so a speed of 1.9 moves 1 pixel, and speeds between -1 and 1
    // move nothing.
    moveViewBy ((int) speed);

    if (std::abs (speed) < 1.0f)
        stopTimer();
}

//==============================================================================
bool QV_ViewportInertialHandler::isBlockedByIgnoreDragFlag (const juce::Component* eventComponent) const
{
    // Walks from the event's component up to the viewport, not including it; any component on the
    // way with the ignore-drag flag blocks the drag.
    for (auto* c = eventComponent; c != nullptr && c != viewport; c = c->getParentComponent())
        if (c->getViewportIgnoreDragFlag())
            return true;

    return false;
}

void QV_ViewportInertialHandler::moveViewBy (int step)
{
    if (step == 0)
        return;

    const auto position = viewport->getViewPosition();
    viewport->setViewPosition (axis == Axis::vertical ? position.translated (0, step) : position.translated (step, 0));
}
