/*
 * Exercises DevBackend, a local HTTP server for tests. The covered areas are the probe answer, the
 * API-key-then-token checks, per-endpoint reply overrides, reply shaping (length, chunking, delay,
 * stall, rate limit), server-wide slowness options, request recording, GET pages outside /api and
 * the XML envelope builder. The DevBackendTest fixture registers one endpoint behind a key and one
 * behind key and token, installs a validator for a single token and talks over an httplib client.
 * Standalone tests build their own DevBackend and pair start(0) with stop(). answeredWith ties the
 * HTTP status to the envelope status, so each refusal is checked both ways.
 */
#include "tests/support/DevBackendFixture.h"
#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <numeric>

namespace
{
const std::string testKey = "0f0e0d0c-0b0a-4908-8706-050403020100";
const std::string probeWord = "Listening";
// The fixture's validator accepts only this exact string.
const std::string goodToken = "token-of-a-signed-in-user";

// Returns null for text that is not well-formed XML.
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return juce::XmlDocument::parse (juce::String::fromUTF8 (text.c_str()));
}

// Dereferences the result, so callers check it first. Any missing piece gives "(no envelope)": no
// XML, another root tag, or no such child. That value never matches an expected text.
std::string envelopeText (const httplib::Result& result, const char* child)
{
    if (auto xml = parse (result->body); xml != nullptr && xml->hasTagName ("ravazudarururoru"))
        if (auto* element = xml->getChildByName (child))
            return element->getAllSubText().toStdString();

    return "(no envelope)";
}

/** The request was answered with the HTTP status, and the envelope's "status" agrees with it:
    "1" for 200, "0" for any other. */
::testing::AssertionResult answeredWith (const httplib::Result& result, int status)
{
    if (! result)
        return ::testing::AssertionFailure() << "no answer";

    if (result->status != status)
        return ::testing::AssertionFailure() << "status " << result->status << ", expected " << status;

    const std::string expectedEnvelopeStatus = status == 200 ? "1" : "0";

    if (const auto envelopeStatus = envelopeText (result, "status"); envelopeStatus != expectedEnvelopeStatus)
        return ::testing::AssertionFailure() << "envelope status " << envelopeStatus << ", expected "
                                             << expectedEnvelopeStatus;

    return ::testing::AssertionSuccess();
}

class DevBackendTest : public DevBackendFixture
{
protected:
    // Every keyed request must send testKey in its Api-Key header, and the probe must answer with
    // probeWord.
    DevBackendTest() : DevBackendFixture (DevBackend::Options { testKey, probeWord }) {}

    void serve (DevBackend& server) override
    {
        // Endpoints are named without the "/api/" prefix, which get() adds. Both handlers answer
        // with envelope status 1, so a 200 passes answeredWith.
        server.setEndpoint ("GET", "test/keyed", DevBackend::Access::apiKey, [] (const DevBackend::Request&)
        {
            return DevBackend::Reply { 200, DevBackend::envelope (1, {}, "<keyed/>") };
        });
        server.setEndpoint ("GET", "test/private", DevBackend::Access::apiKeyAndToken, [] (const DevBackend::Request&)
        {
            return DevBackend::Reply { 200, DevBackend::envelope (1, {}, "<private/>") };
        });
        // The comparison is exact, so a token with a "Bearer " prefix is refused.
        server.setTokenValidator ([] (const std::string& token) { return token == goodToken; });
    }

    void SetUp() override
    {
        // Stops here if the base setup failed, so no client is made for a server that isn't
        // running.
        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());
        client = std::make_unique<httplib::Client> ("127.0.0.1", backend.getPort());
        // A ten-second read timeout keeps a wrongly held reply from hanging the test run.
        client->set_read_timeout (10, 0);
    }

    httplib::Result get (const std::string& endpoint, const httplib::Headers& headers = {})
    {
        return client->Get (("/api/" + endpoint).c_str(), headers);
    }

    std::unique_ptr<httplib::Client> client;
};
} // namespace

