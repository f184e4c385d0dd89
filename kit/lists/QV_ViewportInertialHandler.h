#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Kinetic scrolling of a viewport: a mouse drag moves the view, and after the release the
    view keeps moving in the direction of the last move, slowing down by a constant friction
    at every 16 ms tick until a step would be below one pixel.

    It reacts only to the mouse events it is given: register it as a mouse listener on the
    viewed component (with nested children) to make a list fling. It watches the viewed
    component's moves to learn the speed of the gesture.

    Message thread only.
*/
class QV_ViewportInertialHandler final : public juce::MouseListener,
                                         private juce::ComponentListener,
                                         private juce::Timer
{
public:
    enum class Axis
    {
        vertical,
        horizontal
    };

    /** Takes over the viewport's scrollbars: both hidden, scrolling allowed without them along
        the axis only. With a touch input source present, the viewport scrolls on drag for
        sources that cannot hover.
    */
    QV_ViewportInertialHandler (juce::Viewport& viewportToScroll, juce::Component& viewedComponent, Axis axisToUse);

    /** Stops listening to the viewed component. */
    ~QV_ViewportInertialHandler() override;

    //==============================================================================
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** True while a released gesture still moves the view. */
    bool isFlinging() const { return isTimerRunning(); }

    //==============================================================================
    bool enabled = true;
    Axis axis;
    juce::Viewport* viewport;
    bool dragging = false;
    bool moved = false;
    juce::Point<int> dragStartPosition;
    juce::Point<int> lastPosition;
    float velocity = 0.0f;
    float speed = 0.0f;
    float friction = 0.95f;
    juce::Component* watchedComponent;

private:
    //==============================================================================
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void timerCallback() override;

    bool isBlockedByIgnoreDragFlag (const juce::Component* eventComponent) const;
    void moveViewBy (int step);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_ViewportInertialHandler)
};
