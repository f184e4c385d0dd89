/*
 * Extracts or checks an archive with the libarchive functions that ArchiveLibrary::get supplies,
 * and ArchiveReader reads the entries one by one. extractInto first resolves the target folder's
 * real path. For each entry, placeBelow refuses absolute paths, any "..", and symbolic links whose
 * target climbs out, then rewrites the entry's path (and a hard link's target) to lie below that
 * real path. A libarchive disk writer then writes the rewritten entry. check walks the same
 * entries but skips their data instead of writing it, and both functions turn the reader's steps
 * into their own outcomes through a local switch.
 */
#include "services/platform/ArchiveExtraction.h"
#include "services/platform/ArchiveLibrary.h"
#include "services/platform/ArchiveReader.h"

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
using Step = ArchiveReader::Step;

// SECURE_SYMLINKS and SECURE_NODOTDOT make libarchive refuse to write through a symbolic link or
// along a ".." path, a second guard behind placeBelow; PERM and TIME restore each entry's mode and
// times.
constexpr int extractFlags =
    ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

// Splits at every '/' and keeps empty components: "a//b/" gives "a", "", "b", "", and "" gives one
// empty component, because `<=` also takes the piece after the last slash.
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
    // A null or absolute path is refused; "./a/./b" gives {"a","b"}, and "." or "" gives nothing
    // at all, the folder itself.
    if (path == nullptr || path[0] == '/')
        return std::nullopt;

    Components result;

    for (auto& component : splitPath (path))
    {
        // Any ".." refuses the path, even "a/../b", which would stay inside; no path is resolved.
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
    // An empty or absolute target is never counted as inside.
    if (target == nullptr || target[0] == '\0' || target[0] == '/')
        return false;

    size_t climbs = 0;
    bool descended = false;

    for (const auto& component : splitPath (target))
    {
        // A ".." after a real name is refused, so every climb comes before the first name.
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

    // The link's folder lies at depth size-1, so it may climb at most that far. For a link at
    // {"d","l"}, "../x" (one climb) stays inside, while "../../x" (two) is refused; a link at the
    // top may not climb at all.
    return climbs < linkPath.size();
}

// The components hold no '/', "." or "..", so the joined path stays below root.
std::string joinBelow (const std::string& root, const Components& components)
{
    auto path = root;

    for (const auto& component : components)
        path += "/" + component;

    return path;
}

// realpath also resolves symbolic links in the folder's own path; its malloc'd result is freed by
// the unique_ptr, and a failure (for example a missing folder) gives nothing.
std::optional<std::string> realPathOf (const juce::File& folder)
{
    std::unique_ptr<char, decltype (&std::free)> resolved (realpath (folder.getFullPathName().toRawUTF8(), nullptr),
                                                           &std::free);
    if (resolved == nullptr)
        return std::nullopt;

    return std::string (resolved.get());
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
    const auto components = relativeComponents (lib.entryPath (entry));

    if (! components)
        return EntryOutcome::refused;

    if (components->empty())
        return EntryOutcome::skipped; // the image's own top folder

    // A hard link's target follows the same rules as a path; a target naming the folder itself is
    // refused. The target is then rewritten below root.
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

        // A link is checked before the type filter, so an escaping link refuses the whole
        // extraction instead of being skipped.
        if (type == AE_IFLNK && ! linkStaysInside (*components, lib.entrySymlink (entry)))
            return EntryOutcome::refused;

        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return EntryOutcome::skipped;
    }

    // Masking with 0777 drops the setuid, setgid and sticky bits: mode 04755 becomes 0755.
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
} // namespace