//==============================================================================
TEST_F (DevBackendTest, AnswersTheProbeWithThePlainProbeWordWithoutAnyHeader)
{
    // The probe is a form POST with method=connection. It needs no Api-Key header.
    const auto result = client->Post ("/api/activation/company/1", httplib::Params { { "method", "connection" } });

    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 200);
    EXPECT_EQ (result->body, probeWord);
    // rfind at position 0 tests for a prefix, which still allows a charset suffix after
    // text/plain.
    EXPECT_EQ (result->get_header_value ("Content-Type").rfind ("text/plain", 0), 0u);
}

TEST_F (DevBackendTest, RefusesAProbeWithAnotherMethod)
{
    const auto result = client->Post ("/api/activation/company/1", httplib::Params { { "method", "other" } });

    // Any method other than "connection" gets 400, with envelope status 0 checked by answeredWith.
    EXPECT_TRUE (answeredWith (result, 400));
}

TEST_F (DevBackendTest, ChecksTheApiKeyBeforeTheToken)
{
    struct Case
    {
        const char* name;
        const char* endpoint;
        httplib::Headers headers;
        int status;
        std::string error;
    };

    // The key is checked before anything else, even the endpoint's existence: an unknown endpoint
    // gives 403 without a key and 404 with one. The key must match exactly, though the header name
    // may be in any case. The token is checked only after the key, and only as the bare value.
    const Case cases[] = {
        { "keyed, no key", "test/keyed", {}, 403, "Invalid API key" },
        { "keyed, wrong key", "test/keyed", { { "Api-Key", "not-the-key" } }, 403, "Invalid API key" },
        { "keyed, key as a prefix", "test/keyed", { { "Api-Key", testKey + "0" } }, 403, "Invalid API key" },
        { "keyed, right key", "test/keyed", { { "Api-Key", testKey } }, 200, "" },
        { "keyed, header name in lower case", "test/keyed", { { "api-key", testKey } }, 200, "" },
        { "unknown endpoint, no key", "test/none", {}, 403, "Invalid API key" },
        { "unknown endpoint, right key", "test/none", { { "Api-Key", testKey } }, 404, "Unknown endpoint" },
        { "private, no key but a good token", "test/private", { { "Authorization", goodToken } }, 403, "Invalid API key" },
        { "private, key without token", "test/private", { { "Api-Key", testKey } }, 401, "Not authorized" },
        { "private, key and unknown token", "test/private",
          { { "Api-Key", testKey }, { "Authorization", "someone-else" } }, 401, "Not authorized" },
        { "private, key and token with a scheme word", "test/private",
          { { "Api-Key", testKey }, { "Authorization", "Bearer " + goodToken } }, 401, "Not authorized" },
        { "private, key and good token", "test/private",
          { { "Api-Key", testKey }, { "Authorization", goodToken } }, 200, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = get (c.endpoint, c.headers);

        // Asserting stops at the first failing case, since its error text would then mean nothing.
        ASSERT_TRUE (answeredWith (result, c.status));
        EXPECT_EQ (envelopeText (result, "error"), c.error);
    }
}

TEST_F (DevBackendTest, RefusesEveryTokenWithoutAValidator)
{
    // Without a validator no token can pass, so even goodToken gets 401.
    backend.setTokenValidator (nullptr);

    const auto result = get ("test/private", { { "Api-Key", testKey }, { "Authorization", goodToken } });

    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 401);
}

