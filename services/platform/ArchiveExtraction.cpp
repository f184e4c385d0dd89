#include "services/platform/ArchiveExtraction.h"
#include "services/platform/ArchiveLibrary.h"
#include "services/platform/ArchiveSource.h"

#include <cstdlib>
#include <limits>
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

enum class Copy
{
    done,
    readFailed,
    writeFailed,
    pastBounds
};

/** Reads the entry's data to its end and writes it to the writer (without one, keeps nothing),
    as long as the bytes it reaches (holes included) fit in `bytesLeft`, which it takes them
    from. */
Copy copyData (const Library& lib, archive* reader, archive* writer, juce::int64& bytesLeft)
{
    juce::int64 reach = 0;

    for (;;)
    {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const auto result = lib.readDataBlock (reader, &block, &size, &offset);

        if (result == ARCHIVE_EOF)
            return Copy::done;

        if (result < ARCHIVE_WARN)
            return Copy::readFailed;

        if (offset < 0 || (juce::int64) size > std::numeric_limits<juce::int64>::max() - offset)
            return Copy::pastBounds;

        if (const auto end = offset + (juce::int64) size; end > reach)
        {
            if (end - reach > bytesLeft)
                return Copy::pastBounds;

            bytesLeft -= end - reach;
            reach = end;
        }

        if (writer != nullptr && lib.writeDataBlock (writer, block, size, offset) < ARCHIVE_WARN)
            return Copy::writeFailed;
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

/** A reader of the formats a disk image may come in, opened on the source; null when it cannot
    be, or when the source holds nothing libarchive reads. The source must outlive it. */
Owned openReader (const Library& lib, ArchiveSource& source)
{
    Owned reader (lib.readNew(), lib.readFree);

    if (reader == nullptr)
        return reader;

    lib.readSupportFormatIso9660 (reader.get());
    lib.readSupportFormatZip (reader.get());
    lib.readSupportFormatTar (reader.get());
    lib.readSupportFilterAll (reader.get());

    // A zip is read from its central directory at the end, which only a source that seeks
    // offers; its entries' data is then skipped without being read.
    lib.readSetSeekCallback (reader.get(), &ArchiveSource::seek);

    if (lib.readOpen2 (reader.get(), &source, nullptr, &ArchiveSource::read, &ArchiveSource::skip, nullptr) !=
        ARCHIVE_OK)
        return Owned (nullptr, lib.readFree);

    return reader;
}

/** What an archive of this many bytes may write. */
juce::int64 bytesAllowedFor (juce::int64 archiveSize)
{
    using namespace ArchiveExtraction;
    const auto limit = std::numeric_limits<juce::int64>::max();

    if (archiveSize > (limit - bytesAllowance) / maxBytesPerArchiveByte)
        return limit;

    return archiveSize * maxBytesPerArchiveByte + bytesAllowance;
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
    ArchiveSource source (archiveFile, shouldStop);

    if (! source.open())
        return false;

    const auto reader = openReader (lib, source);

    if (reader == nullptr)
        return false;

    int entries = 0;

    for (;;)
    {
        if (source.askToStop())
            return false;

        archive_entry* entry = nullptr;
        const auto next = lib.readNextHeader (reader.get(), &entry);

        if (next == ARCHIVE_EOF)
            return entries > 0;

        // A cut inside the data shows in the skip: the source never skips past the end.
        if (next < ARCHIVE_WARN || lib.readDataSkip (reader.get()) < ARCHIVE_WARN)
            return false;

        ++entries;
    }
}

Extraction extractInto (const juce::File& archiveFile, const juce::File& folder)
{
    const auto root = realPathOf (folder);

    if (! archiveFile.existsAsFile() || ! root)
        return Extraction::failed;

    const auto* library = loadLibrary();

    if (library == nullptr)
        return Extraction::failed;

    const auto& lib = *library;
    ArchiveSource source (archiveFile, {});

    if (! source.open())
        return Extraction::failed;

    const auto reader = openReader (lib, source);

    if (reader == nullptr)
        return Extraction::damaged;

    Owned writer (lib.writeDiskNew(), lib.writeFree);

    if (writer == nullptr)
        return Extraction::failed;

    lib.writeDiskSetOptions (writer.get(), extractFlags);

    auto bytesLeft = bytesAllowedFor (source.getSize());
    int entries = 0, written = 0;

    for (;;)
    {
        archive_entry* entry = nullptr;
        const auto next = lib.readNextHeader (reader.get(), &entry);

        if (next == ARCHIVE_EOF)
            break;

        // Every entry counts, the skipped ones too: each costs the reading.
        if (next < ARCHIVE_WARN || ++entries > maxEntries)
            return Extraction::damaged;

        const auto outcome = placeBelow (lib, entry, *root);

        if (outcome == EntryOutcome::refused)
            return Extraction::refused;

        const auto claimedSize = lib.entrySize (entry);

        // The data of an entry not written is read all the same, and counts: skipping a
        // compressed one would inflate it unbounded.
        if (outcome == EntryOutcome::skipped)
        {
            if (claimedSize > bytesLeft || copyData (lib, reader.get(), nullptr, bytesLeft) != Copy::done)
                return Extraction::damaged;

            continue;
        }

        // A size beyond the bound is refused before anything of the entry is written.
        if (claimedSize > bytesLeft)
            return Extraction::damaged;

        if (lib.writeHeader (writer.get(), entry) < ARCHIVE_WARN)
            return Extraction::failed;

        if (claimedSize > 0)
        {
            switch (copyData (lib, reader.get(), writer.get(), bytesLeft))
            {
                case Copy::done:
                    break;
                case Copy::readFailed:
                case Copy::pastBounds:
                    return Extraction::damaged;
                case Copy::writeFailed:
                    return Extraction::failed;
            }
        }

        if (lib.writeFinishEntry (writer.get()) < ARCHIVE_WARN)
            return Extraction::failed;

        ++written;
    }

    if (lib.writeClose (writer.get()) != ARCHIVE_OK)
        return Extraction::failed;

    return written > 0 ? Extraction::extracted : Extraction::damaged;
}
} // namespace ArchiveExtraction
