#pragma once

#include <juce_core/juce_core.h>

/** Whether some process still uses a folder: has a file inside it open, works in it (its
    current folder or its root is inside it) or runs a program from it. A volume in use is not
    removed, as the system's own detach refuses a busy volume: what a script started may still
    copy from it, or be the program it left running.

    On Linux the processes' open files and folders are read from /proc once per call, not
    watched; processes of other users that this one may not look at are not seen. On macOS
    the call is not needed (hdiutil refuses to detach a busy volume) and answers false.
*/
namespace FolderInUse
{
bool isInUse (const juce::File& folder);
} // namespace FolderInUse
