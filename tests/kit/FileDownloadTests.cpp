/*
 * Tests QV_FileDownload against a local backend whose pages are set per test: connect() sends the
 * request and returns the status (0 when none came), then writeBody() streams the body into one
 * extra file in the target's folder and leaves the target in place only when the whole body was
 * accepted. The tests cover progress reports, time-outs, stalls, cut transfers, cancelling from
 * another thread, a vanished folder and a BodyRule that limits length and judges the head. Each
 * test starts with an empty folder and a running backend, and checks afterwards which files are
 * left.
 */
#include "ground/QV_FileDownload.h"
#include "tests/support/DevBackendFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// A steady clock, so a change of the wall clock during a test cannot shorten or lengthen the
// measured wait; the result is in fractional seconds.
double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** A body of that many bytes whose content shows where each byte belongs. */
std::string patternedBody (size_t size)
{
    // Byte i is 'a' + (i * 7 + i / 4096) % 26: i = 0 gives 'a', i = 1 gives 'h', and i = 4096
    // gives 'v'. The i / 4096 term shifts the pattern in each 4 KiB block, so a block written in
    // the wrong place no longer matches.
    std::string body (size, '\0');

    for (size_t i = 0; i < size; ++i)
        body[i] = (char) ('a' + (i * 7 + i / 4096) % 26);

    return body;
}

class FileDownloadTest : public DevBackendFixture
{
protected:
    // The folder is emptied and made again before the backend starts, so files from an earlier run
    // or test cannot be counted by filesLeft().
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("file-downloads");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());
    }

    // The backend is stopped first, so no page handler runs while the folder is removed or after
    // the test's locals, which several handlers capture by reference, are gone.
    void TearDown() override
    {
        backend.stop();
        folder.deleteRecursively();
    }

    // The path is given without a leading slash, as page ("body") for the page set as "/body".
    juce::URL page (const std::string& path) const { return juce::URL (juce::String (backend.getBaseUrl() + path)); }

    juce::File target() const { return folder.getChildFile ("target.bin"); }

    /** Everything in the folder, hidden files included. */
    int filesLeft() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

    /** The size of the one file in the folder (the hidden one a download writes), or -1. */
    juce::int64 sizeOfTheFileBeingWritten() const
    {
        // Only plain files, not subfolders, are counted; -1 for none or for several, so a caller
        // cannot mistake another file's size for the download's.
        const auto files = folder.findChildFiles (juce::File::findFiles, false);
        return files.size() == 1 ? files.getFirst().getSize() : -1;
    }

    /** Serves "/silent", a page whose answer waits longer than any test; silentPageAsked
        turns true once it has been asked for. */
    void serveSilentPage()
    {
        // The flag is set before the delayed reply is returned, so a waiting thread knows the
        // request has reached the server.
        backend.setPage ("/silent", [this] (const DevBackend::Request&)
        {
            silentPageAsked = true;
            DevBackend::Reply reply { 200, "never sent", "text/plain" };
            reply.delayMs = 120000;
            return reply;
        });
    }

    juce::File folder;
    // Atomic because the backend's thread sets it while the test's threads read it.
    std::atomic<bool> silentPageAsked { false };
};

//==============================================================================
TEST_F (FileDownloadTest, BodiesOfKnownAndUnknownLengthArriveWholeWithProgressEvery32KiB)
{
    // 3 MiB + 123 bytes is not a whole number of progress steps, so the last step is a partial
    // one.
    const auto body = patternedBody (3 * 1024 * 1024 + 123);

    // The first pass announces the length; the second sends chunks, and the total is then -1.
    for (const bool chunked : { false, true })
    {
        SCOPED_TRACE (chunked ? "unknown length" : "known length");

        // Each pass replaces the page's handler; body and chunked are captured by reference and
        // stay alive for the whole pass.
        backend.setPage ("/body", [&] (const DevBackend::Request&)
        {
            DevBackend::Reply reply { 200, body, "application/octet-stream" };
            reply.chunked = chunked;
            return reply;
        });

        QV_FileDownload download (page ("body"), target());
        ASSERT_EQ (download.connect(), 200);
        EXPECT_EQ (download.getTotalLength(), chunked ? -1 : (juce::int64) body.size());

        std::vector<juce::int64> reported;
        // reported is filled without a lock, so this test relies on the callback running on this
        // thread during writeBody.
        ASSERT_TRUE (download.writeBody ([&] (juce::int64 bytes, juce::int64 total)
        {
            reported.push_back (bytes);
            EXPECT_EQ (total, download.getTotalLength());
        }));

        juce::MemoryBlock written;
        ASSERT_TRUE (target().loadFileAsData (written));
        EXPECT_TRUE (written.matches (body.data(), body.size()));

        // One report per 32 KiB received, from 0, none at the very end.
        ASSERT_GE (reported.size(), body.size() / QV_FileDownload::progressStep);

        // Report i must be i steps: 0, 32768, 65536 and so on. For 3145851 bytes that gives at
        // least 96 reports.
        for (size_t i = 0; i < reported.size(); ++i)
            ASSERT_EQ (reported[i], (juce::int64) i * QV_FileDownload::progressStep);

        // The last report is below the full size: writeBody reports nothing once the body is
        // complete.
        EXPECT_LT (reported.back(), (juce::int64) body.size());
    }
}

