/*
 * Shows or detaches a child by one flag; the parent never owns or deletes it.
 */
#include "kit/base/QV_ChildComponents.h"

namespace QV_ChildComponents
{
void showOrRemove (juce::Component& parent, juce::Component& child, bool shouldBeShown)
{
    if (shouldBeShown)
        parent.addAndMakeVisible (child);
    else
        parent.removeChildComponent (&child);
}
} // namespace QV_ChildComponents
