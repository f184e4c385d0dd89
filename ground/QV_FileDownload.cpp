#include "ground/QV_FileDownload.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include <unistd.h>

namespace
{
/** Removes a file, or an empty folder as juce::File::deleteFile does, in one call. */
void removeFile (const juce::File& file)
{
    std::remove (file.getFullPathName().toRawUTF8());
}

/** curl gives up a little after the limit (it looks once a second); an answer that took
    nearly that long was waited for until then. */
constexpr double stallJudgedAfterMs = QV_FileDownload::connectionTimeoutMs * 0.9;
} // namespace

//==============================================================================
/** The hidden file beside the target that a body is written into. Made with the C library:
    juce::File and juce::TemporaryFile look the file up again and again around each step
    (whether it exists, whether it is a link, ...), which for a small picture cost more than
    its whole transfer. The name is juce::TemporaryFile's (".<name>_temp<hex><extension>"), so
    whatever clears such files away finds these too. Unbuffered: what each write is given goes
    to the file at once, so the file grows as the bytes come however few they are. Removed
    when destroyed, unless it has taken the target's name.
*/
class QV_FileDownload::PartialFile final
{
public:
    explicit PartialFile (const juce::File& target)
    {
        // A generator is not for sharing between threads: each download thread has its own.
        thread_local std::mt19937 random { std::random_device {}() };

        // Created exclusively: a file that already has the name chosen is never written into.
        for (int attempt = 0; attempt < maxAttempts && file == nullptr; ++attempt)
        {
            path = target
                       .getSiblingFile ("." + target.getFileNameWithoutExtension() + "_temp" +
                                        juce::String::toHexString ((int) random()) + target.getFileExtension())
                       .getFullPathName();
            file = std::fopen (path.toRawUTF8(), "wbx");

            if (file == nullptr && errno != EEXIST)
                break;
        }

        if (file != nullptr)
            std::setvbuf (file, nullptr, _IONBF, 0);
        else
            path.clear();
    }

    ~PartialFile()
    {
        close (false);

        if (path.isNotEmpty() && ! moved)
            std::remove (path.toRawUTF8());
    }

    bool isOpen() const noexcept { return file != nullptr; }

    bool write (const void* data, size_t size) { return file != nullptr && std::fwrite (data, 1, size, file) == size; }

    /** Closes the file, forcing it onto the disk first when asked; false when anything failed. */
    bool close (bool syncToDisk)
    {
        if (file == nullptr)
            return false;

        auto ok = std::ferror (file) == 0;

        if (syncToDisk)
            ok = ::fsync (fileno (file)) == 0 && ok;

        ok = std::fclose (file) == 0 && ok;
        file = nullptr;
        return ok;
    }

    /** Gives the closed file the target's name in one step, replacing whatever had it. */
    bool moveOnto (const juce::File& target)
    {
        moved = std::rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        return moved;
    }

private:
    static constexpr int maxAttempts = 8;

    juce::String path;
    std::FILE* file = nullptr;
    bool moved = false;

    JUCE_DECLARE_NON_COPYABLE (PartialFile)
};

QV_FileDownload::QV_FileDownload (juce::URL addressToRead, juce::File targetFile, Sync syncToDisk)
    : QV_FileDownload (std::move (addressToRead), std::move (targetFile), syncToDisk, BodyRule())
{
}

QV_FileDownload::QV_FileDownload (juce::URL addressToRead, juce::File targetFile, Sync syncToDisk, BodyRule rule)
    : address (std::move (addressToRead)),
      target (std::move (targetFile)),
      sync (syncToDisk),
      bodyRule (std::move (rule))
{
}

QV_FileDownload::~QV_FileDownload()
{
    std::unique_ptr<juce::WebInputStream> ending;

    {
        const std::lock_guard<std::mutex> guard (streamLock);
        ending = std::move (stream);
    }
}

void QV_FileDownload::fail (Failure why)
{
    // The first cause stands: a cancel that comes while a failure is being found out does not
    // hide it, nor does a later one replace it.
    auto none = Failure::none;
    failure.compare_exchange_strong (none, cancelled ? Failure::cancelled : why);
}

void QV_FileDownload::cancel()
{
    cancelled = true;

    const std::lock_guard<std::mutex> guard (streamLock);

    if (stream != nullptr)
        stream->cancel();
}

