#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A vector icon: a path, filled or stroked in one colour, with an optional drawable shown
    with it. Icons are shared, never changed once made (QV_SharedIcon): the QV_Icons getters
    hand out the same icon to every caller, and the icon component, the icon buttons, the
    pop-up menu rows and whoever else shows one hold it alike.
*/
struct QV_Icon final
{
    /** The shape, in the coordinate system of its stored data. */
    juce::Path path;

    /** 0 fills the path, 1 strokes it; any other value draws nothing. */
    int style = 0;

    /** The line width when stroking. */
    float strokeThickness = 1.0f;

    /** The area of the path's coordinate system to show; when empty, the path's own bounds. */
    juce::Rectangle<float> viewBox;

    /** Shown together with the path, stretched over the icon's area; may be null. */
    std::shared_ptr<juce::Drawable> drawable;

    JUCE_LEAK_DETECTOR (QV_Icon)
};

/** An icon made once and shown by many; nobody changes it once it is shared. */
using QV_SharedIcon = std::shared_ptr<const QV_Icon>;
