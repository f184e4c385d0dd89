#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QV_ChildComponents
{
    /** Makes the child a visible child of the parent when it should be shown (a child already
        there keeps its place in the stacking order), else takes it out of the parent. */
    void showOrRemove (juce::Component& parent, juce::Component& child, bool shouldBeShown);
}
