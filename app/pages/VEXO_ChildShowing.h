#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How the product views show and hide their children: a shown child is visible and in its
    parent, a hidden one is taken out of the parent rather than made invisible there. A child
    already in place is left where it is, so its order among its siblings does not change.

    Message thread only. Neither call lays the parent out again.
*/
struct VEXO_ChildShowing
{
    /** Shown: makes the child visible and adds it to the parent unless it is there already.
        Hidden: removes it from the parent when it is there. */
    static void show (juce::Component& parent, juce::Component& child, bool shouldShow);

    /** True while the child is in the parent. */
    static bool isShownIn (const juce::Component& parent, const juce::Component& child);
};
