#pragma once

#include <juce_core/juce_core.h>

/** The one place where the roots of the local store are resolved.

    On macOS these are JUCE's special locations. On Linux JUCE's defaults for the shared
    and global folders ("/opt", "/usr") cannot be written by a normal user, so the XDG
    folders of the user stand in for them.

    Every root derives from HOME and the XDG variables, so a test process that sets them
    to a temporary tree before it starts never touches the real folders of the user.
*/
namespace SpecialFolders
{
/** ~/Library on macOS; $XDG_CONFIG_HOME, else ~/.config, on Linux. */
juce::File userApplicationData();

/** /Users/Shared on macOS; $XDG_DATA_HOME, else ~/.local/share, on Linux. */
juce::File sharedDocuments();

/** /Applications on macOS; ~/Applications on Linux. */
juce::File globalApplications();

/** The folder of the user session's own locks and sockets: $XDG_RUNTIME_DIR when it names
    an existing folder, else userApplicationData(). */
juce::File userRuntime();
} // namespace SpecialFolders
