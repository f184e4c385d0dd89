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
    failed,

    /** The stop was heard before the end. */
    stopped
};

/** What one archive may write: at most maxBytesPerArchiveByte times its own size plus
    bytesAllowance, counting every byte a file reaches (a hole of a sparse file included) and
    the data of the entries it skips, and at most maxEntries entries, whatever they are. Real
    images unpack to about their size; these leave room for compressed ones and stop a bomb long
    before it fills the disk. The check (readsToItsEnd) holds to the same bounds. */
constexpr juce::int64 maxBytesPerArchiveByte = 8;
constexpr juce::int64 bytesAllowance = 16 * 1024 * 1024;
constexpr int maxEntries = 100000;

/** The bytes an archive of this many bytes may reach: maxBytesPerArchiveByte times its size
    plus bytesAllowance. */
juce::int64 bytesAllowedFor (juce::int64 archiveSize);

/** Extracts every entry of the archive, with its file mode (without setuid, setgid and
    sticky bits), into an existing folder.

    Nothing may land outside that folder: an absolute entry path, a ".." in a path or in a
    hard link, a symbolic link that points outside the folder and an entry that would be
    written through a symbolic link each make the whole extraction fail. Device nodes,
    fifos and sockets are skipped. An archive that would write more than its bounds allow
    (see maxEntries) fails as soon as that shows, before the excess is written.

    What was extracted until a failure stays in the folder for the caller to remove.

    `shouldStop`, when given, is asked before each entry and at every block read (of inflated
    data, for a compressed archive); the extraction ends as stopped as soon as it returns true.
    The work between two asks is bounded: at most one block of data, or what one small piece of
    a compressed file inflates (see ArchiveReader).
*/
Extraction extractInto (const juce::File& archive, const juce::File& folder,
                        const std::function<bool()>& shouldStop = {});

/** Whether the file is an archive whose every entry libarchive reads, each entry's data there
    to its end, with at least one entry, within the bounds extractInto holds to: an image cut
    short, a file that is no image, or one that would unpack past its bounds, is not. Writes
    nothing.

    The entries' data is skipped, not read, where the format lets libarchive find the next
    entry without it (a tar, an ISO 9660 image, a zip with its central directory): a skip that
    would pass the file's end shows the cut, and the sizes the entries claim count against the
    bound. Compressed data is inflated in blocks, each counted against the bound.

    `shouldStop`, when given, is asked before each entry, each block read, skipped or sought,
    and each block inflated; the reading ends as soon as it returns true, and the result is then
    false. */
bool readsToItsEnd (const juce::File& archive, const std::function<bool()>& shouldStop = {});
} // namespace ArchiveExtraction