//==============================================================================
namespace ArchiveExtraction
{
juce::int64 bytesAllowedFor (juce::int64 archiveSize)
{
    const auto limit = std::numeric_limits<juce::int64>::max();

    // Guards against overflow: a size whose product would pass the int64 maximum gets that
    // maximum. A 100 MiB archive is allowed 800 MiB + 16 MiB.
    if (archiveSize > (limit - bytesAllowance) / maxBytesPerArchiveByte)
        return limit;

    return archiveSize * maxBytesPerArchiveByte + bytesAllowance;
}

Check check (const juce::File& archiveFile, const std::function<bool()>& shouldStop)
{
    // A missing file or a library that fails to load both count as damaged here, whereas
    // extractInto reports failed.
    const auto* library = archiveFile.existsAsFile() ? loadLibrary() : nullptr;

    if (library == nullptr)
        return Check::damaged;

    ArchiveReader reader (*library, archiveFile, shouldStop);

    switch (reader.open())
    {
        case ArchiveReader::Opening::opened:
            break;
        case ArchiveReader::Opening::stopped:
            return Check::stopped;
        case ArchiveReader::Opening::unreadable:
        case ArchiveReader::Opening::noArchive:
            return Check::damaged;
    }

    // ok and end never reach this lambda, since the loop handles them first; writeFailed cannot
    // arise without a writer.
    const auto ended = [] (Step step)
    {
        switch (step)
        {
            case Step::pastBounds:
                return Check::pastBounds;
            case Step::stopped:
                return Check::stopped;
            case Step::ok:
            case Step::end:
            case Step::damaged:
            case Step::writeFailed:
                break;
        }

        return Check::damaged;
    };

    for (int entries = 0;; ++entries)
    {
        archive_entry* entry = nullptr;
        const auto next = reader.next (entry);

        // An archive with no entries counts as damaged.
        if (next == Step::end)
            return entries > 0 ? Check::whole : Check::damaged;

        if (next != Step::ok)
            return ended (next);

        if (const auto skipped = reader.skipData (entry); skipped != Step::ok)
            return ended (skipped);
    }
}

bool readsToItsEnd (const juce::File& archiveFile, const std::function<bool()>& shouldStop)
{
    return check (archiveFile, shouldStop) == Check::whole;
}

Extraction extractInto (const juce::File& archiveFile, const juce::File& folder,
                        const std::function<bool()>& shouldStop)
{
    const auto root = realPathOf (folder);

    if (! archiveFile.existsAsFile() || ! root)
        return Extraction::failed;

    const auto* library = loadLibrary();

    if (library == nullptr)
        return Extraction::failed;

    const auto& lib = *library;
    ArchiveReader reader (lib, archiveFile, shouldStop);

    switch (reader.open())
    {
        case ArchiveReader::Opening::opened:
            break;
        case ArchiveReader::Opening::unreadable:
            return Extraction::failed;
        case ArchiveReader::Opening::noArchive:
            return Extraction::damaged;
        case ArchiveReader::Opening::stopped:
            return Extraction::stopped;
    }

    // The writer is freed with writeFree on every return path.
    Owned writer (lib.writeDiskNew(), lib.writeFree);

    if (writer == nullptr)
        return Extraction::failed;

    lib.writeDiskSetOptions (writer.get(), extractFlags);

    const auto ended = [] (Step step)
    {
        switch (step)
        {
            case Step::stopped:
                return Extraction::stopped;
            case Step::writeFailed:
                return Extraction::failed;
            case Step::pastBounds:
                return Extraction::pastBounds;
            case Step::ok:
            case Step::end:
            case Step::damaged:
                break;
        }

        return Extraction::damaged;
    };

    int written = 0;

    for (;;)
    {
        archive_entry* entry = nullptr;
        const auto next = reader.next (entry);

        if (next == Step::end)
            break;

        if (next != Step::ok)
            return ended (next);

        const auto outcome = placeBelow (lib, entry, *root);

        // The first entry that would escape ends the extraction; entries already written stay in
        // the folder.
        if (outcome == EntryOutcome::refused)
            return Extraction::refused;

        // The data of an entry not written is read all the same, and counts: skipping a
        // compressed one would inflate it unbounded. A size beyond the bound is refused before
        // anything of the entry is written.
        if (! reader.claimFits (entry))
            return Extraction::pastBounds;

        if (outcome == EntryOutcome::skipped)
        {
            // With no writer, the data is read and counted but written nowhere.
            if (const auto copied = reader.copyData (nullptr); copied != Step::ok)
                return ended (copied);

            continue;
        }

        // Results below ARCHIVE_WARN are failures; warnings are accepted.
        if (lib.writeHeader (writer.get(), entry) < ARCHIVE_WARN)
            return Extraction::failed;

        // Folders, links and empty files have no data to copy.
        if (lib.entrySize (entry) > 0)
        {
            if (const auto copied = reader.copyData (writer.get()); copied != Step::ok)
                return ended (copied);
        }

        if (lib.writeFinishEntry (writer.get()) < ARCHIVE_WARN)
            return Extraction::failed;

        ++written;
    }

    // The close must return ARCHIVE_OK exactly, so a warning at close fails the extraction.
    if (lib.writeClose (writer.get()) != ARCHIVE_OK)
        return Extraction::failed;

    // An archive whose entries were all skipped counts as damaged.
    return written > 0 ? Extraction::extracted : Extraction::damaged;
}
} // namespace ArchiveExtraction
