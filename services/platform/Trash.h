#pragma once

#include <juce_core/juce_core.h>

namespace Trash
{
    /** Moves a file or folder, with everything inside it, to the user's Trash.

        On Linux a folder can change its parent only while it is writable itself, so a
        read-only folder that the user owns is given its owner's write permission first
        (and gets its old permissions back when the move fails anyway).

        Returns true when the item is gone from its place (or never existed).
    */
    bool moveToTrash (const juce::File& item);
} // namespace Trash
