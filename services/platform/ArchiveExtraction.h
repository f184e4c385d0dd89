#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Safe extraction of an archive or disk image (ISO 9660 with Rock Ridge, zip, tar, each
    possibly compressed) with libarchive.
*/
namespace ArchiveExtraction
{
/** How an extraction ended. */
enum class Extraction
{
    extracted,

    /** The file is no archive that libarchive reads, holds no entry, cannot be read to its end,
        or would write more than the bounds allow (an archive bomb). */
    damaged,

    /** An entry would land outside the folder. */
    refused,

    /** The folder could not be written, or libarchive could not be loaded. */
    failed
};

/** What one archive may write: at most maxBytesPerArchiveByte times its own size plus
    bytesAllowance, counting every byte a file reaches (a hole of a sparse file included) and
    the data of the entries it skips, and at most maxEntries entries, whatever they are. Real images unpack to about their size; these
    leave room for compressed ones and stop a bomb long before it fills the disk. */
constexpr juce::int64 maxBytesPerArchiveByte = 8;
constexpr juce::int64 bytesAllowance = 16 * 1024 * 1024;
constexpr int maxEntries = 100000;

/** Extracts every entry of the archive, with its file mode (without setuid, setgid and
    sticky bits), into an existing folder.

    Nothing may land outside that folder: an absolute entry path, a ".." in a path or in a
    hard link, a symbolic link that points outside the folder and an entry that would be
    written through a symbolic link each make the whole extraction fail. Device nodes,
    fifos and sockets are skipped. An archive that would write more than its bounds allow
    (see maxEntries) fails as soon as that shows, before the excess is written.

    What was extracted until a failure stays in the folder for the caller to remove.
*/
Extraction extractInto (const juce::File& archive, const juce::File& folder);

/** Whether the file is an archive whose every entry libarchive reads, each entry's data there
    to its end, with at least one entry: an image cut short, or a file that is no image, is
    not. Writes nothing.

    The entries' data is skipped, not read, where the format lets libarchive find the next
    entry without it (a tar, an ISO 9660 image, a zip with its central directory): a skip that
    would pass the file's end shows the cut. Compressed data is read through.

    `shouldStop`, when given, is asked before each entry and each block read, skipped or sought;
    the reading ends as soon as it returns true, and the result is then false. */
bool readsToItsEnd (const juce::File& archive, const std::function<bool()>& shouldStop = {});
} // namespace ArchiveExtraction
