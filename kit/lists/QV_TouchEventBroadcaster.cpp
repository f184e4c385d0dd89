/*
 * Turns the mouse events of the watched component into touch notifications for its listeners.
 * mouseDown stamps the press time from millisecondCounter, and mouseUp measures the elapsed time
 * and the drag distance. It sends tapped when both are within their limits, then touchUp in every
 * case, so a tap always comes before its release. The SafePointer lets the component die first:
 * the destructor and broadcastMessage then do nothing.
 */
#include "kit/lists/QV_TouchEventBroadcaster.h"

QV_TouchEventBroadcaster::QV_TouchEventBroadcaster (juce::Component& componentToWatch)
    : component (&componentToWatch)
{
    componentToWatch.addMouseListener (this, false);
}

QV_TouchEventBroadcaster::~QV_TouchEventBroadcaster()
{
    if (component != nullptr)
        component->removeMouseListener (this);
}

void QV_TouchEventBroadcaster::addListener (Listener* listener)
{
    listeners.add (listener);
}

void QV_TouchEventBroadcaster::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void QV_TouchEventBroadcaster::broadcastMessage (const juce::MouseEvent& event,
                                                 void (Listener::*operation) (const juce::MouseEvent&))
{
    if (component == nullptr)
        return;

    const juce::Component::BailOutChecker checker (component.getComponent());
    listeners.callChecked (checker, [&] (Listener& listener) { (listener.*operation) (event); });
}

//==============================================================================
void QV_TouchEventBroadcaster::mouseDown (const juce::MouseEvent& event)
{
    mouseDownTime = millisecondCounter();
    broadcastMessage (event, &Listener::touchDown);
}

void QV_TouchEventBroadcaster::mouseUp (const juce::MouseEvent& event)
{
    const auto now = millisecondCounter();
    // If the counter wrapped between press and release, the unsigned difference would be huge; the
    // interval counts as 0 ms instead.
    const auto elapsed = now >= mouseDownTime ? now - mouseDownTime : 0u;

    if (elapsed <= maxTapDurationMs && event.getDistanceFromDragStart() <= maxTapDistance)
        broadcastMessage (event, &Listener::tapped);

    broadcastMessage (event, &Listener::touchUp);
}

void QV_TouchEventBroadcaster::mouseDoubleClick (const juce::MouseEvent& event)
{
    broadcastMessage (event, &Listener::doubleTap);
}
