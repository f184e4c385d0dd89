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

    /** The file is no archive that libarchive reads, holds no entry, or cannot be read to its
        end. */
    damaged,

    /** The archive would write more, or deeper, than the bounds allow (an archive bomb, or
        paths no installer needs): not an image to install, however often it is downloaded. */
    pastBounds,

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

/** What one entry's path (and a hard link's target) may hold: at most maxPathDepth names ("."
    and empty names not counted) and maxPathBytes bytes. An image made for the system's own
    mounting is read through paths of at most 1,024 bytes, its mount point's included, and no
    installer nests anywhere near this deep; past them an image is no installer's, and its
    volume would be costly to remove. */
constexpr int maxPathDepth = 128;
constexpr int maxPathBytes = 1024;

/** The bytes an archive of this many bytes may reach: maxBytesPerArchiveByte times its size
    plus bytesAllowance. */
juce::int64 bytesAllowedFor (juce::int64 archiveSize);

/** Extracts every entry of the archive, with its file mode (without setuid, setgid and
    sticky bits), into an existing folder.

    Nothing may land outside that folder: an absolute entry path, a ".." in a path or in a
    hard link, a symbolic link that points outside the folder and an entry that would be
    written through a symbolic link each make the whole extraction fail. Device nodes,
    fifos and sockets are skipped. An archive that would write more than its bounds allow
    (see maxEntries), or an entry past the path bounds (maxPathDepth), fails as pastBounds as
    soon as that shows, before the excess or that entry is written.

    What was extracted until a failure stays in the folder for the caller to remove.

    `shouldStop`, when given, is asked before each entry and at every block read (of inflated
    data, for a compressed archive); the extraction ends as stopped as soon as it returns true.
    The work between two asks is bounded: at most one block of data, or what one small piece of
    a compressed file inflates (see ArchiveReader).
*/
Extraction extractInto (const juce::File& archive, const juce::File& folder,
                        const std::function<bool()>& shouldStop = {});

/** How a check of an archive ended. */
enum class Check
{
    whole,
    damaged,    // cut short, or no archive
    pastBounds, // would unpack past the bounds extractInto holds to
    stopped
};

/** Whether the file is an archive whose every entry libarchive reads, each entry's data there
    to its end, with at least one entry, within the bounds extractInto holds to: an image cut
    short or a file that is no image is damaged, one that would unpack past its bounds is past
    them. Writes nothing.

    The entries' data is skipped, not read, where the format lets libarchive find the next
    entry without it (a tar, an ISO 9660 image, a zip with its central directory): a skip that
    would pass the file's end shows the cut, and the sizes the entries claim count against the
    bound. Compressed data is inflated in blocks, each counted against the bound.

    `shouldStop`, when given, is asked before each entry, each block read, skipped or sought,
    and each block inflated; the reading ends as soon as it returns true, as stopped. */
Check check (const juce::File& archive, const std::function<bool()>& shouldStop = {});

/** check() found the archive whole. */
bool readsToItsEnd (const juce::File& archive, const std::function<bool()>& shouldStop = {});
} // namespace ArchiveExtraction
