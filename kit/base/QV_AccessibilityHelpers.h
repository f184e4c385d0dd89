#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QV_AccessibilityHelpers
{
    /** Sets up a component for accessibility clients and the keyboard: titled with its own
        name, described with the description, and, only when interactive, focusable with a
        focus outline. A non-interactive component is hidden from accessibility clients.
        Views call it in their constructors, for themselves and for their controls. */
    void makeComponentAccessible (juce::Component& component, bool isInteractive, const juce::String& description);
}
