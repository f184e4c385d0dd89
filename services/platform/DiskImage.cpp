#include "services/platform/DiskImage.h"

#include "services/LocalStoreFilePaths.h"
#include "services/SystemHelpers.h"
#include "services/platform/SafePathComponent.h"

#include <cstring>
#include <filesystem>

#if JUCE_MAC
#include "services/platform/ProcessRunner.h"
#else
#include "services/platform/ArchiveExtraction.h"
#include "services/platform/FolderInUse.h"
#include "services/platform/TreeRemoval.h"
#endif

namespace
{
bool isUsableImageName (const juce::File& image)
{
    return SafePathComponent::isPlainPathComponent (image.getFileName()) &&
           SafePathComponent::isPlainPathComponent (image.getFileNameWithoutExtension());
}

/** Empties the volume's folder for a new attach; false when something is left of it. */
bool clearVolumeFolder (const juce::File& volume);

/** Makes the folder and any missing one above it. Two jobs attaching at once may both find
    the mount root missing: juce::File::createDirectory fails for the one whose mkdir comes
    second, where std::filesystem takes a folder made meanwhile as made. */
bool makeFolder (const juce::File& folder)
{
    std::error_code error;
    std::filesystem::create_directories (std::filesystem::path (folder.getFullPathName().toStdString()), error);
    return folder.isDirectory();
}

#if JUCE_MAC
bool clearVolumeFolder (const juce::File& volume)
{
    // Only an empty folder is removed: a volume still mounted there is not touched.
    return ! volume.exists() || volume.deleteFile();
}
#else
namespace fs = std::filesystem;

fs::path toPath (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

bool anythingAt (const fs::path& path)
{
    std::error_code error;
    return fs::exists (fs::symlink_status (path, error));
}

bool clearVolumeFolder (const juce::File& volume)
{
    // A volume an earlier run left while a process still used it is not taken from under it.
    return ! volume.exists() || (! FolderInUse::isInUse (volume) && TreeRemoval::remove (volume));
}
#endif
} // namespace

//==============================================================================
namespace DiskImage
{
bool isWhole (const juce::File& image, const std::function<bool()>& shouldStop)
{
    return check (image, shouldStop) == Check::whole;
}

std::optional<juce::File> volumeFolder (const juce::String& volumeName)
{
    return SafePathComponent::childInside (mountRoot(), volumeName);
}

juce::File mountRoot()
{
    return LocalStoreFilePaths::tempDownloadsDirectoryPath.getChildFile ("Volumes");
}

bool makeMountRoot()
{
    return makeFolder (mountRoot());
}

std::optional<juce::File> installerScript (const juce::String& volumeName, const juce::String& bundleName)
{
    const auto volume = volumeFolder (volumeName);

    if (! volume || ! SafePathComponent::isPlainPathComponent (bundleName))
        return std::nullopt;

    // Not getChildFile: it would take a name starting with "~" for a home folder, or for a
    // path relative to the working folder.
    const auto bundle = SafePathComponent::childInside (*volume, bundleName + ".app");

    if (! bundle)
        return std::nullopt;

    return SystemHelpers::scriptInBundle (*bundle);
}

std::optional<juce::File> installerScript (const juce::File& image, const juce::String& volumeName)
{
    if (! isUsableImageName (image))
        return std::nullopt;

    return installerScript (volumeName, image.getFileNameWithoutExtension());
}

/** Checks the names and makes the volume's folder anew, empty; nothing when that fails. */
static std::optional<juce::File> freshVolumeFolder (const juce::File& image, const juce::String& volumeName)
{
    const auto volume = volumeFolder (volumeName);

    if (! volume || ! isUsableImageName (image) || ! image.existsAsFile())
        return std::nullopt;

    if (! clearVolumeFolder (*volume) || ! makeFolder (*volume))
        return std::nullopt;

    return volume;
}

#if JUCE_MAC
//==============================================================================
static const juce::String diskImageTool { "/usr/bin/hdiutil" };

Attachment attach (const juce::File& image, const juce::String& volumeName, const std::function<bool()>& shouldStop)
{
    if (shouldStop != nullptr && shouldStop())
        return {};

    const auto volume = freshVolumeFolder (image, volumeName);

    if (! volume)
        return {};

    // Mounted on the folder of its own name, not on the one the image names in "/Volumes".
    if (ProcessRunner::run (diskImageTool, juce::StringArray ("attach", "-nobrowse", "-mountpoint",
                                                              volume->getFullPathName(), image.getFullPathName())) == 0)
        return { true, false, false };

    volume->deleteFile();
    return {};
}

Check check (const juce::File& image, const std::function<bool()>& shouldStop)
{
    if (shouldStop != nullptr && shouldStop())
        return Check::stopped;

    // An image keeps its table of contents at its end: one cut short has none to show.
    const auto whole =
        image.existsAsFile() &&
        ProcessRunner::run (diskImageTool, juce::StringArray ("imageinfo", image.getFullPathName())) == 0;
    return whole ? Check::whole : Check::damaged;
}

bool unmount (const juce::String& volumeName, const std::function<bool()>&)
{
    const auto volume = volumeFolder (volumeName);

    if (! volume || ! volume->exists())
        return false;

    const auto unmounted =
        ProcessRunner::run (diskImageTool, juce::StringArray ("unmount", volume->getFullPathName())) == 0;
    volume->deleteFile(); // the empty mount point; a folder still mounted is not removed
    return unmounted;
}

#else
//==============================================================================
/** The length an ISO 9660 image gives itself in its primary volume descriptor (its volume
    space size in logical blocks), or -1 when the file does not start as such an image. */
static juce::int64 lengthIsoImageClaims (const juce::File& image)
{
    constexpr juce::int64 descriptorAt = 16 * 2048;
    juce::FileInputStream in (image);

    if (! in.openedOk() || ! in.setPosition (descriptorAt))
        return -1;

    uint8_t descriptor[136] {};

    if (in.read (descriptor, (int) sizeof (descriptor)) != (int) sizeof (descriptor) || descriptor[0] != 1 ||
        std::memcmp (descriptor + 1, "CD001", 5) != 0)
        return -1;

    // Both numbers are stored in both byte orders; the little-endian halves come first.
    const auto blocks = (juce::int64) juce::ByteOrder::littleEndianInt (descriptor + 80);
    const auto blockSize = (juce::int64) juce::ByteOrder::littleEndianShort (descriptor + 128);
    return blocks * blockSize;
}

Check check (const juce::File& image, const std::function<bool()>& shouldStop)
{
    // A cut takes the end of the file: the length the image claims tells it wherever it fell,
    // in the entries' data or in the padding after them. The entries, read with their data
    // skipped, tell it for an image that claims no length, and show that it is an image.
    if (lengthIsoImageClaims (image) > image.getSize())
        return Check::damaged;

    switch (ArchiveExtraction::check (image, shouldStop))
    {
        case ArchiveExtraction::Check::whole:
            return Check::whole;
        case ArchiveExtraction::Check::pastBounds:
            return Check::pastBounds;
        case ArchiveExtraction::Check::stopped:
            return Check::stopped;
        case ArchiveExtraction::Check::damaged:
            break;
    }

    return Check::damaged;
}

Attachment attach (const juce::File& image, const juce::String& volumeName, const std::function<bool()>& shouldStop)
{
    const auto volume = freshVolumeFolder (image, volumeName);

    if (! volume)
        return {};

    const auto extraction = ArchiveExtraction::extractInto (image, *volume, shouldStop);

    if (extraction == ArchiveExtraction::Extraction::extracted)
        return { true, false, false };

    TreeRemoval::remove (*volume);
    const auto pastBounds = extraction == ArchiveExtraction::Extraction::pastBounds;
    return { false, pastBounds || extraction == ArchiveExtraction::Extraction::damaged, pastBounds };
}

bool unmount (const juce::String& volumeName, const std::function<bool()>& shouldStop)
{
    const auto volume = volumeFolder (volumeName);

    if (! volume || ! anythingAt (toPath (*volume)))
        return false;

    // As a detach refuses a busy volume: what a script left running may still read from it or
    // work in it. Looked at once, here; a later start removes it once free.
    if (FolderInUse::isInUse (*volume))
        return false;

    return TreeRemoval::remove (*volume, shouldStop);
}
#endif
} // namespace DiskImage
