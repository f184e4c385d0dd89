#include "services/platform/ArchiveReader.h"

#include "services/platform/ArchiveExtraction.h"

#include <atomic>
#include <limits>

namespace
{
std::atomic<juce::int64> workDone { 0 };

void countWork (juce::int64 bytes)
{
    workDone.fetch_add (bytes, std::memory_order_relaxed);
}

/** Whether the path holds at most maxPathBytes bytes and maxPathDepth names ("." and empty
    names between slashes not counted). Reads at most maxPathBytes + 1 bytes of it. */
bool isWithinPathBounds (const char* path)
{
    if (path == nullptr)
        return true;

    int depth = 0;
    size_t nameLength = 0;
    bool nameIsDot = false;

    const auto endName = [&]
    {
        if (nameLength > 0 && ! (nameLength == 1 && nameIsDot))
            ++depth;

        nameLength = 0;
    };

    for (size_t length = 0; path[length] != '\0'; ++length)
    {
        if (length >= (size_t) ArchiveExtraction::maxPathBytes)
            return false;

        if (path[length] == '/')
        {
            endName();
            continue;
        }

        nameIsDot = nameLength == 0 && path[length] == '.';
        ++nameLength;
    }

    endName();
    return depth <= ArchiveExtraction::maxPathDepth;
}
} // namespace

ArchiveReader::ArchiveReader (const ArchiveLibrary::Functions& library, const juce::File& file,
                              std::function<bool()> askedToStop)
    : lib (library),
      shouldStop (std::move (askedToStop)),
      source (file, [this] { return mustEnd(); }),
      reader (nullptr, library.readFree)
{
}

ArchiveReader::~ArchiveReader()
{
    countInflated(); // what the last call inflated after the last ask counts too
}

juce::int64 ArchiveReader::bytesOfWorkSoFar() noexcept
{
    return workDone.load (std::memory_order_relaxed);
}

juce::int64 ArchiveReader::streamBytesAllowedFor (juce::int64 archiveSize)
{
    constexpr auto headers = ArchiveExtraction::maxEntries * streamBytesPerEntry;
    const auto data = ArchiveExtraction::bytesAllowedFor (archiveSize);
    return data > std::numeric_limits<juce::int64>::max() - headers ? data : data + headers;
}

ArchiveReader::Opening ArchiveReader::open()
{
    if (! source.open())
        return Opening::unreadable;

    reader = Owned (lib.readNew(), lib.readFree);

    if (reader == nullptr)
        return Opening::noArchive;

    lib.readSupportFormatIso9660 (reader.get());
    lib.readSupportFormatZip (reader.get());
    lib.readSupportFormatTar (reader.get());

    // The compressors libarchive inflates with its own libraries, not all it knows: the
    // uuencode reader looks 128 KiB ahead when it bids, which would hand libarchive that much
    // of a compressed file at once (see setLargestPiece below), and grzip, lrzip and lzop run
    // an outside program.
    for (const auto support : { lib.readSupportFilterGzip, lib.readSupportFilterBzip2, lib.readSupportFilterXz,
                                lib.readSupportFilterLzma, lib.readSupportFilterLzip, lib.readSupportFilterZstd,
                                lib.readSupportFilterLz4, lib.readSupportFilterCompress })
        support (reader.get());

    // A zip is read from its central directory at the end, which only a source that seeks
    // offers; its entries' data is then skipped without being read.
    lib.readSetSeekCallback (reader.get(), &ArchiveSource::seek);

    // Small pieces from the start: libarchive may inflate what it has been handed already
    // before it reads again.
    source.setLargestPiece (compressedPiece);

    if (lib.readOpen2 (reader.get(), &source, nullptr, &ArchiveSource::read, &ArchiveSource::skip, nullptr) !=
        ARCHIVE_OK)
    {
        reader.reset();
        return stopped ? Opening::stopped : Opening::noArchive;
    }

    bytesLeft = ArchiveExtraction::bytesAllowedFor (source.getSize());
    streamBytesAllowed = streamBytesAllowedFor (source.getSize());

    // The filters are known once the reader is open: libarchive has looked at the file's start.
    compressed = lib.filterCount (reader.get()) > 1;

    if (! compressed)
        source.setLargestPiece (ArchiveSource::blockSize);

    return Opening::opened;
}

void ArchiveReader::countInflated()
{
    if (! compressed || reader == nullptr)
        return;

    // The bytes the format has taken from the inflated stream: data, headers and skips alike.
    const auto inflated = (juce::int64) lib.filterBytes (reader.get(), 0);

    if (inflated > inflatedCounted)
    {
        countWork (inflated - inflatedCounted);
        inflatedCounted = inflated;
    }

    if (inflated > streamBytesAllowed)
        pastBounds = true;
}

bool ArchiveReader::mustEnd()
{
    countInflated();

    if (! pastBounds && ! stopped && shouldStop != nullptr && shouldStop())
        stopped = true;

    return pastBounds || stopped;
}

ArchiveReader::Step ArchiveReader::next (archive_entry*& entry)
{
    if (source.askToStop())
        return failure();

    entry = nullptr;
    const auto result = lib.readNextHeader (reader.get(), &entry);
    countInflated();

    if (result == ARCHIVE_EOF)
        return Step::end;

    if (result < ARCHIVE_WARN)
        return failure();

    // Every entry counts, the skipped ones too: each costs the reading.
    if (++entries > ArchiveExtraction::maxEntries)
        return Step::pastBounds;

    if (! isWithinPathBounds (lib.entryPath (entry)) || ! isWithinPathBounds (lib.entryHardlink (entry)))
        return Step::pastBounds;

    return Step::ok;
}

bool ArchiveReader::claimFits (archive_entry* entry) const
{
    return lib.entrySize (entry) <= bytesLeft;
}

ArchiveReader::Step ArchiveReader::copyData (archive* writer)
{
    juce::int64 reach = 0;

    for (;;)
    {
        if (source.askToStop())
            return failure();

        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const auto result = lib.readDataBlock (reader.get(), &block, &size, &offset);
        countInflated();

        if (result == ARCHIVE_EOF)
            return Step::ok;

        if (result < ARCHIVE_WARN)
            return failure();

        if (! compressed)
            countWork ((juce::int64) size);

        if (offset < 0 || (juce::int64) size > std::numeric_limits<juce::int64>::max() - offset)
            return Step::damaged;

        if (const auto end = offset + (juce::int64) size; end > reach)
        {
            if (end - reach > bytesLeft)
                return Step::pastBounds;

            bytesLeft -= end - reach;
            reach = end;
        }

        if (writer != nullptr && lib.writeDataBlock (writer, block, size, offset) < ARCHIVE_WARN)
            return Step::writeFailed;
    }
}

ArchiveReader::Step ArchiveReader::skipData (archive_entry* entry)
{
    if (! claimFits (entry))
        return Step::pastBounds;

    // libarchive skips by inflating what is compressed, in one call: read in blocks instead.
    // A zip entry streamed without its size is inflated to find its end.
    if (compressed || ! lib.entrySizeIsSet (entry))
        return copyData (nullptr);

    // A cut inside the data shows in the skip: the source never skips past the end.
    const auto skipped = lib.readDataSkip (reader.get());
    countInflated();

    if (skipped < ARCHIVE_WARN)
        return failure();

    bytesLeft -= juce::jmax ((juce::int64) 0, (juce::int64) lib.entrySize (entry));
    return Step::ok;
}
