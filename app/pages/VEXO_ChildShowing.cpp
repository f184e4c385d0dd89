/*
 * Shows a child by making it visible and adding it to the parent if absent, and hides one by
 * taking it out of the parent.
 */
#include "app/pages/VEXO_ChildShowing.h"

void VEXO_ChildShowing::show (juce::Component& parent, juce::Component& child, bool shouldShow)
{
    if (shouldShow)
    {
        // Made visible first, since addChildComponent does not change visibility.
        child.setVisible (true);

        if (! isShownIn (parent, child))
            parent.addChildComponent (child);
    }
    else if (isShownIn (parent, child))
    {
        parent.removeChildComponent (&child);
    }
}

bool VEXO_ChildShowing::isShownIn (const juce::Component& parent, const juce::Component& child)
{
    return child.getParentComponent() == &parent;
}