//==============================================================================
TEST_F (DevBackendTest, OverridesAnswerAfterTheHeaderChecksUntilCleared)
{
    // An override replaces the registered handler's reply, body and content type included, even
    // when the body is not an envelope. It can also answer for an endpoint that has no handler.
    backend.overrideReply ("test/keyed", { 500, "not xml at all", "text/plain" });
    backend.overrideReply ("test/unregistered", { 202, DevBackend::envelope (1, "fine") });

    // No key: the header check still answers 403 before the override is consulted.
    const auto refused = get ("test/keyed");
    const auto overridden = get ("test/keyed", { { "Api-Key", testKey } });
    const auto unregistered = get ("test/unregistered", { { "Api-Key", testKey } });

    ASSERT_TRUE (refused && overridden && unregistered);
    EXPECT_EQ (refused->status, 403);
    EXPECT_EQ (overridden->status, 500);
    EXPECT_EQ (overridden->body, "not xml at all");
    EXPECT_EQ (unregistered->status, 202);
    // The second envelope argument is the error text, read back here.
    EXPECT_EQ (envelopeText (unregistered, "error"), "fine");

    // Clearing the overrides brings back the registered handler.
    backend.clearOverrides();
    const auto restored = get ("test/keyed", { { "Api-Key", testKey } });

    EXPECT_TRUE (answeredWith (restored, 200));
}

TEST_F (DevBackendTest, AnnouncesTheLengthUnlessChunked)
{
    struct Case
    {
        const char* name;
        DevBackend::Reply reply;
        std::string contentLength;
    };

    // As these cases use them, the positional Reply fields are status, body, content type, delay,
    // chunked and stall time. An empty plain reply still announces "0", while chunked replies
    // announce no length even when empty.
    const Case cases[] = {
        { "plain", { 200, "<a>body</a>" }, "11" },
        { "empty", { 200, "" }, "0" },
        { "chunked", { 200, "<a>body</a>", "text/xml", 0, true }, "" },
        { "chunked and empty", { 200, "", "text/xml", 0, true }, "" },
        { "chunked with a stall", { 200, "<a>body</a>", "text/xml", 0, true, 50 }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Overriding the probe endpoint lets a keyless POST reach each reply shape.
        backend.overrideReply ("activation/company/1", c.reply);

        const auto result = client->Post ("/api/activation/company/1", httplib::Params {});

        ASSERT_TRUE (result);
        EXPECT_EQ (result->body, c.reply.body);
        EXPECT_EQ (result->get_header_value ("Content-Length"), c.contentLength);
        // httplib returns an empty string for an absent header, which is what the chunked cases
        // expect for Content-Length.
        EXPECT_EQ (result->get_header_value ("Transfer-Encoding"), c.reply.chunked ? "chunked" : "");
    }
}

TEST_F (DevBackendTest, SendsTheExtraReplyHeaders)
{
    // The headers field adds arbitrary headers, here a Location header for a 302 redirect. httplib
    // does not follow redirects by default, so the 302 itself is seen.
    DevBackend::Reply redirect { 302, "" };
    redirect.headers = { { "Location", "/api/elsewhere" } };
    backend.overrideReply ("activation/company/1", redirect);

    const auto result = client->Post ("/api/activation/company/1", httplib::Params {});

    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 302);
    EXPECT_EQ (result->get_header_value ("Location"), "/api/elsewhere");
}

TEST_F (DevBackendTest, DelaysTheReply)
{
    // The fourth field delays the whole reply by 300 ms, measured from before the request.
    backend.overrideReply ("activation/company/1", { 200, "late", "text/plain", 300 });

    const auto sent = std::chrono::steady_clock::now();
    const auto result = client->Post ("/api/activation/company/1", httplib::Params {});

    ASSERT_TRUE (result);
    EXPECT_EQ (result->body, "late");
    EXPECT_GE (std::chrono::steady_clock::now() - sent, std::chrono::milliseconds (300));
}

