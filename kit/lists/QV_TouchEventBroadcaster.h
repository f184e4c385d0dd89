#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Turns the mouse events of one component into touch events: a press, a release, a double
    click, and a tap (a release within 499 ms of the press and at most 4 pixels from it).

    It watches the component itself, not its children. Message thread only.
*/
class QV_TouchEventBroadcaster final : private juce::MouseListener
{
public:
    /** Hears the touch events of the watched component. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void tapped (const juce::MouseEvent&) {}
        virtual void doubleTap (const juce::MouseEvent&) {}
        virtual void touchDown (const juce::MouseEvent&) {}
        virtual void touchUp (const juce::MouseEvent&) {}
    };

    /** Starts watching the component, which may be deleted before the broadcaster. */
    explicit QV_TouchEventBroadcaster (juce::Component& componentToWatch);

    /** Stops watching the component, if it still exists. */
    ~QV_TouchEventBroadcaster() override;

    /** Adds the listener unless it is already there. */
    void addListener (Listener* listener);

    void removeListener (Listener* listener);

    /** Calls the operation on every listener, the most recently added first, and stops as
        soon as the watched component has been deleted during the calls; calls nobody when it
        is already gone. */
    void broadcastMessage (const juce::MouseEvent& event, void (Listener::*operation) (const juce::MouseEvent&));

    /** The clock that times taps, in milliseconds; tests may replace it. */
    std::function<juce::uint32()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };

    static constexpr juce::uint32 maxTapDurationMs = 499;
    static constexpr int maxTapDistance = 4;

private:
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    juce::uint32 mouseDownTime = 0;
    juce::Component::SafePointer<juce::Component> component;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_TouchEventBroadcaster)
};