TEST_F (FileDownloadTest, ASlowBodyIsReportedAndWrittenWhileItsSecondHalfIsStillAwaited)
{
    // Both are atomic because stallUntil runs on the slow backend's thread while the progress
    // callback runs inside writeBody.
    std::atomic<bool> reported { false }, gaveUpWaitingForAReport { false };
    // The deadline keeps the stall bounded, so the test still ends if no report ever comes.
    const auto giveUpAt = Clock::now() + std::chrono::seconds (20);
    const auto body = patternedBody (300 * 1024);

    DevBackend::Options slowly;
    // At 50 KB a second, half of the 307200-byte body (153600 bytes) takes about three seconds
    // before the stall begins.
    slowly.rateLimitBytesPerSecond = 50 * 1000;
    DevBackend slowBackend (slowly);
    ASSERT_TRUE (slowBackend.start (0));

    slowBackend.setPage ("/slow", [&] (const DevBackend::Request&)
    {
        DevBackend::Reply reply { 200, body, "application/octet-stream" };

        // The second half leaves only once the download has reported a part of the first.
        reply.stallUntil = [&]
        {
            // Once a report has come the stall ends and the second half is sent.
            if (reported)
                return true;

            // The flag records that the deadline released the stall, so the check below can tell
            // it apart from a report.
            gaveUpWaitingForAReport = Clock::now() > giveUpAt;
            return gaveUpWaitingForAReport.load();
        };

        return reply;
    });

    QV_FileDownload download (juce::URL (juce::String (slowBackend.getBaseUrl() + "slow")), target());
    ASSERT_EQ (download.connect(), 200);

    juce::int64 firstBytesReported = 0, fileSizeThen = -1;
    ASSERT_TRUE (download.writeBody ([&] (juce::int64 bytes, juce::int64)
    {
        // The report of 0 bytes at the start is skipped; only the first report that carries bytes
        // is kept.
        if (bytes > 0 && ! reported)
        {
            firstBytesReported = bytes;
            // The file size at that moment shows whether the reported bytes are already on disk.
            fileSizeThen = sizeOfTheFileBeingWritten();
            reported = true;
        }
    }));

    EXPECT_FALSE (gaveUpWaitingForAReport.load()) << "no progress before the whole body was there";
    EXPECT_GT (firstBytesReported, 0);
    // No more than half the body shows the report came before the stalled second half was sent.
    EXPECT_LE (firstBytesReported, (juce::int64) body.size() / 2);
    EXPECT_GE (fileSizeThen, firstBytesReported) << "the reported bytes are not in the file yet";

    juce::MemoryBlock written;
    ASSERT_TRUE (target().loadFileAsData (written));
    EXPECT_TRUE (written.matches (body.data(), body.size()));
}

