#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

//==============================================================================
/** One download of a web address into a file, run on the calling thread.

    The connection gets connectionTimeoutMs to come up, and the transfer is given up once it
    stalls (less than 100 bytes a second for that same time), so a server that accepts and
    never answers, or stops sending half-way, ends the download instead of holding it for
    ever. cancel() stops it at any moment, also while it still waits for the answer's head.
    The body is written as it arrives into a hidden file beside the target, which takes the
    target's name only once the whole body is there; a BodyRule, when given, bounds its length
    and judges its first bytes. A download that fails, is cancelled or is refused leaves
    neither file behind, and getFailure() tells why it failed.

    Threads: connect() and writeBody() belong to one thread, the download's; cancel() and the
    getters may be called from any thread while the object exists.
*/
class QV_FileDownload final
{
public:
    /** Bytes downloaded so far and the total length (-1 when unknown). */
    using Progress = std::function<void (juce::int64 bytesDownloaded, juce::int64 totalLength)>;

    /** Why a download ended without its file. */
    enum class Failure
    {
        none,        ///< not failed (yet)
        notAnswered, ///< no answer came, and not for want of time: refused, or no such host
        timedOut,    ///< the stall limit passed without an answer, or without the body going on
        cutShort,    ///< the body broke off before it was whole (shorter than announced)
        writeFailed, ///< the body could not be written into the target's folder
        cancelled,   ///< cancel() stopped it
        refused      ///< the body broke its BodyRule: longer than allowed, or not what was asked for
    };

    /** What a body must be to be kept; without one, any body is. The download stops as soon as
        the body breaks it, so an endless or huge answer costs no more than the limit, and a
        refused one leaves nothing behind. */
    struct BodyRule
    {
        /** A body longer than this is refused as soon as its bytes pass it; -1: any length. */
        juce::int64 maxBytes = -1;

        /** How many of the body's first bytes acceptsHead is given. */
        size_t headBytes = 0;

        /** Given the body's first headBytes bytes (all of them for a shorter body, none for an
            empty one), once, on the download's thread, before the file takes the target's name:
            false refuses the body. Not asked when null. */
        std::function<bool (const void* head, size_t size)> acceptsHead;
    };

    /** Whether a whole body is forced onto the disk before it takes the target's name. */
    enum class Sync
    {
        toDisk, ///< after a crash of the machine the target is whole or missing
        none    ///< left to the system: far cheaper for many small files that can be fetched again
    };

    QV_FileDownload (juce::URL address, juce::File targetFile, Sync sync = Sync::toDisk);
    QV_FileDownload (juce::URL address, juce::File targetFile, Sync sync, BodyRule rule);
    ~QV_FileDownload();

    /** Removes the target file, as a new download replaces it, then sends the request and
        waits for the answer's head. Returns the HTTP status: 0 when no answer came (refused,
        timed out, cancelled). */
    int connect();

    /** After a connect() that gave a status: writes the answer's body into the target file as
        it arrives, calling progress on this thread once for every progressStep bytes (the first
        time with 0) and, while fewer bytes come in, with the bytes so far whenever
        reportDueAfterMs passed since the last call. True when the whole body arrived (all
        the announced length, when there is one) and was written; otherwise, and when
        cancelled, the file is removed and the result false. */
    bool writeBody (const Progress& progress);

    /** Stops the download as soon as possible; callable from any thread, also before connect(). */
    void cancel();

    bool isCancelled() const noexcept { return cancelled.load(); }
    int getStatusCode() const noexcept { return statusCode.load(); }
    juce::int64 getTotalLength() const noexcept { return totalLength.load(); }
    juce::int64 getBytesDownloaded() const noexcept { return bytesDownloaded.load(); }
    const juce::File& getTargetFile() const noexcept { return target; }

    /** Why the download failed, once connect() gave no status or writeBody() returned false. */
    Failure getFailure() const noexcept { return failure.load(); }

    static constexpr int connectionTimeoutMs = 4000;
    static constexpr int maxRedirects = 5;
    static constexpr int blockSize = 1024 * 1024;
    static constexpr int progressStep = 32 * 1024;
    static constexpr int maxReportIntervalMs = 1000;

    /** Fewer bytes a second than this, for connectionTimeoutMs, and the transfer is given up. */
    static constexpr int stallBytesPerSecond = 100;

    /** A report waits for the next read, so one is due a little before the second is over:
        while bytes keep coming at least every tenth of a second, no second passes without one. */
    static constexpr int reportDueAfterMs = maxReportIntervalMs - 100;

private:
    /** When writeBody calls its progress: at every progressStep the body passes, and in
        between with new bytes once reportDueAfterMs passed since the last call. */
    class ProgressReports final
    {
    public:
        ProgressReports (const Progress& progress, juce::int64 totalLength);

        /** Calls progress as due now that this many bytes arrived. */
        void reachedBytes (juce::int64 bytesSoFar);

    private:
        const Progress& progress;
        const juce::int64 length;
        juce::int64 nextStep = 0, lastReported = 0;
        double lastReportTime = juce::Time::getMillisecondCounterHiRes();
    };

    /** Tells, when the body ends early, whether it stalled: fewer bytes than the stall limit
        allows came for as long as the limit (curl's low-speed rule, which then gives up). */
    class StallWatch final
    {
    public:
        void reachedBytes (juce::int64 bytesSoFar, double nowMs);
        bool hasStalled (double nowMs) const;

    private:
        juce::int64 windowBytes = 0;
        double windowStart = juce::Time::getMillisecondCounterHiRes();
    };

    class PartialFile;

    bool copyBody (juce::WebInputStream& stream, PartialFile& out, const Progress& progress);
    void fail (Failure why);

    const juce::URL address;
    const juce::File target;
    const Sync sync;
    const BodyRule bodyRule;

    std::mutex streamLock;
    std::unique_ptr<juce::WebInputStream> stream; // guarded by streamLock; replaced only by the download's thread

    std::atomic<bool> cancelled { false };
    std::atomic<int> statusCode { 0 };
    std::atomic<Failure> failure { Failure::none };
    std::atomic<juce::int64> totalLength { -1 }, bytesDownloaded { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_FileDownload)
};
