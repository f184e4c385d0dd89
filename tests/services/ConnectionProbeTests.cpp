#include "services/ApiManager.h"
#include "tests/services/BackendTestFixture.h"
#include "tests/support/ReplyGate.h"

#include <atomic>
#include <memory>

// The connection probe on its own thread, as the window's Retry and the periodic check start it.

namespace
{
const std::string probeEndpoint = "activation/company/1";
} // namespace

class ConnectionProbeTest : public BackendTestFixture
{
};

// A start must be answered by a report that comes after it: the window shows "Check Internet
// Connection..." from its Retry until the next report. A probe that has not read its reply
// yet answers it; one that has already reported, and whose thread is still busy with its
// listeners, cannot, so another probe follows it.
TEST_F (ConnectionProbeTest, EveryStartIsAnsweredByAReportThatComesAfterIt)
{
    struct Case
    {
        const char* name;
        bool heldAfterItsReport; // else held before its reply is read
        int probesSent;
        bool secondStartQueued;
    };

    // Where the probe's thread is held: the key of the case, once, else nowhere.
    struct Holds
    {
        ReplyGate gate;
        std::atomic<const char*> beforeReply { nullptr }, afterReport { nullptr };

        static void at (std::atomic<const char*>& place, ReplyGate& gate)
        {
            if (const auto* key = place.exchange (nullptr))
                gate.waitFor (key);
        }
    };

    const auto holds = std::make_shared<Holds>();

    // The recording listener hears each report before the one that holds the thread.
    RecordingListener holder ([holds] { Holds::at (holds->afterReport, holds->gate); });
    api->removeListener (&listener);
    api->addListener (&holder);
    api->addListener (&listener);

    backend.setEndpoint ("POST", probeEndpoint, DevBackend::Access::open,
                         [holds] (const DevBackend::Request&)
                         {
                             Holds::at (holds->beforeReply, holds->gate);
                             return DevBackend::Reply { 200, probeWord, "text/plain" };
                         });

    for (const auto& c :
         { Case { "held before its reply is read", false, 1, false }, Case { "held after its report", true, 2, true } })
    {
        SCOPED_TRACE (c.name);
        (c.heldAfterItsReport ? holds->afterReport : holds->beforeReply) = c.name;
        const auto probesBefore = backend.countRequests (probeEndpoint);
        const auto reportsBefore = listener.getCalls().size();

        ASSERT_TRUE (api->startConnectionProbe());
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return holds->gate.getWaiting() == 1; }, 10000));
        const auto reportsAtSecondStart = listener.getCalls().size();
        EXPECT_EQ (reportsAtSecondStart, reportsBefore + (c.heldAfterItsReport ? 1 : 0));

        EXPECT_EQ (api->startConnectionProbe(), c.secondStartQueued);
        EXPECT_TRUE (api->isProbing());
        holds->gate.release (c.name);

        ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! api->isProbing(); }, 20000));
        EXPECT_EQ (backend.countRequests (probeEndpoint) - probesBefore, c.probesSent);
        EXPECT_EQ (listener.getCalls().size(), reportsAtSecondStart + 1) << "one report after the second start";
    }

    api->removeListener (&holder);
}

TEST_F (ConnectionProbeTest, AStartAfterStopReportsNothing)
{
    api->stopConnectionProbe();

    EXPECT_FALSE (api->startConnectionProbe());
    EXPECT_FALSE (api->isProbing());
    EXPECT_EQ (backend.countRequests (probeEndpoint), 0);
    EXPECT_TRUE (listener.getCalls().empty());
}
