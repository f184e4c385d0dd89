#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** Mounting and unmounting the products' disk images.

    An image is mounted on a folder named after the volume name inside the mount root, so
    that whoever mounts it chooses a name of its own and two images never share a folder. On
    macOS the image is attached there with "hdiutil"; on Linux it is "attached" by extracting
    it (ISO 9660 with Rock Ridge, zip or tar) into that folder, and "unmounted" by removing it.

    The volume name, the image's file name and the bundle name come from the backend: they
    must each be one plain path component (SafePathComponent), otherwise every call refuses
    them, and a path is never made of them but inside the folder it belongs to (a name
    starting with "~" stays a name there). Each call runs to its end on the calling thread;
    use a worker thread.
*/
namespace DiskImage
{
/** The folder "Volumes" inside the temporary downloads folder. */
juce::File mountRoot();

/** Makes the mount root when it is missing, also while another job makes it; true when it is
    a folder then. */
bool makeMountRoot();

/** <mount root>/<volume name>, or nothing when the name is not a plain path component. */
std::optional<juce::File> volumeFolder (const juce::String& volumeName);

/** The installer script of a mounted image:
    <mount root>/<volume name>/<bundle name>.app/Contents/MacOS/installbuilder.sh,
    or nothing when a name is not a plain path component. */
std::optional<juce::File> installerScript (const juce::String& volumeName, const juce::String& bundleName);

/** installerScript for the bundle named after the image: its file name without extension. */
std::optional<juce::File> installerScript (const juce::File& image, const juce::String& volumeName);

/** How the check of a downloaded image ended. */
enum class Check
{
    whole,
    damaged,    ///< cut short, or no image at all
    pastBounds, ///< on Linux: would unpack past the bounds attach() holds to
    stopped
};

/** Whether the downloaded file holds a whole image: one that is cut short or is no image at
    all is damaged. Mounts nothing.

    It looks at what a cut changes, not at every byte: on Linux the length an ISO 9660 image
    claims against the file's, and every entry of the image with its data skipped where the
    format allows (ArchiveExtraction::check); on macOS hdiutil reads the image's table of
    contents at its end. Damage that keeps the length is left to attach(). On Linux an image
    that would unpack past the bounds attach() holds to is pastBounds, and the check does no
    more work than those bounds allow.

    `shouldStop`, when given, is asked while the image is read (on macOS once, before hdiutil
    looks at it); as soon as it returns true the check ends as stopped. */
Check check (const juce::File& image, const std::function<bool()>& shouldStop = {});

/** check() found the image whole. */
bool isWhole (const juce::File& image, const std::function<bool()>& shouldStop = {});

/** How attach() ended: true when the image is attached. */
struct Attachment
{
    bool attached = false;

    /** Not attached because of the image itself: on Linux, it cannot be read to its end, or it
        would unpack past its bounds (see pastBounds). False for an attach that was stopped. */
    bool imageDamaged = false;

    /** On Linux: damaged because it would unpack to more, or deeper, than its bounds allow
        (ArchiveExtraction::maxEntries, maxPathDepth): trying again cannot help. */
    bool pastBounds = false;

    explicit operator bool() const noexcept { return attached; }
};

/** Mounts the image on the volume name's folder. A folder left from an earlier attach is
    replaced (on macOS only an empty one, on Linux only one no process uses). On Linux an image that cannot be read,
   unpacks past its bounds or holds an entry that would land outside the volume's folder leaves nothing behind.

    `shouldStop`, when given, is asked while the image is unpacked, at every block (on macOS
    once, before hdiutil attaches it); as soon as it returns true the attach ends, not attached
    and with no damage told, leaving nothing of the volume's folder. */
Attachment attach (const juce::File& image, const juce::String& volumeName,
                   const std::function<bool()>& shouldStop = {});

/** Unmounts the volume and removes its folder (on Linux with everything inside, read-only
    folders included, however deep it nests: see TreeRemoval). Returns true when a mounted
    volume was there and is gone. A volume some process still uses (an open file, a working
    folder or a running program inside it) is left as it is, and false returned: on macOS
    hdiutil refuses it, on Linux FolderInUse tells it. On Linux the removal stops between two
    folders once `shouldStop`, when given, returns true. */
bool unmount (const juce::String& volumeName, const std::function<bool()>& shouldStop = {});
} // namespace DiskImage
