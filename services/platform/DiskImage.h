#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Mounting and unmounting the products' disk images.

    On macOS the image is attached with "hdiutil" and shows up in "/Volumes". On Linux it is
    "attached" by extracting it (ISO 9660 with Rock Ridge, zip or tar) into a folder named
    after the volume inside the mount root, and "unmounted" by removing that folder.

    The volume name and the image's file name come from the backend: they must each be one
    plain path component (SafePathComponent), otherwise every call refuses them. Each call
    runs to its end on the calling thread; use a worker thread.
*/
namespace DiskImage
{
/** "/Volumes" on macOS; the folder "Volumes" inside the temporary downloads folder on Linux. */
juce::File mountRoot();

/** <mount root>/<volume name>, or nothing when the name is not a plain path component. */
std::optional<juce::File> volumeFolder (const juce::String& volumeName);

/** The installer script of a mounted image:
    <mount root>/<volume name>/<image file name without extension>.app/Contents/MacOS/installbuilder.sh,
    or nothing when a name is not a plain path component. */
std::optional<juce::File> installerScript (const juce::File& image, const juce::String& volumeName);

/** Mounts the image under the volume name. On Linux a folder left from an earlier attach
    is replaced, and an image that cannot be read or holds an entry that would land
    outside the volume's folder leaves nothing behind. Returns true on success. */
bool attach (const juce::File& image, const juce::String& volumeName);

/** Unmounts the volume; on Linux its folder is removed, read-only folders included.
    Returns true when a mounted volume was there and is gone. */
bool unmount (const juce::String& volumeName);
} // namespace DiskImage
