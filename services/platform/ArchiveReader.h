#pragma once

#include "services/platform/ArchiveLibrary.h"
#include "services/platform/ArchiveSource.h"

#include <functional>
#include <memory>

/** One reading of an archive file with libarchive, bounded in work and stoppable at every
    block, for the check and the unpacking of a disk image (see ArchiveExtraction).

    libarchive inflates a compressed archive inside its calls, with no bound of its own: one skip
    of an entry's data inflates all of it, and a compressed byte may stand for thousands. So:

    - an entry's data is read in blocks (at most a few hundred KiB each, whatever the filter or
      the zip method); each block counts against what the archive may reach and asks the stop.
      Only where the format finds the next entry without the data (a tar, an ISO 9660 image or a
      zip with its central directory, none of them compressed) is the data skipped, its claimed
      size counted all the same;
    - a compressed file is handed to libarchive in small pieces (compressedPiece), and at every
      piece the bytes libarchive has inflated so far count against a bound of the whole stream
      (streamBytesAllowedFor): what the format reads besides the data (headers, a far seek) is
      bounded too.

    Past a bound (these, the number of entries and the depth and length of each entry's path,
    see ArchiveExtraction) the reading ends as pastBounds; once the stop is heard, as stopped.
    Either way libarchive fails its call within one piece or one block.

    Threads: one, the reading one (bytesOfWorkSoFar from any).
*/
class ArchiveReader final
{
public:
    ArchiveReader (const ArchiveLibrary::Functions& library, const juce::File& file, std::function<bool()> shouldStop);
    ~ArchiveReader();

    enum class Opening
    {
        opened,
        unreadable, // no regular file that can be read
        noArchive,  // nothing libarchive reads
        stopped
    };

    /** Opens the file and libarchive's reader on it. */
    Opening open();

    /** How a step of the reading ended. */
    enum class Step
    {
        ok,
        end,        // no more entries (next only)
        damaged,    // cannot be read
        pastBounds, // would unpack to more, or deeper, than the bounds allow
        stopped,    // the stop was heard
        writeFailed // the writer refused a block (copyData only)
    };

    /** Reads the next entry's header; `entry` stays valid until the next call. More entries than
        ArchiveExtraction::maxEntries, or an entry whose path (or hard link's target) nests
        deeper than ArchiveExtraction::maxPathDepth or is longer than maxPathBytes, are past the
        bounds. */
    Step next (archive_entry*& entry);

    /** Reads the current entry's data to its end and writes it to the writer, if given, as long
        as the bytes it reaches (holes included) fit in what the archive may still reach. */
    Step copyData (archive* writer);

    /** Passes the current entry's data, reading it only where libarchive would have to inflate
        it (see the class comment). */
    Step skipData (archive_entry* entry);

    /** Whether the entry's claimed size fits in what the archive may still reach. */
    bool claimFits (archive_entry* entry) const;

    /** The file's length in bytes, once it is open. */
    juce::int64 getSize() const noexcept { return source.getSize(); }

    /** Tests only: the bytes of data read and inflated by every reading of this process so far.
        Grows by at most one block, or what one compressed piece inflates, between two asks of
        a reading's stop. */
    static juce::int64 bytesOfWorkSoFar() noexcept;

    /** Compressed files are handed to libarchive in pieces of this many bytes: the fastest
        decoder inflates at most about 32 MiB from one piece. */
    static constexpr int compressedPiece = 1024;

    /** Besides the entries' data, a compressed stream may hold this much per entry allowed
        (headers and padding). */
    static constexpr juce::int64 streamBytesPerEntry = 2048;

    /** What the inflated stream of a compressed archive of this many bytes may hold. */
    static juce::int64 streamBytesAllowedFor (juce::int64 archiveSize);

private:
    using Owned = std::unique_ptr<archive, int (*) (archive*)>;

    /** Asked at every read, skip and seek of the source and at every block: counts what
        libarchive inflated, and whether the reading must end (past its bound, or stopped). */
    bool mustEnd();

    /** What a failed libarchive call means: past the bounds or stopped when it failed because
        the source refused to go on for that. */
    Step failure() const noexcept { return pastBounds ? Step::pastBounds : stopped ? Step::stopped : Step::damaged; }

    void countInflated();

    const ArchiveLibrary::Functions& lib;
    const std::function<bool()> shouldStop;
    ArchiveSource source;
    Owned reader;
    bool compressed = false, stopped = false, pastBounds = false;
    juce::int64 bytesLeft = 0, streamBytesAllowed = 0, inflatedCounted = 0;
    int entries = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArchiveReader)
};
