#include "services/platform/ArchiveExtraction.h"
#include "services/platform/ArchiveLibrary.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using Components = std::vector<std::string>;

using Library = ArchiveLibrary::Functions;
using Owned = std::unique_ptr<archive, int (*) (archive*)>;

constexpr int extractFlags =
    ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

Components splitPath (const std::string& path)
{
    Components components;
    size_t start = 0;

    while (start <= path.size())
    {
        const auto end = std::min (path.find ('/', start), path.size());
        components.push_back (path.substr (start, end - start));
        start = end + 1;
    }

    return components;
}

/** The folders and name of an entry's path below the extraction folder, or nothing when the
    path is absolute or climbs with "..". An empty result names the extraction folder itself. */
std::optional<Components> relativeComponents (const char* path)
{
    if (path == nullptr || path[0] == '/')
        return std::nullopt;

    Components result;

    for (auto& component : splitPath (path))
    {
        if (component == "..")
            return std::nullopt;

        if (! component.empty() && component != ".")
            result.push_back (std::move (component));
    }

    return result;
}

/** True when a symbolic link at the given place points inside the extraction folder: its
    target is relative and only climbs at its start, never above the folder. Because nothing
    is extracted through a link, every link's folder is a real folder at that depth, so
    following any chain of such links never leaves the extraction folder. */
bool linkStaysInside (const Components& linkPath, const char* target)
{
    if (target == nullptr || target[0] == '\0' || target[0] == '/')
        return false;

    size_t climbs = 0;
    bool descended = false;

    for (const auto& component : splitPath (target))
    {
        if (component == "..")
        {
            if (descended)
                return false;

            ++climbs;
        }
        else if (! component.empty() && component != ".")
        {
            descended = true;
        }
    }

    return climbs < linkPath.size();
}

std::string joinBelow (const std::string& root, const Components& components)
{
    auto path = root;

    for (const auto& component : components)
        path += "/" + component;

    return path;
}

std::optional<std::string> realPathOf (const juce::File& folder)
{
    std::unique_ptr<char, decltype (&std::free)> resolved (realpath (folder.getFullPathName().toRawUTF8(), nullptr),
                                                           &std::free);
    if (resolved == nullptr)
        return std::nullopt;

    return std::string (resolved.get());
}

const char* pathnameOf (const Library& lib, archive_entry* entry)
{
    if (const auto* path = lib.entryPathname (entry))
        return path;

    return lib.entryPathnameUtf8 (entry);
}

/** Reads the entry's data to its end, writing it to the writer; without one, keeping nothing.
    False when the reading fails, or when `shouldStop` (if given) asks it to stop. */
bool copyData (const Library& lib, archive* reader, archive* writer, const std::function<bool()>& shouldStop = {})
{
    for (;;)
    {
        if (shouldStop != nullptr && shouldStop())
            return false;

        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const auto result = lib.readDataBlock (reader, &block, &size, &offset);

        if (result == ARCHIVE_EOF)
            return true;

        if (result < ARCHIVE_WARN)
            return false;

        if (writer != nullptr && lib.writeDataBlock (writer, block, size, offset) < ARCHIVE_WARN)
            return false;
    }
}

enum class EntryOutcome
{
    written,
    skipped,
    refused
};

/** Moves an entry's paths below the root, after checking them; refused when anything of it
    would leave the root. */
EntryOutcome placeBelow (const Library& lib, archive_entry* entry, const std::string& root)
{
    const auto components = relativeComponents (pathnameOf (lib, entry));

    if (! components)
        return EntryOutcome::refused;

    if (components->empty())
        return EntryOutcome::skipped; // the image's own top folder

    if (const auto* hardlink = lib.entryHardlink (entry))
    {
        const auto target = relativeComponents (hardlink);

        if (! target || target->empty())
            return EntryOutcome::refused;

        lib.entryCopyHardlink (entry, joinBelow (root, *target).c_str());
    }
    else
    {
        const auto type = lib.entryFiletype (entry);

        if (type == AE_IFLNK && ! linkStaysInside (*components, lib.entrySymlink (entry)))
            return EntryOutcome::refused;

        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return EntryOutcome::skipped;
    }

    lib.entrySetPerm (entry, lib.entryPerm (entry) & 0777);
    lib.entryCopyPathname (entry, joinBelow (root, *components).c_str());
    return EntryOutcome::written;
}

const Library* loadLibrary()
{
    juce::String loadFailure;
    const auto* library = ArchiveLibrary::get (loadFailure);

    if (library == nullptr)
        juce::Logger::writeToLog (loadFailure);

    return library;
}

/** A reader of the formats a disk image may come in, opened on the file; null when it cannot be. */
Owned openReader (const Library& lib, const juce::File& archiveFile)
{
    Owned reader (lib.readNew(), lib.readFree);

    if (reader == nullptr)
        return reader;

    lib.readSupportFormatIso9660 (reader.get());
    lib.readSupportFormatZip (reader.get());
    lib.readSupportFormatTar (reader.get());
    lib.readSupportFilterAll (reader.get());

    if (lib.readOpenFilename (reader.get(), archiveFile.getFullPathName().toRawUTF8(), 64 * 1024) != ARCHIVE_OK)
        return Owned (nullptr, lib.readFree);

    return reader;
}
} // namespace

//==============================================================================
namespace ArchiveExtraction
{
bool readsToItsEnd (const juce::File& archiveFile, const std::function<bool()>& shouldStop)
{
    const auto* library = archiveFile.existsAsFile() ? loadLibrary() : nullptr;

    if (library == nullptr)
        return false;

    const auto& lib = *library;
    const auto reader = openReader (lib, archiveFile);

    if (reader == nullptr)
        return false;

    int entries = 0;

    for (;;)
    {
        archive_entry* entry = nullptr;
        const auto next = lib.readNextHeader (reader.get(), &entry);

        if (next == ARCHIVE_EOF)
            return entries > 0;

        // Skipping an entry's data could seek past the end of a short file unnoticed.
        if (next < ARCHIVE_WARN || ! copyData (lib, reader.get(), nullptr, shouldStop))
            return false;

        ++entries;
    }
}

bool extractInto (const juce::File& archiveFile, const juce::File& folder)
{
    const auto root = realPathOf (folder);

    if (! archiveFile.existsAsFile() || ! root)
        return false;

    const auto* library = loadLibrary();

    if (library == nullptr)
        return false;

    const auto& lib = *library;
    const auto reader = openReader (lib, archiveFile);
    Owned writer (lib.writeDiskNew(), lib.writeFree);

    if (reader == nullptr || writer == nullptr)
        return false;

    lib.writeDiskSetOptions (writer.get(), extractFlags);

    int written = 0;

    for (;;)
    {
        archive_entry* entry = nullptr;
        const auto next = lib.readNextHeader (reader.get(), &entry);

        if (next == ARCHIVE_EOF)
            break;

        if (next < ARCHIVE_WARN)
            return false;

        const auto outcome = placeBelow (lib, entry, *root);

        if (outcome == EntryOutcome::refused)
            return false;

        if (outcome == EntryOutcome::skipped)
            continue;

        if (lib.writeHeader (writer.get(), entry) < ARCHIVE_WARN)
            return false;

        if (lib.entrySize (entry) > 0 && ! copyData (lib, reader.get(), writer.get()))
            return false;

        if (lib.writeFinishEntry (writer.get()) < ARCHIVE_WARN)
            return false;

        ++written;
    }

    return lib.writeClose (writer.get()) == ARCHIVE_OK && written > 0;
}
} // namespace ArchiveExtraction