TEST_F (FileDownloadTest, ATrickleBelowOneStepASecondIsStillReportedAboutEverySecond)
{
    // About 10 KiB a second without end: 32 KiB take some three seconds.
    backend.setPage ("/trickle", [] (const DevBackend::Request&)
    {
        DevBackend::Reply reply { 200, std::string (1024, 't'), "application/octet-stream" };
        reply.chunked = true;
        reply.endless = true;
        return reply;
    });

    QV_FileDownload download (page ("trickle"), target());
    ASSERT_EQ (download.connect(), 200);

    struct Report
    {
        juce::int64 bytes, fileSize;
    };

    std::mutex reportsLock;
    std::vector<Report> reports;
    // The body never ends, so writeBody runs on its own thread while this thread pumps messages
    // and then cancels.
    std::thread downloading ([&]
    {
        download.writeBody ([&] (juce::int64 bytes, juce::int64)
        {
            const Report report { bytes, sizeOfTheFileBeingWritten() };
            const std::lock_guard<std::mutex> guard (reportsLock);
            reports.push_back (report);
        });
    });

    // 32768 - 2048 = 30720 bytes, still below the first step, so any report between 0 and 32 KiB
    // must come from the timed reports.
    const auto enoughBytes = QV_FileDownload::progressStep - 2 * 1024;
    const auto arrived = TestSupport::pumpUntil ([&] { return download.getBytesDownloaded() >= enoughBytes; }, 20000);
    // The cancel must come before the join: the endless body would otherwise keep writeBody, and
    // so the join, waiting for good.
    download.cancel();
    downloading.join();
    // Asserted only after the join, so the thread is joined even when the wait failed; a joinable
    // std::thread destroyed on return would terminate the program.
    ASSERT_TRUE (arrived);

    // Between the first two steps (0 and 32 KiB), the bytes so far at least every second or so.
    std::vector<juce::int64> between;

    for (const auto& report : reports)
    {
        if (report.bytes > 0 && report.bytes < QV_FileDownload::progressStep)
        {
            between.push_back (report.bytes);
            EXPECT_GE (report.fileSize, report.bytes) << "the reported bytes are not in the file yet";
        }
    }

    // Two or more reports in the roughly three seconds below one step, in growing order.
    EXPECT_GE (between.size(), 2u);
    EXPECT_TRUE (std::is_sorted (between.begin(), between.end()));
}

TEST_F (FileDownloadTest, AServerThatNeverAnswersGivesNoStatusWithinTheTimeOutAndNoFile)
{
    serveSilentPage();

    // An older file under the target's name must not survive a download that got no answer.
    ASSERT_TRUE (target().replaceWithText ("an older download"));

    const auto start = Clock::now();
    QV_FileDownload download (page ("silent"), target());
    EXPECT_EQ (download.connect(), 0);
    EXPECT_FALSE (download.writeBody (nullptr));

    const auto waited = secondsSince (start);
    // Between 3 and 30 seconds: the download waited for its time-out instead of giving up at once
    // or never.
    EXPECT_GE (waited, 3.0) << "given up before the time-out";
    EXPECT_LT (waited, 30.0) << "not given up at all";
    EXPECT_FALSE (target().exists());
}

