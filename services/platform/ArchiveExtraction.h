#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Safe extraction of an archive or disk image (ISO 9660 with Rock Ridge, zip, tar, each
    possibly compressed) with libarchive.
*/
namespace ArchiveExtraction
{
/** Extracts every entry of the archive, with its file mode (without setuid, setgid and
    sticky bits), into an existing folder.

    Nothing may land outside that folder: an absolute entry path, a ".." in a path or in a
    hard link, a symbolic link that points outside the folder and an entry that would be
    written through a symbolic link each make the whole extraction fail. Device nodes,
    fifos and sockets are skipped.

    Returns false when the file is not an archive that libarchive reads, holds no entry,
    cannot be read to its end, or holds an entry that is refused; what was extracted until
    then stays in the folder for the caller to remove.
*/
bool extractInto (const juce::File& archive, const juce::File& folder);

/** Whether the file is an archive that libarchive reads to its end, every entry's data
    included, with at least one entry: an image cut short, or a file that is no image, is
    not. Writes nothing.

    A large image takes a while to read: `shouldStop`, when given, is asked before each
    entry and each block of data read, and the reading ends as soon as it returns true; the
    result is then false. */
bool readsToItsEnd (const juce::File& archive, const std::function<bool()>& shouldStop = {});
} // namespace ArchiveExtraction
