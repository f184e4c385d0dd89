#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A vector icon: a path, filled or stroked in one colour, with an optional drawable shown
    with it. Made by the QV_Icons getters; whoever holds the pointer owns it, until it hands it
    to a QV_IconComponent or an icon button, which then owns and deletes it.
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