int QV_FileDownload::connect()
{
    removeFile (target);

    // The connection time-out also sets the stall limit of the transfer.
    auto newStream = std::make_unique<juce::WebInputStream> (address, false);
    newStream->withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (maxRedirects);

    juce::WebInputStream* connecting = nullptr;

    {
        const std::lock_guard<std::mutex> guard (streamLock);

        if (cancelled)
        {
            fail (Failure::cancelled);
            return 0;
        }

        stream = std::move (newStream);
        connecting = stream.get();
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto answered = connecting->connect (nullptr) && ! cancelled;

    if (answered)
    {
        statusCode = juce::jmax (0, connecting->getStatusCode());
        totalLength = connecting->getTotalLength();
    }

    // A stream that gave up may still say it connected, with no status.
    if (statusCode <= 0)
    {
        const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - started;
        fail (waitedMs >= stallJudgedAfterMs ? Failure::timedOut : Failure::notAnswered);
        return 0;
    }

    return statusCode.load();
}

bool QV_FileDownload::writeBody (const Progress& progress)
{
    // Only this thread replaces the stream, so it may be used here without the lock.
    auto* source = stream.get();
    auto succeeded = false;

    if (source != nullptr && ! cancelled && statusCode > 0)
    {
        // Written under a hidden name beside the target and renamed once whole, so whoever
        // looks for the target (a picture cache, an installer) never reads half a file.
        PartialFile partial (target);

        if (partial.isOpen())
        {
            succeeded = copyBody (*source, partial, progress);

            // Forcing the file onto the disk costs more than a small picture's whole download,
            // and for a large body that broke off or was cancelled, seconds spent on a file
            // that is removed right after.
            if (! partial.close (succeeded && sync == Sync::toDisk) && succeeded)
            {
                fail (Failure::writeFailed);
                succeeded = false;
            }

            if (succeeded && ! cancelled && ! partial.moveOnto (target))
                fail (Failure::writeFailed);
        }
        else
        {
            fail (Failure::writeFailed);
        }

        succeeded = succeeded && getFailure() == Failure::none && ! cancelled;
    }
    else
    {
        fail (Failure::notAnswered);
    }

    if (! succeeded)
    {
        fail (Failure::cancelled); // only when nothing else was found: it was cancelled
        removeFile (target);
    }

    return succeeded;
}

bool QV_FileDownload::copyBody (juce::WebInputStream& source, PartialFile& out, const Progress& progress)
{
    // A read returns whatever has arrived (up to a block), so the file and the progress follow
    // the bytes as they come, at any rate.
    juce::HeapBlock<char> buffer ((size_t) blockSize);
    const auto length = totalLength.load();
    ProgressReports reports (progress, length);
    StallWatch stalls;
    juce::int64 done = 0;

    // The body ended before it was whole: it stalled, or it broke off.
    const auto endedEarly = [&]
    {
        fail (stalls.hasStalled (juce::Time::getMillisecondCounterHiRes()) ? Failure::timedOut : Failure::cutShort);
        return false;
    };

    const auto refuse = [this]
    {
        fail (Failure::refused);
        return false;
    };

    // The head is judged as soon as it is in, so a long answer of the wrong kind stops there.
    juce::MemoryBlock head;
    auto headJudged = bodyRule.acceptsHead == nullptr;

    const auto judgeHead = [&]
    {
        headJudged = true;
        return bodyRule.acceptsHead (head.getData(), head.getSize()) || refuse();
    };

    // A whole body: kept only when its head, shorter than asked for, passes too.
    const auto whole = [&] { return headJudged || judgeHead(); };
    const auto tooLong = [this] (juce::int64 bytes) { return bodyRule.maxBytes >= 0 && bytes > bodyRule.maxBytes; };

    if (tooLong (length))
        return refuse();

    for (;;)
    {
        reports.reachedBytes (done);

        if (cancelled)
            return false;

        const auto wanted = length < 0 ? blockSize : (int) juce::jmin ((juce::int64) blockSize, length - done);

        if (wanted <= 0)
            return source.isError() ? endedEarly() : whole();

        const auto got = source.read (buffer.get(), wanted);

        if (cancelled)
            return false;

        // Nothing more: the answer ended, complete only when no length was announced.
        if (got <= 0)
            return (got == 0 && length < 0 && ! source.isError()) ? whole() : endedEarly();

        if (tooLong (done + got))
            return refuse();

        if (! headJudged)
        {
            head.append (buffer.get(), juce::jmin ((size_t) got, bodyRule.headBytes - head.getSize()));

            if (head.getSize() >= bodyRule.headBytes && ! judgeHead())
                return false;
        }

        if (! out.write (buffer.get(), (size_t) got))
        {
            fail (Failure::writeFailed);
            return false;
        }

        done += got;
        bytesDownloaded = done;
        stalls.reachedBytes (done, juce::Time::getMillisecondCounterHiRes());
    }
}

//==============================================================================
void QV_FileDownload::StallWatch::reachedBytes (juce::int64 done, double nowMs)
{
    // A new window starts whenever the last one brought the bytes the limit asks for.
    const auto enough = (juce::int64) stallBytesPerSecond * connectionTimeoutMs / 1000;

    if (done - windowBytes >= enough)
    {
        windowBytes = done;
        windowStart = nowMs;
    }
}

bool QV_FileDownload::StallWatch::hasStalled (double nowMs) const
{
    return nowMs - windowStart >= stallJudgedAfterMs;
}

//==============================================================================
QV_FileDownload::ProgressReports::ProgressReports (const Progress& progressToCall, juce::int64 totalLengthOrMinus1)
    : progress (progressToCall), length (totalLengthOrMinus1)
{
}

void QV_FileDownload::ProgressReports::reachedBytes (juce::int64 done)
{
    if (progress == nullptr)
        return;

    auto reported = false;

    for (; nextStep <= done && (length < 0 || nextStep < length); nextStep += progressStep)
    {
        progress (nextStep, length);
        lastReported = nextStep;
        reported = true;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (! reported && done > lastReported && now - lastReportTime >= (double) reportDueAfterMs)
    {
        progress (done, length);
        lastReported = done;
        reported = true;
    }

    if (reported)
        lastReportTime = now;
}
