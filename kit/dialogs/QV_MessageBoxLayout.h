#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The geometry of the message boxes (QV_MessageBoxBase): their size and the frame of their
    layout.
*/
namespace QV_MessageBoxLayout
{
    /** The size every box takes when it is built. */
    constexpr int defaultWidth = 500;
    constexpr int defaultHeight = 300;

    /** The size of each control in the bottom row (a button or the spinner). */
    constexpr int controlWidth = 180;
    constexpr int controlHeight = 40;

    struct Areas
    {
        juce::Rectangle<int> title, message, bottomRow;
    };

    /** Splits a box of that size: a margin of 16, the title on top (25 high), a gap of 16,
        the bottom row (40 high) at the bottom and the message in between, less 16 at its
        bottom. Every area shrinks, down to nothing, when the box is too small. */
    Areas compute (int boxWidth, int boxHeight);

    /** A control of the bottom row centred in its cell (it may stick out of a narrow cell). */
    juce::Rectangle<int> centredControl (juce::Rectangle<int> cell);

} // namespace QV_MessageBoxLayout