TEST_F (DevBackendTest, HoldsAStalledReplyUntilItIsReleased)
{
    std::atomic<bool> released { false };
    // A chunked reply that sends its first piece and then waits until stallUntil returns true.
    DevBackend::Reply held { 200, "first half, second half", "text/plain", 0, true };
    held.stallUntil = [&released] { return released.load(); };
    backend.overrideReply ("test/held", held);

    std::string received;
    // The receiver releases the stall only after seeing the first piece. The reply can therefore
    // only complete if the server held the rest back until then.
    const auto result = client->Get ("/api/test/held", { { "Api-Key", testKey } },
                                     [&] (const char* data, size_t length)
                                     {
                                         // Nothing but the first half can arrive before the release.
                                         if (! released)
                                         {
                                             EXPECT_EQ (std::string (data, length), "first half,");
                                             released = true;
                                         }

                                         received.append (data, length);
                                         return true;
                                     });

    ASSERT_TRUE (result);
    // Shows the stall was actually released by the receiver, not bypassed.
    EXPECT_TRUE (released);
    EXPECT_EQ (received, held.body);
}

TEST_F (DevBackendTest, StopDoesNotWaitForDelayedOrStalledReplies)
{
    // Replies held back for ten minutes or for ever: stop() must abandon them, not sit them out.
    backend.overrideReply ("test/delayed", { 200, "never", "text/plain", 600000 });
    // A stall time of 600000 ms, the sixth field, holds the second half for ten minutes.
    backend.overrideReply ("test/stalled", { 200, "first half, second half", "text/plain", 0, true, 600000 });
    DevBackend::Reply held { 200, "first half, second half", "text/plain", 0, true };
    // A predicate that never opens, so this reply can only end when the server stops.
    held.stallUntil = [] { return false; };
    backend.overrideReply ("test/held", held);
    DevBackend::Reply endless { 200, "again and again" };
    // endless keeps repeating the chunked body and never finishes by itself.
    endless.chunked = endless.endless = true;
    backend.overrideReply ("test/endless", endless);

    std::vector<std::future<void>> clients;

    for (const char* endpoint : { "/api/test/delayed", "/api/test/stalled", "/api/test/held", "/api/test/endless" })
    {
        // Each client waits on its own thread with a 600-second read timeout. Only stop() can end
        // them within the 20-second checks below.
        clients.push_back (std::async (std::launch::async, [this, endpoint]
        {
            httplib::Client waiting ("127.0.0.1", backend.getPort());
            waiting.set_read_timeout (600, 0);
            waiting.Get (endpoint, { { "Api-Key", testKey } });
        }));
    }

    // Waits until all four requests are recorded, so stop() meets them mid-reply rather than
    // before they arrive.
    ASSERT_TRUE (TestSupport::waitUntil ([this] { return backend.getRequests().size() >= 4; }, 20000));

    // stop() runs on another thread so that a hang shows up as a timeout and does not block the
    // test.
    auto stopped = std::async (std::launch::async, [this] { backend.stop(); });

    EXPECT_EQ (stopped.wait_for (std::chrono::seconds (20)), std::future_status::ready);

    for (auto& waiting : clients)
        EXPECT_EQ (waiting.wait_for (std::chrono::seconds (20)), std::future_status::ready);
}

// Twenty quick start/stop rounds with no traffic, bounded by 20 seconds to catch a stop() that
// waits on an idle listener. Port 0 lets start pick a port.
TEST (DevBackendLifetime, StopsRightAfterStartingWithoutAnyRequest)
{
    auto stopped = std::async (std::launch::async, []
    {
        for (int round = 0; round < 20; ++round)
        {
            DevBackend backend { DevBackend::Options { testKey, probeWord } };

            if (! backend.start (0))
                return false;

            backend.stop();
        }

        return true;
    });

    ASSERT_EQ (stopped.wait_for (std::chrono::seconds (20)), std::future_status::ready);
    EXPECT_TRUE (stopped.get());
}

