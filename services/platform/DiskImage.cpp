#include "services/platform/DiskImage.h"

#include "services/SystemHelpers.h"
#include "services/platform/SafePathComponent.h"

#if JUCE_MAC
#include "services/platform/ProcessRunner.h"
#else
#include "services/LocalStoreFilePaths.h"
#include "services/platform/ArchiveExtraction.h"

#include <filesystem>
#endif

namespace
{
bool isUsableImageName (const juce::File& image)
{
    return SafePathComponent::isPlainPathComponent (image.getFileName())
           && SafePathComponent::isPlainPathComponent (image.getFileNameWithoutExtension());
}

#if ! JUCE_MAC
namespace fs = std::filesystem;

fs::path toPath (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

/** Gives the owner full access to every real folder below (and including) the path, so that
    whatever lies inside can be removed. Links are not followed. */
void makeFoldersWritable (const fs::path& path)
{
    std::error_code error;

    if (! fs::is_directory (fs::symlink_status (path, error)))
        return;

    fs::permissions (path, fs::perms::owner_all, fs::perm_options::add, error);

    for (fs::directory_iterator it (path, error), end; ! error && it != end; it.increment (error))
        makeFoldersWritable (it->path());
}

bool anythingAt (const fs::path& path)
{
    std::error_code error;
    return fs::exists (fs::symlink_status (path, error));
}

/** Removes the folder with everything inside; true when nothing is left of it. */
bool removeTree (const juce::File& folder)
{
    const auto path = toPath (folder);

    makeFoldersWritable (path);

    std::error_code error;
    fs::remove_all (path, error);
    return ! anythingAt (path);
}
#endif
} // namespace

//==============================================================================
namespace DiskImage
{
std::optional<juce::File> volumeFolder (const juce::String& volumeName)
{
    return SafePathComponent::childInside (mountRoot(), volumeName);
}

std::optional<juce::File> installerScript (const juce::File& image, const juce::String& volumeName)
{
    const auto volume = volumeFolder (volumeName);

    if (! volume || ! isUsableImageName (image))
        return std::nullopt;

    const auto bundle = volume->getChildFile (image.getFileNameWithoutExtension() + ".app");
    return SystemHelpers::scriptInBundle (bundle);
}

#if JUCE_MAC
//==============================================================================
static const juce::String diskImageTool { "/usr/bin/hdiutil" };

juce::File mountRoot()
{
    return juce::File ("/Volumes");
}

bool attach (const juce::File& image, const juce::String& volumeName)
{
    if (! volumeFolder (volumeName) || ! isUsableImageName (image))
        return false;

    return ProcessRunner::run (diskImageTool, juce::StringArray ("attach", image.getFullPathName())) == 0;
}

bool unmount (const juce::String& volumeName)
{
    const auto volume = volumeFolder (volumeName);

    if (! volume)
        return false;

    return ProcessRunner::run (diskImageTool, juce::StringArray ("unmount", volume->getFullPathName())) == 0;
}

#else
//==============================================================================
juce::File mountRoot()
{
    return LocalStoreFilePaths::tempDownloadsDirectoryPath.getChildFile ("Volumes");
}

bool attach (const juce::File& image, const juce::String& volumeName)
{
    const auto volume = volumeFolder (volumeName);

    if (! volume || ! isUsableImageName (image) || ! image.existsAsFile())
        return false;

    if (! removeTree (*volume) || volume->createDirectory().failed())
        return false;

    if (ArchiveExtraction::extractInto (image, *volume))
        return true;

    removeTree (*volume);
    return false;
}

bool unmount (const juce::String& volumeName)
{
    const auto volume = volumeFolder (volumeName);

    if (! volume || ! anythingAt (toPath (*volume)))
        return false;

    return removeTree (*volume);
}
#endif
} // namespace DiskImage
