#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Icon outlines: SVG path text with an extent and a fill rule, turned into juce::Path's
    serialised form, which the kit loads with juce::Path::loadPathFromData. An outline file holds:

        # comments, to the end of the line
        extent <width> <height>     the bounds the stored path must have
        fill nonzero | evenodd      the winding rule (evenodd cuts overlapping shapes out)
        <SVG path data>             M, L, H, V, C, S, Q, T, A, Z and their relative forms

    The outline may be drawn in any units: it is moved to the origin and scaled to the extent.
    Its proportions must already match the extent (within 1%), so the artwork is never visibly
    stretched.
*/
namespace IconOutline
{
/** The path data of an outline, or an empty block with the reason in `error`. */
juce::MemoryBlock convert (const juce::String& outlineText, juce::String& error);
}