TEST_F (FileDownloadTest, ATransferThatStallsOrBreaksOffFailsAndRemovesItsFile)
{
    struct Case
    {
        const char* what;
        bool chunked, cut;
    };

    // Both cases announce the length; one stalls for two minutes, the other closes the connection
    // after half the body.
    const Case cases[] {
        { "stalls half-way, length known", false, false },
        { "breaks off before the announced length", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        backend.setPage ("/partial", [&] (const DevBackend::Request&)
        {
            DevBackend::Reply reply { 200, std::string (512 * 1024, 'x'), "application/octet-stream" };
            reply.chunked = c.chunked;
            reply.cutAfterHalf = c.cut;
            // A 120-second stall that still ends within 30 seconds shows the download has a stall
            // limit of its own.
            reply.stallMs = c.cut ? 0 : 120000;
            return reply;
        });

        const auto start = Clock::now();
        QV_FileDownload download (page ("partial"), target());
        ASSERT_EQ (download.connect(), 200);
        EXPECT_FALSE (download.writeBody (nullptr));
        EXPECT_LT (secondsSince (start), 30.0);
        // Not even the file the body was being written into is left.
        EXPECT_EQ (filesLeft(), 0);
    }
}

TEST_F (FileDownloadTest, CancellingFromAnotherThreadStopsItBeforeAndAfterTheHead)
{
    serveSilentPage();

    backend.setPage ("/stalling", [] (const DevBackend::Request&)
    {
        // Large enough that whole blocks of the first half are read before the stall.
        DevBackend::Reply reply { 200, std::string (4 * QV_FileDownload::blockSize, 'x'), "application/octet-stream" };
        reply.chunked = true;
        reply.stallMs = 120000;
        return reply;
    });

    {
        SCOPED_TRACE ("waiting for the head");
        QV_FileDownload download (page ("silent"), target());
        std::thread canceller ([&]
        {
            // The cancel waits until the request has reached the server, so it lands while
            // connect() awaits the head rather than before the request.
            TestSupport::waitUntil ([&] { return silentPageAsked.load(); });
            download.cancel();
        });

        const auto start = Clock::now();
        EXPECT_EQ (download.connect(), 0);
        // Under 2.5 seconds, below the at least three seconds the time-out takes, so only the
        // cancel can have ended it.
        EXPECT_LT (secondsSince (start), 2.5) << "the time-out ended it, not the cancel";
        canceller.join();
        EXPECT_TRUE (download.isCancelled());
    }

    {
        SCOPED_TRACE ("in the body");
        QV_FileDownload download (page ("stalling"), target());
        ASSERT_EQ (download.connect(), 200);

        // The first half of the body arrives at once; the cancel comes while the rest is awaited.
        // Until the body is whole nothing by the target's name exists, so nobody reads half of it.
        std::atomic<bool> targetSeenHalfWritten { false };
        std::atomic<int> filesWhileReceiving { 0 };
        std::atomic<juce::int64> receivedBeforeCancel { 0 };
        std::thread canceller ([&]
        {
            // The body is four blocks and stalls after half, so waiting for two blocks puts the
            // cancel inside the stall.
            TestSupport::waitUntil ([&] { return download.getBytesDownloaded() >= 2 * QV_FileDownload::blockSize; });
            receivedBeforeCancel = download.getBytesDownloaded();
            targetSeenHalfWritten = target().exists();
            filesWhileReceiving = filesLeft();
            download.cancel();
        });

        const auto start = Clock::now();
        EXPECT_FALSE (download.writeBody (nullptr));
        EXPECT_LT (secondsSince (start), 2.5) << "the stall limit ended it, not the cancel";
        canceller.join();
        EXPECT_GT (receivedBeforeCancel.load(), 0);
        EXPECT_FALSE (targetSeenHalfWritten.load());
        // Exactly one file while receiving: the part received so far, under a name other than the
        // target's.
        EXPECT_EQ (filesWhileReceiving.load(), 1) << "the received part is not kept in a file of its own";
        EXPECT_EQ (filesLeft(), 0) << "the partial file is left behind";
    }

    {
        SCOPED_TRACE ("before it begins");
        QV_FileDownload download (page ("stalling"), target());
        // Cancelled before connect(), so connect() returns 0 at once.
        download.cancel();
        EXPECT_EQ (download.connect(), 0);
        // The request log spans the whole test: the silent and stalling requests from the blocks
        // above make two, and a third would mean this cancelled download sent one.
        EXPECT_TRUE (backend.getRequests().size() == 2u) << "no request is sent";
    }
}

TEST_F (FileDownloadTest, TheWholeBodyReplacesAnEarlierFileAndOnlyTheTargetIsAdded)
{
    // 100 KiB + 7 bytes, shorter than the 300 KiB file it replaces, so any tail of the older file
    // would show as extra bytes.
    const auto body = patternedBody (100 * 1024 + 7);
    backend.setPage ("/body",
                     [&] (const DevBackend::Request&) {
                         return DevBackend::Reply { 200, body, "application/octet-stream" };
                     });

    // A file another run left under a name of the kind a body is written into stays as it is.
    const auto leftByAnotherRun = folder.getChildFile (".target_temp1234abcd.bin");

    // Both sync modes must give the same files.
    for (const auto sync : { QV_FileDownload::Sync::toDisk, QV_FileDownload::Sync::none })
    {
        SCOPED_TRACE (sync == QV_FileDownload::Sync::toDisk ? "forced onto the disk" : "left to the system");
        ASSERT_TRUE (target().replaceWithText (std::string (300 * 1024, 'o')));
        ASSERT_TRUE (leftByAnotherRun.replaceWithText ("left"));

        QV_FileDownload download (page ("body"), target(), sync);
        ASSERT_EQ (download.connect(), 200);
        ASSERT_TRUE (download.writeBody (nullptr));
        EXPECT_EQ (download.getFailure(), QV_FileDownload::Failure::none);

        juce::MemoryBlock written;
        ASSERT_TRUE (target().loadFileAsData (written));
        EXPECT_TRUE (written.matches (body.data(), body.size()))
            << "not the body alone: " << written.getSize() << " bytes";
        EXPECT_EQ (leftByAnotherRun.loadFileAsString(), "left");
        // Two files: the target and the file left by another run, so the download's own file is
        // gone.
        EXPECT_EQ (filesLeft(), 2);
    }
}

TEST_F (FileDownloadTest, ABodyWhoseFolderHasGoneFailsAsUnwritableAndLeavesNothing)
{
    backend.setPage ("/body",
                     [] (const DevBackend::Request&) {
                         return DevBackend::Reply { 200, std::string (4096, 'x'), "application/octet-stream" };
                     });

    const auto inner = folder.getChildFile ("gone");
    ASSERT_TRUE (inner.createDirectory().wasOk());
    QV_FileDownload download (page ("body"), inner.getChildFile ("target.bin"));
    ASSERT_EQ (download.connect(), 200);
    // The folder goes after connect() and before writeBody(), so only the writing can fail.
    ASSERT_TRUE (inner.deleteRecursively());

    EXPECT_FALSE (download.writeBody (nullptr));
    EXPECT_EQ (download.getFailure(), QV_FileDownload::Failure::writeFailed);
    EXPECT_EQ (filesLeft(), 0);
}

// A body that breaks its rule stops there: one longer than allowed as soon as it passes the
// limit (at once when its length is announced), one of the wrong kind once its head is in;
// either leaves nothing and fails as refused. A body within the rule arrives whole.
TEST_F (FileDownloadTest, ABodyThatBreaksItsRuleStopsThereAndLeavesNothing)
{
    constexpr juce::int64 limit = 3 * 1024 * 1024;
    // 4 + 3 MiB bytes, four over the limit; both over-limit replies use this one body through the
    // shared pointer.
    const auto longBody = std::make_shared<const std::string> ("GOOD" + patternedBody ((size_t) limit));
    // A 256 KiB + 4 byte chunk that the endless reply repeats without end, so only the limit can
    // stop it.
    const auto endlessChunk = std::make_shared<const std::string> ("GOOD" + patternedBody (256 * 1024));

    struct Case
    {
        const char* what;
        DevBackend::Reply reply;
        bool kept;
    };

    const auto reply = [] (std::string body, bool chunked)
    {
        DevBackend::Reply r { 200, std::move (body), "application/octet-stream" };
        r.chunked = chunked;
        return r;
    };

    auto tooLongAnnounced = reply ({}, false);
    tooLongAnnounced.sharedBody = longBody;
    auto tooLongUnannounced = reply ({}, true);
    tooLongUnannounced.sharedBody = longBody;
    auto endless = reply ({}, true);
    endless.sharedBody = endlessChunk;
    endless.endless = true;

    // The limit is inclusive: 4 + (limit - 4) bytes is kept. "GOOD" alone passes although
    // headBytes is 8, while "<h" and an empty body are refused.
    const Case cases[] {
        { "within the rule, length announced", reply ("GOOD" + patternedBody (100 * 1024), false), true },
        { "within the rule, no length", reply ("GOOD" + patternedBody (100 * 1024), true), true },
        { "exactly the limit", reply ("GOOD" + patternedBody ((size_t) limit - 4), true), true },
        { "a head shorter than judged, accepted", reply ("GOOD", false), true },
        { "over the limit, length announced", tooLongAnnounced, false },
        { "over the limit, no length", tooLongUnannounced, false },
        { "endless", endless, false },
        { "a head of the wrong kind", reply ("<html>" + patternedBody (2 * 1024 * 1024), true), false },
        { "a head shorter than judged, refused", reply ("<h", false), false },
        { "an empty body", reply ({}, false), false },
    };

    QV_FileDownload::BodyRule rule;
    rule.maxBytes = limit;
    rule.headBytes = 8;
    // The check is given the head and its size; a head shorter than four bytes, or not starting
    // with "GOOD", is refused.
    rule.acceptsHead = [] (const void* head, size_t size) { return size >= 4 && std::memcmp (head, "GOOD", 4) == 0; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The reply is copied into the handler, so it does not depend on the loop's current case.
        backend.setPage ("/ruled", [r = c.reply] (const DevBackend::Request&) { return r; });

        QV_FileDownload download (page ("ruled"), target(), QV_FileDownload::Sync::none, rule);
        ASSERT_EQ (download.connect(), 200);
        EXPECT_EQ (download.writeBody (nullptr), c.kept);
        EXPECT_EQ (download.getFailure(), c.kept ? QV_FileDownload::Failure::none : QV_FileDownload::Failure::refused);
        // Even over-limit and endless bodies must stop reading at the limit.
        EXPECT_LE (download.getBytesDownloaded(), limit) << "not read on past the limit";
        EXPECT_EQ (filesLeft(), c.kept ? 1 : 0);
        // The kept target is deleted, so the next case starts with an empty folder.
        target().deleteFile();
    }
}
} // namespace
