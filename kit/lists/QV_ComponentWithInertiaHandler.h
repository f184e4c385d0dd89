#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QV_ViewportInertialHandler;

/** A component that scrolls kinetically and hands out its kinetic-scroll handler, so that
    whoever feeds it mouse events can find it.
*/
class QV_ComponentWithInertiaHandler : public juce::Component
{
public:
    using juce::Component::Component;

    /** The handler that scrolls this component kinetically. */
    virtual QV_ViewportInertialHandler* getInertiaHandler() = 0;
};
