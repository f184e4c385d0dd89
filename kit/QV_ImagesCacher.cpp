#include "kit/QV_ImagesCacher.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>

namespace
{
const juce::String validityStampName { "validity.txt" };

// File names are limited to 255 bytes; this leaves room for the extension.
constexpr size_t maxNameBytes = 200;

bool isIllegalInFileName (juce::juce_wchar c)
{
    return c == '/' || c == '\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isStampOutdated (const juce::File& stamp)
{
    // A missing stamp that could not be written is not a reason to wipe the folder.
    if (! stamp.existsAsFile())
        return false;

    const auto lines = juce::StringArray::fromLines (stamp.loadFileAsString());

    if (lines.isEmpty())
        return true;

    // A stamp that cannot be parsed reads as the epoch, far in the past.
    const auto stampTime = juce::Time::fromISO8601 (lines[0]);
    const auto days = std::abs ((juce::Time::getCurrentTime() - stampTime).inMilliseconds()) * 0.001 / 86400.0;
    return days > QV_ImagesCacher::validityDays;
}
} // namespace

//==============================================================================
void QV_ImagesCacher::setCacheDirectory (juce::File folder)
{
    cacheDirectory = folder;
    prepareCacheDirectory();

    // Only once: a folder that cannot be deleted would find the same outdated stamp again.
    if (isStampOutdated (cacheDirectory.getChildFile (validityStampName)))
    {
        cacheDirectory.deleteRecursively();
        prepareCacheDirectory();
    }
}

void QV_ImagesCacher::prepareCacheDirectory()
{
    if (! cacheDirectory.isDirectory())
        cacheDirectory.createDirectory();

    const auto stamp = cacheDirectory.getChildFile (validityStampName);

    if (! stamp.existsAsFile())
        stamp.replaceWithText (juce::Time::getCurrentTime().toISO8601 (true));
}

//==============================================================================
bool QV_ImagesCacher::containsImage (juce::String name) const
{
    return findImageFile (name, "*") != juce::File();
}

juce::Image QV_ImagesCacher::getImage (juce::String name, juce::String pattern) const
{
    auto file = pattern.isNotEmpty() ? findImageFile (name, pattern) : juce::File();

    if (file == juce::File())
        file = findImageFile (name, "*");

    if (file == juce::File())
        return {};

    return juce::ImageFileFormat::loadFrom (file);
}

juce::File QV_ImagesCacher::findImageFile (const juce::String& name, const juce::String& wildcard) const
{
    if (! cacheDirectory.isDirectory())
        return {};

    const auto fileName = makeLegalFileName (name);

    for (const auto& entry : juce::RangedDirectoryIterator (cacheDirectory, true, wildcard, juce::File::findFiles))
        if (entry.getFile().getFileNameWithoutExtension().equalsIgnoreCase (fileName))
            return entry.getFile();

    return {};
}

//==============================================================================
void QV_ImagesCacher::storeImageFromURL (juce::String name, juce::String extension, juce::URL url)
{
    if (! cacheDirectory.isDirectory())
        return;

    downloader.addToDownloadQueue (url, getFileForImage (name, extension));
}

void QV_ImagesCacher::storeImageFromURL (juce::String name, juce::String extension, juce::URL url,
                                         std::function<void (juce::File)> onStored)
{
    if (! cacheDirectory.isDirectory())
        return;

    const auto target = getFileForImage (name, extension);

    // Registered before the download is queued, so even a download that ends at once runs it.
    downloader.addPostDownloadAction (target, [target, onStored = std::move (onStored)] { onStored (target); });
    downloader.addToDownloadQueue (url, target);
}

juce::File QV_ImagesCacher::getFileForImage (const juce::String& name, const juce::String& extension) const
{
    if (cacheDirectory == juce::File())
        return {};

    auto fileName = makeLegalFileName (name);

    if (const auto suffix = extension.trimCharactersAtStart ("."); suffix.isNotEmpty())
        fileName << "." << makeLegalFileName (suffix);

    // Not getChildFile: it would read a leading "~" as a home folder.
    return juce::File (cacheDirectory.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

juce::String QV_ImagesCacher::makeLegalFileName (const juce::String& name)
{
    juce::String legal;

    for (auto text = name.getCharPointer(); ! text.isEmpty();)
    {
        const auto c = text.getAndAdvance();
        legal << (isIllegalInFileName (c) ? (juce::juce_wchar) '_' : c);
    }

    if (legal.isEmpty() || legal == "." || legal == "..")
        return juce::String::repeatedString ("_", juce::jmax (1, legal.length()));

    if (legal.getNumBytesAsUTF8() <= maxNameBytes)
        return legal;

    // Shortened, with a digest of the whole name so that long names stay apart.
    const auto digest = juce::MD5 (name.toUTF8()).toHexString();
    const auto budget = maxNameBytes - 1 - (size_t) digest.length();
    juce::String prefix;
    size_t prefixBytes = 0;

    for (auto text = legal.getCharPointer(); ! text.isEmpty();)
    {
        const auto c = text.getAndAdvance();
        prefixBytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (prefixBytes > budget)
            break;

        prefix << c;
    }

    return prefix + "_" + digest;
}

int QV_ImagesCacher::getNumDownloadsUnderWay() const
{
    return downloader.getNumWaitingDownloads() + downloader.getNumUnfinishedDownloads();
}
