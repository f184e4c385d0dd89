#include "ground/QV_FileDownload.h"

QV_FileDownload::QV_FileDownload (juce::URL addressToRead, juce::File targetFile)
    : address (std::move (addressToRead)), target (std::move (targetFile))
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

void QV_FileDownload::cancel()
{
    cancelled = true;

    const std::lock_guard<std::mutex> guard (streamLock);

    if (stream != nullptr)
        stream->cancel();
}

int QV_FileDownload::connect()
{
    target.deleteFile();

    // The connection time-out also sets the stall limit of the transfer.
    auto newStream = std::make_unique<juce::WebInputStream> (address, false);
    newStream->withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (maxRedirects);

    juce::WebInputStream* connecting = nullptr;

    {
        const std::lock_guard<std::mutex> guard (streamLock);

        if (cancelled)
            return 0;

        stream = std::move (newStream);
        connecting = stream.get();
    }

    const auto answered = connecting->connect (nullptr);

    if (! answered || cancelled)
        return 0;

    statusCode = juce::jmax (0, connecting->getStatusCode());
    totalLength = connecting->getTotalLength();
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
        juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);

        {
            // Unbuffered: what each read returns goes to the file at once, so the file grows
            // as the bytes come however few they are.
            juce::FileOutputStream out (partial.getFile(), 0);

            if (out.openedOk())
            {
                succeeded = copyBody (*source, out, progress);
                out.flush();
                succeeded = succeeded && out.getStatus().wasOk();
            }
        }

        succeeded = succeeded && ! cancelled && partial.overwriteTargetFileWithTemporary();
    }

    if (! succeeded)
        target.deleteFile();

    return succeeded;
}

bool QV_FileDownload::copyBody (juce::WebInputStream& source, juce::FileOutputStream& out, const Progress& progress)
{
    // A read returns whatever has arrived (up to a block), so the file and the progress follow
    // the bytes as they come, at any rate.
    juce::HeapBlock<char> buffer ((size_t) blockSize);
    const auto length = totalLength.load();
    ProgressReports reports (progress, length);
    juce::int64 done = 0;

    for (;;)
    {
        reports.reachedBytes (done);

        if (cancelled)
            return false;

        const auto wanted = length < 0 ? blockSize : (int) juce::jmin ((juce::int64) blockSize, length - done);

        if (wanted <= 0)
            return ! source.isError();

        const auto got = source.read (buffer.get(), wanted);

        if (got < 0 || cancelled)
            return false;

        // Nothing more: the answer ended, complete only when no length was announced.
        if (got == 0)
            return length < 0 && ! source.isError();

        if (! out.write (buffer.get(), (size_t) got))
            return false;

        done += got;
        bytesDownloaded = done;
    }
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