//==============================================================================
namespace
{
/** The sizes of the socket reads that carried a reply's body, read with a buffer larger than
    the whole reply, so that bytes sent together arrive in one read. */
std::vector<int> bodyReadsOf (int port, const std::string& request, size_t bodySize)
{
    // A raw socket and one large buffer keep the client side from merging or splitting pieces, so
    // each read reflects what the server sent together.
    juce::StreamingSocket socket;
    std::vector<int> reads;

    // An empty result means the connection failed, and the caller's ASSERT_FALSE on empty catches
    // that.
    if (! socket.connect ("127.0.0.1", port, 5000))
        return reads;

    socket.write (request.data(), (int) request.size());

    std::string received;
    std::vector<char> buffer (256 * 1024);
    size_t headerEnd = std::string::npos;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    // Reads until the header plus bodySize bytes have arrived, the peer closes, or 20 seconds
    // pass.
    while (juce::Time::getMillisecondCounter() < deadline
           && (headerEnd == std::string::npos || received.size() < headerEnd + bodySize))
    {
        // Anything but "ready" within a second just retries until the deadline.
        if (socket.waitUntilReady (true, 1000) != 1)
            continue;

        const auto count = socket.read (buffer.data(), (int) buffer.size(), false);

        if (count <= 0)
            break;

        // Body bytes counted before this read. For example, a first read of 100 bytes whose header
        // ends at byte 80 has bodyBefore 0 and records 20.
        const auto bodyBefore = headerEnd == std::string::npos ? 0 : received.size() - headerEnd;
        received.append (buffer.data(), (size_t) count);

        if (headerEnd == std::string::npos && received.find ("\r\n\r\n") != std::string::npos)
            headerEnd = received.find ("\r\n\r\n") + 4;

        // A read holding only header bytes adds no entry.
        if (headerEnd != std::string::npos && received.size() - headerEnd > bodyBefore)
            reads.push_back ((int) (received.size() - headerEnd - bodyBefore));
    }

    return reads;
}
} // namespace

TEST (DevBackendRateLimit, SendsALimitedBodyInSmallPiecesAcrossItsTime)
{
    // A second's worth of body at the limit: it must trickle in, several pieces a second, not
    // come whole once its time is up (a progress display could not judge a once-a-second
    // report otherwise).
    constexpr double bytesPerSecond = 20000;
    // 20000 bytes at 20000 bytes a second take about one second to send.
    const std::string body (20000, 'x');
    // The third option is the address to listen on and the fourth is the byte rate.
    DevBackend limited { DevBackend::Options { testKey, probeWord, "127.0.0.1", bytesPerSecond } };
    limited.overrideReply ("test/slow", { 200, body, "application/octet-stream" });
    ASSERT_TRUE (limited.start (0));

    // A hand-written HTTP/1.1 request. Connection: close lets a closed socket end the read loop.
    const auto reads = bodyReadsOf (limited.getPort(),
                                    "GET /api/test/slow HTTP/1.1\r\nHost: 127.0.0.1\r\nApi-Key: " + testKey
                                        + "\r\nConnection: close\r\n\r\n",
                                    body.size());

    ASSERT_FALSE (reads.empty());
    EXPECT_EQ (std::accumulate (reads.begin(), reads.end(), (size_t) 0), body.size());
    // At least five pieces, with none over half the body, rules out sending everything at once or
    // in one or two bursts.
    EXPECT_GE (reads.size(), 5u);
    EXPECT_LE (*std::max_element (reads.begin(), reads.end()), (int) body.size() / 2);
}

//==============================================================================
// A far or hanging backend, as the program's --reply-delay-ms and --no-answer make it: every
// reply, the probe's included, comes late or never, though the connection is taken at once.
TEST (DevBackendSlowBackend, DelaysEveryReplyByTheGivenTimeOnTopOfItsOwnDelay)
{
    DevBackend::Options options { testKey, probeWord };
    // The server-wide delay of 400 ms is added to each reply, the probe's included.
    options.replyDelayMs = 400;
    DevBackend late { options };
    // The endpoint's own 200 ms delay is on top of that, so this reply takes at least 400 + 200 =
    // 600 ms.
    late.overrideReply ("test/own-delay", { 200, "later", "text/plain", 200 });
    ASSERT_TRUE (late.start (0));

    httplib::Client client ("127.0.0.1", late.getPort());

    struct Case
    {
        std::function<httplib::Result()> send;
        std::string body;
        std::chrono::milliseconds atLeast;
    };

    const std::vector<Case> cases {
        { [&] {
             return client.Post ("/api/activation/company/1", httplib::Params { { "method", "connection" } });
         },
          probeWord, std::chrono::milliseconds (400) },
        { [&] {
             return client.Get ("/api/test/own-delay", { { "Api-Key", testKey } });
         },
          "later", std::chrono::milliseconds (600) },
    };

    for (const auto& c : cases)
    {
        const auto sent = std::chrono::steady_clock::now();
        const auto result = c.send();

        ASSERT_TRUE (result);
        EXPECT_EQ (result->body, c.body);
        EXPECT_GE (std::chrono::steady_clock::now() - sent, c.atLeast) << c.body;
    }
}

