#pragma once

#include <juce_core/juce_core.h>

#include <archive.h>

#include <functional>

/** An archive file as libarchive reads it, through callbacks of the program's own (see
    archive_read_open2 and archive_read_set_seek_callback) rather than libarchive's file reader:

    - every read, skip and seek first asks `shouldStop` (when given); from its first true on,
      each of them fails at once, so that libarchive ends whatever it does within one block;
    - a skip never passes the file's end: libarchive then reads what it meant to skip, finds
      nothing, and calls the archive truncated. Skipping an entry's data thus finds a file cut
      short inside it without reading the data, whatever libarchive's own file reader would do.

    Reads come from a block of blockSize bytes that stays valid until the next read, handed out
    in pieces of at most setLargestPiece bytes each. The file's length is taken when it is
    opened: the file must not change while it is read.

    Threads: one, the reading one.
*/
class ArchiveSource final
{
public:
    ArchiveSource (const juce::File& file, std::function<bool()> shouldStop);
    ~ArchiveSource();

    /** Opens the file; false when it is no regular file that can be read. */
    bool open();

    /** The file's length in bytes, once it is open. */
    juce::int64 getSize() const noexcept { return size; }

    /** From now on a read hands out at most this many bytes (at least 1), from the block it has
        read already where it can. A compressed archive is inflated between two reads without a
        bound of its own: smaller pieces make libarchive come back, and hear the stop, sooner. */
    void setLargestPiece (int bytes) noexcept { largestPiece = juce::jlimit (1, blockSize, bytes); }

    /** Asks `shouldStop`, once more unless it has said stop already (it is asked no more
        then); true from then on. */
    bool askToStop();

    /** The callbacks, each given this source as its client data. */
    static la_ssize_t read (archive*, void* source, const void** block);
    static la_int64_t skip (archive*, void* source, la_int64_t request);
    static la_int64_t seek (archive*, void* source, la_int64_t offset, int whence);

    static constexpr int blockSize = 1024 * 1024;

private:
    /** Fills the buffer from that place of the file: the bytes read, or -1 on an error. */
    juce::int64 readBlockAt (juce::int64 start);

    const juce::File file;
    const std::function<bool()> shouldStop;
    juce::HeapBlock<char> buffer;
    int descriptor = -1;
    juce::int64 size = 0, position = 0;
    juce::int64 bufferStart = 0, bufferLength = 0; // the part of the file the buffer holds
    int largestPiece = blockSize;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArchiveSource)
};
