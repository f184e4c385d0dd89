/*
 * Applies one accessibility and keyboard setup to a component; the title is copied from the
 * component's name at the call, so a later rename leaves it unchanged.
 */
#include "kit/base/QV_AccessibilityHelpers.h"

namespace QV_AccessibilityHelpers
{
void makeComponentAccessible (juce::Component& component, bool isInteractive, const juce::String& description)
{
    component.setAccessible (isInteractive);
    component.setTitle (component.getName());
    component.setDescription (description);
    component.setWantsKeyboardFocus (isInteractive);
    component.setMouseClickGrabsKeyboardFocus (isInteractive);
    component.setHasFocusOutline (isInteractive);
}
} // namespace QV_AccessibilityHelpers