TEST (DevBackendSlowBackend, ANeverAnsweringBackendTakesTheRequestAndSendsNothingUntilItStops)
{
    DevBackend::Options options { testKey, probeWord };
    // The server accepts connections and records requests but sends no reply until stopped.
    options.neverAnswer = true;
    DevBackend silent { options };
    ASSERT_TRUE (silent.start (0));

    auto answered = std::async (
        std::launch::async,
        [port = silent.getPort()]
        {
            httplib::Client client ("127.0.0.1", port);
            client.set_read_timeout (60, 0);
            // Only completion matters: after stop() the call may fail, and the future must simply
            // become ready.
            return (bool) client.Post ("/api/activation/company/1", httplib::Params { { "method", "connection" } });
        });

    // The request arrived, so the connection was taken; a second later there is still no reply.
    ASSERT_TRUE (
        TestSupport::waitUntil ([&silent] { return silent.countRequests ("activation/company/1") == 1; }, 10000));
    // One second with no reply, far short of the client's 60-second timeout, shows the server is
    // holding the request.
    EXPECT_EQ (answered.wait_for (std::chrono::seconds (1)), std::future_status::timeout);

    silent.stop();

    // Stopping abandons the held request at once instead of waiting for the client to give up.
    EXPECT_EQ (answered.wait_for (std::chrono::seconds (20)), std::future_status::ready);
}

// As the program's --hold-replies-while makes it: a test sees what a client shows before any
// reply can arrive, then lets them go.
TEST (DevBackendSlowBackend, HoldsEveryReplyWhileTheHoldSaysSoThenSendsIt)
{
    // Shared ownership keeps the flag alive for the predicate copied into the options, which can
    // be called from server threads.
    auto held = std::make_shared<std::atomic<bool>> (true);
    DevBackend::Options options { testKey, probeWord };
    options.holdRepliesWhile = [held] { return held->load(); };
    DevBackend holding { options };
    ASSERT_TRUE (holding.start (0));

    auto answer = std::async (std::launch::async,
                              [port = holding.getPort()]
                              {
                                  httplib::Client client ("127.0.0.1", port);
                                  client.set_read_timeout (60, 0);
                                  const auto result = client.Post ("/api/activation/company/1",
                                                                   httplib::Params { { "method", "connection" } });
                                  return result ? result->body : std::string ("no reply");
                              });

    ASSERT_TRUE (
        TestSupport::waitUntil ([&holding] { return holding.countRequests ("activation/company/1") == 1; }, 10000));
    // A zero wait confirms that no reply has been sent while the hold is set.
    EXPECT_EQ (answer.wait_for (std::chrono::milliseconds (0)), std::future_status::timeout);

    *held = false;
    // get() blocks until the released reply arrives, with the client's 60-second read timeout as
    // the bound.
    EXPECT_EQ (answer.get(), probeWord);
}

