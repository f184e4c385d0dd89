/*
 * Feeds a file to libarchive through read, skip and seek callbacks, out of one reused buffer of
 * blockSize bytes. open takes the descriptor and the file's length once. read refills the buffer
 * with readBlockAt whenever the position lies outside it, and hands out pieces no longer than
 * largestPiece. skip and seek move only the position, so the next read refills the buffer. Each
 * callback asks askToStop first and fails with ARCHIVE_FATAL once it says stop.
 */
#include "services/platform/ArchiveSource.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ArchiveSource::ArchiveSource (const juce::File& fileToRead, std::function<bool()> askedToStop)
    : file (fileToRead),
      shouldStop (std::move (askedToStop))
{
}

ArchiveSource::~ArchiveSource()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool ArchiveSource::open()
{
    if (descriptor >= 0)
        return true;

    // O_CLOEXEC keeps the descriptor out of any program this process starts.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    struct stat info;

    if (descriptor < 0 || ::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    size = (juce::int64) info.st_size;
    buffer.malloc ((size_t) blockSize);
    return true;
}

bool ArchiveSource::askToStop()
{
    // Asked no more once it said stop: what asks counts on hearing it once.
    if (! stopped && shouldStop != nullptr && shouldStop())
        stopped = true;

    return stopped;
}

la_ssize_t ArchiveSource::read (archive*, void* client, const void** block)
{
    auto& self = *static_cast<ArchiveSource*> (client);
    *block = nullptr;

    if (self.askToStop() || self.descriptor < 0)
        return ARCHIVE_FATAL;

    const auto inBuffer = self.position - self.bufferStart;

    // Outside the buffer (the first read, or after a skip or seek): refill the buffer from the
    // position.
    if (inBuffer < 0 || inBuffer >= self.bufferLength)
    {
        const auto got = self.readBlockAt (self.position);

        if (got < 0)
            return ARCHIVE_FATAL;

        // At the end of the file, returning zero bytes tells libarchive there is no more.
        if (got == 0)
        {
            *block = self.buffer.get();
            return 0;
        }
    }

    const auto offset = self.position - self.bufferStart;
    // Example: with largestPiece 1024 and 576 bytes left in the buffer, the piece is 576 bytes,
    // and the next read refills the buffer.
    const auto piece = juce::jmin ((juce::int64) self.largestPiece, self.bufferLength - offset);
    self.position += piece;
    *block = self.buffer.get() + offset;
    return (la_ssize_t) piece;
}

juce::int64 ArchiveSource::readBlockAt (juce::int64 start)
{
    for (;;)
    {
        const auto got = ::pread (descriptor, buffer.get(), (size_t) blockSize, (off_t) start);

        // A read cut short by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;

        bufferStart = start;
        // An error leaves the buffer empty, so the next read tries again.
        bufferLength = juce::jmax ((juce::int64) 0, (juce::int64) got);
        return got < 0 ? -1 : (juce::int64) got;
    }
}

la_int64_t ArchiveSource::skip (archive*, void* client, la_int64_t request)
{
    auto& self = *static_cast<ArchiveSource*> (client);

    if (self.askToStop())
        return ARCHIVE_FATAL;

    // Up to the end and no further: libarchive reads the rest, and finds the file cut short.
    const auto left = juce::jmax ((juce::int64) 0, self.size - self.position);
    // A negative request skips nothing. With size 100 and position 90, a request of 50 moves the
    // position by 10.
    const auto step = juce::jlimit ((juce::int64) 0, left, (juce::int64) request);
    self.position += step;
    return (la_int64_t) step;
}

la_int64_t ArchiveSource::seek (archive*, void* client, la_int64_t offset, int whence)
{
    auto& self = *static_cast<ArchiveSource*> (client);

    if (self.askToStop())
        return ARCHIVE_FATAL;

    juce::int64 base = 0;
    const auto by = (juce::int64) offset;

    switch (whence)
    {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = self.position;
            break;
        case SEEK_END:
            base = self.size;
            break;
        default:
            return ARCHIVE_FATAL;
    }

    // A place beyond the end is kept: reading there finds nothing.
    if ((by > 0 && base > std::numeric_limits<juce::int64>::max() - by) || base + by < 0)
        return ARCHIVE_FATAL;

    self.position = base + by;
    return (la_int64_t) self.position;
}
