#include "kit/QV_FileDownload.h"
#include "tests/kit/DevBackendStarter.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** A body of that many bytes whose content shows where each byte belongs. */
std::string patternedBody (size_t size)
{
    std::string body (size, '\0');

    for (size_t i = 0; i < size; ++i)
        body[i] = (char) ('a' + (i * 7 + i / 4096) % 26);

    return body;
}

class FileDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("file-downloads");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (startDevBackendAndWait (backend));
    }

    void TearDown() override
    {
        backend.stop();
        folder.deleteRecursively();
    }

    juce::URL page (const std::string& path) const { return juce::URL (juce::String (backend.getBaseUrl() + path)); }

    juce::File target() const { return folder.getChildFile ("target.bin"); }

    /** Everything in the folder, hidden files included. */
    int filesLeft() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

    DevBackend backend;
    juce::File folder;
};

//==============================================================================
TEST_F (FileDownloadTest, BodiesOfKnownAndUnknownLengthArriveWholeWithProgressEvery32KiB)
{
    const auto body = patternedBody (3 * 1024 * 1024 + 123);

    for (const bool chunked : { false, true })
    {
        SCOPED_TRACE (chunked ? "unknown length" : "known length");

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

        for (size_t i = 0; i < reported.size(); ++i)
            ASSERT_EQ (reported[i], (juce::int64) i * QV_FileDownload::progressStep);

        EXPECT_LT (reported.back(), (juce::int64) body.size());
    }
}

TEST_F (FileDownloadTest, AServerThatNeverAnswersGivesNoStatusWithinTheTimeOutAndNoFile)
{
    backend.setPage ("/silent", [] (const DevBackend::Request&)
    {
        DevBackend::Reply reply { 200, "never sent", "text/plain" };
        reply.delayMs = 120000;
        return reply;
    });

    ASSERT_TRUE (target().replaceWithText ("an older download"));

    const auto start = Clock::now();
    QV_FileDownload download (page ("silent"), target());
    EXPECT_EQ (download.connect(), 0);
    EXPECT_FALSE (download.writeBody (nullptr));

    const auto waited = secondsSince (start);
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
            reply.stallMs = c.cut ? 0 : 120000;
            return reply;
        });

        const auto start = Clock::now();
        QV_FileDownload download (page ("partial"), target());
        ASSERT_EQ (download.connect(), 200);
        EXPECT_FALSE (download.writeBody (nullptr));
        EXPECT_LT (secondsSince (start), 30.0);
        EXPECT_EQ (filesLeft(), 0);
    }
}

TEST_F (FileDownloadTest, CancellingFromAnotherThreadStopsItBeforeAndAfterTheHead)
{
    backend.setPage ("/silent", [] (const DevBackend::Request&)
    {
        DevBackend::Reply reply { 200, "never sent", "text/plain" };
        reply.delayMs = 120000;
        return reply;
    });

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
        std::thread canceller ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (300)); download.cancel(); });

        const auto start = Clock::now();
        EXPECT_EQ (download.connect(), 0);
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
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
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
        EXPECT_EQ (filesWhileReceiving.load(), 1) << "the received part is not kept in a file of its own";
        EXPECT_EQ (filesLeft(), 0) << "the partial file is left behind";
    }

    {
        SCOPED_TRACE ("before it begins");
        QV_FileDownload download (page ("stalling"), target());
        download.cancel();
        EXPECT_EQ (download.connect(), 0);
        EXPECT_TRUE (backend.getRequests().size() == 2u) << "no request is sent";
    }
}
} // namespace