//==============================================================================
TEST_F (DevBackendTest, RecordsEachRequestAsReceived)
{
    // Values with "+", "&", "=", "%", a space and UTF-8 bytes must be stored decoded, exactly as
    // sent.
    const httplib::Params form { { "username", "a+b@example.com" }, { "password", "p&s s=%\xc3\xa9" } };
    client->Post ("/api/installer/token", { { "Api-Key", testKey }, { "X-Extra", "one" } }, form);
    // The query string is parsed into params, and the recorded endpoint has neither the query nor
    // the "/api/" prefix.
    get ("installer/families?page=2", { { "Authorization", goodToken }, { "Api-Key", testKey } });

    const auto requests = backend.getRequests();
    ASSERT_EQ (requests.size(), 2u);

    const auto& signIn = requests[0];
    EXPECT_EQ (signIn.method, "POST");
    EXPECT_EQ (signIn.endpoint, "installer/token");
    EXPECT_EQ (signIn.param ("username"), "a+b@example.com");
    EXPECT_EQ (signIn.param ("password"), "p&s s=%\xc3\xa9");
    EXPECT_EQ (signIn.params.size(), 2u);
    // Header lookup ignores case, since the client sent "Api-Key" and "X-Extra".
    EXPECT_EQ (signIn.header ("API-KEY"), testKey);
    EXPECT_EQ (signIn.header ("x-extra"), "one");
    EXPECT_EQ (signIn.header ("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE (signIn.body.empty());
    EXPECT_NE (signIn.body.find ("username="), std::string::npos);

    const auto& families = requests[1];
    EXPECT_EQ (families.method, "GET");
    EXPECT_EQ (families.endpoint, "installer/families");
    EXPECT_EQ (families.param ("page"), "2");
    EXPECT_EQ (families.header ("Authorization"), goodToken);
    EXPECT_TRUE (families.body.empty());

    // Entries whose names start with "remote_" must not appear among the recorded headers, which
    // hold only what the client sent.
    for (const auto& request : requests)
        for (const auto& [name, value] : request.headers)
            EXPECT_EQ (name.find ("remote_"), std::string::npos) << name << " was not sent by the client";

    // clearRequests empties the log so a later test step can count from zero.
    backend.clearRequests();
    EXPECT_TRUE (backend.getRequests().empty());
}

TEST_F (DevBackendTest, PagesAnswerGetOutsideTheApiWithTheFirstMatchingPrefix)
{
    backend.setPage ("/avatar/", [] (const DevBackend::Request& request)
    {
        return DevBackend::Reply { 200, "avatar:" + request.endpoint, "text/plain" };
    });
    // Registering the same prefix again replaces the earlier page instead of adding a second one.
    backend.setPage ("/avatar/", [] (const DevBackend::Request& request)
    {
        return DevBackend::Reply { 200, "replaced:" + request.endpoint, "text/plain" };
    });
    // "/" matches every GET path, so it is registered after "/avatar/", which must match first.
    backend.setPage ("/", [] (const DevBackend::Request&) { return DevBackend::Reply { 200, "root", "text/plain" }; });

    const auto avatar = client->Get ("/avatar/abc?s=200");
    const auto other = client->Get ("/portal");

    ASSERT_TRUE (avatar && other);
    // For pages the endpoint is the full path with its leading slash and without the query.
    EXPECT_EQ (avatar->body, "replaced:/avatar/abc");
    EXPECT_EQ (other->body, "root");
}

//==============================================================================
TEST (DevBackendEnvelope, BuildsTheEnvelopeWithEscapedError)
{
    // The error text is escaped into the envelope, while the third argument is inserted as XML and
    // so parses into a child element.
    const auto text = DevBackend::envelope (1, "<a & \"b\" 'c'>", "<token>t</token>");
    const auto xml = parse (text);

    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("ravazudarururoru"));
    EXPECT_EQ (xml->getChildByName ("status")->getAllSubText(), "1");
    EXPECT_EQ (xml->getChildByName ("error")->getAllSubText(), "<a & \"b\" 'c'>");
    EXPECT_EQ (xml->getChildByName ("token")->getAllSubText(), "t");
    // All five XML special characters are replaced by their entities.
    EXPECT_EQ (DevBackend::escapeXml ("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
}
