/*
 * Checks how ApiRequest puts a request on the wire and what it makes of replies, cancels, time
 * limits and secrets in the log. Some tests point the build settings at RawHttpCapture, a loopback
 * server that records each request byte for byte, which split and linesStartingWith then cut into
 * request line, ordered header lines and body. The rest use the fixture's development backend,
 * which records parsed requests and whose replies can be overridden per endpoint. pointAt must run
 * before a request is sent, since the base URL is read from the current build settings.
 * ApiRequestTimeLimitsTest installs short limits in SetUp and restores the defaults in TearDown,
 * so the elapsed time of each case shows which limit ended its wait.
 */
#include "services/ApiIdentifiers.h"
#include "services/ApiRequest.h"
#include "services/LogMasking.h"
#include "tests/services/BackendTestFixture.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

using ::testing::ElementsAre;
using Status = ApiManager::ServerStatus;

namespace
{
/** A loopback server that keeps each request exactly as it came over the wire, headers in
    order, and answers "ok". The development backend cannot show header order. */
class RawHttpCapture final : private juce::Thread
{
public:
    // The listener is bound before the thread starts, so getApiBaseUrl already names the real port
    // once the constructor returns; the result of createListener is not checked.
    RawHttpCapture() : juce::Thread ("Raw HTTP capture")
    {
        // Port 0 lets the system pick a free port, which getBoundPort reads back.
        listening.createListener (0, "127.0.0.1");
        startThread();
    }

    // Gives the thread up to ten seconds to notice the exit request; run polls every 20 ms when
    // idle, but a serve under way can wait up to 5 s on each read.
    ~RawHttpCapture() override { stopThread (10000); }

    // The path ends in "/api/", so an endpoint such as "installer/token" reaches the wire as
    // "/api/installer/token".
    juce::String getApiBaseUrl() const { return "http://127.0.0.1:" + juce::String (listening.getBoundPort()) + "/api/"; }

    // Returns a copy taken under the lock, so the test thread can read while the capture thread
    // appends.
    std::vector<std::string> getRequests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return requests;
    }

private:
    // One connection at a time: each is served to its end before the next is accepted, and the
    // unique_ptr closes the peer's socket once the reply is written.
    void run() override
    {
        while (! threadShouldExit())
        {
            // A time-out or error gives zero or less; the loop then goes back to check
            // threadShouldExit.
            if (listening.waitUntilReady (true, 20) <= 0)
                continue;

            if (std::unique_ptr<juce::StreamingSocket> peer { listening.waitForNextConnection() })
                serve (*peer);
        }
    }

    // Reads until isComplete says the request is whole, and returns without recording or replying
    // if the peer is silent for 5 s or the read fails or ends. The request is stored before the
    // reply is written, so once the client has "ok" the request is already in requests and a test
    // may read it straight after send returns.
    void serve (juce::StreamingSocket& peer)
    {
        std::string received;

        while (! isComplete (received))
        {
            char buffer[4096];

            if (peer.waitUntilReady (true, 5000) <= 0)
                return;

            const auto count = peer.read (buffer, (int) sizeof (buffer), false);

            if (count <= 0)
                return;

            // Appends exactly count bytes, so bytes past any zero in the buffer are kept.
            received.append (buffer, (size_t) count);
        }

        {
            const std::lock_guard<std::mutex> guard (lock);
            requests.push_back (received);
        }

        // Content-Length 2 matches the body "ok"; Connection: close tells the client not to reuse
        // the socket, which run closes after this returns.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\nok";
        peer.write (reply.data(), (int) reply.size());
    }

    // A request is whole when the blank line ending its head has arrived and at least
    // Content-Length body bytes follow it. With the blank line at offset 100 and Content-Length:
    // 30, it needs 100 + 4 + 30 = 134 bytes. With no Content-Length, length is 0, so a GET is
    // whole at the blank line. The search starts with "\r\n", so only a header line after the
    // request line can match, and 17 is the length of "\r\nContent-Length:".
    static bool isComplete (const std::string& received)
    {
        const auto headerEnd = received.find ("\r\n\r\n");

        if (headerEnd == std::string::npos)
            return false;

        const auto head = juce::String (received.substr (0, headerEnd));
        const auto lengthAt = head.indexOfIgnoreCase ("\r\nContent-Length:");
        const auto length = lengthAt < 0 ? 0 : head.substring (lengthAt + 17).upToFirstOccurrenceOf ("\r\n", false, false).getIntValue();

        return received.size() >= headerEnd + 4 + (size_t) length;
    }

    // The socket that accepts connections; lock is mutable so that the const getRequests can take
    // it.
    juce::StreamingSocket listening;
    mutable std::mutex lock;
    // Each complete request as received, in arrival order.
    std::vector<std::string> requests;
};

// One captured request: its first line, its header lines in wire order, and the bytes after the
// blank line.
struct WireForm
{
    std::string requestLine;
    std::vector<std::string> headerLines;
    std::string body;
};

// Expects raw to hold "\r\n\r\n", which isComplete ensures for every captured request. For "GET /
// HTTP/1.1\r\nA: 1\r\n\r\n" the blank line is at 20: the loop takes "GET / HTTP/1.1" (0 to 14),
// then "A: 1" (16 to 20), then stops at start 22; the body starts at 24. The last header's line
// end is the first half of the marker, which is why find stops exactly at headerEnd.
WireForm split (const std::string& raw)
{
    WireForm form;
    const auto headerEnd = raw.find ("\r\n\r\n");
    form.body = raw.substr (headerEnd + 4);

    for (size_t start = 0, end = 0; start < headerEnd; start = end + 2)
    {
        end = raw.find ("\r\n", start);
        const auto line = raw.substr (start, end - start);

        // The first line taken is the request line; every later one is a header line.
        if (form.requestLine.empty())
            form.requestLine = line;
        else
            form.headerLines.push_back (line);
    }

    return form;
}

// The outer loop runs over lines, so matches come back in wire order, not in the order of names,
// and ElementsAre therefore checks header order. Matching is case-insensitive on name plus ":", so
// "Api-Key" does not match "Api-Keys:".
std::vector<std::string> linesStartingWith (const std::vector<std::string>& lines, const std::vector<std::string>& names)
{
    std::vector<std::string> found;

    for (const auto& line : lines)
        for (const auto& name : names)
            if (juce::String (line).startsWithIgnoreCase (juce::String (name) + ":"))
                found.push_back (line);

    return found;
}

// backend, api, listener, testKey, probeWord and logMessages come from BackendTestFixture.
class ApiRequestTest : public BackendTestFixture
{
protected:
    // Copies the current settings, changes only the base URL and installs the copy, so requests
    // sent afterwards go to the given server.
    void pointAt (const juce::String& apiBaseUrl)
    {
        auto settings = BuildSettings::current();
        settings.apiBaseUrl = apiBaseUrl;
        BuildSettings::setCurrent (settings);
    }

    // A fatal assertion in a helper returns only from the helper, so the calling test goes on even
    // after the ten-second wait fails.
    void waitUntilTheBackendHasTheRequest()
    {
        ASSERT_TRUE (TestSupport::waitUntil ([this] { return ! backend.getRequests().empty(); }, 10000));
    }

    // Kept as std::string so that "Api-Key: " + key builds the expected header line.
    const std::string key = testKey;
};
} // namespace

//==============================================================================
TEST_F (ApiRequestTest, SendsAFormEncodedPostWithTheApiKeyAlone)
{
    RawHttpCapture capture;
    pointAt (capture.getApiBaseUrl());

    // The username's '+' and the password's '&', '=', '%', space and non-ASCII letter all need
    // escaping in a form body.
    ApiRequest request (ApiRequest::Method::post, "installer/token", "Verify If User Account Exists");
    request.withParameter (ApiIdentifiers::username, "a+b@example.com")
        .withParameter (ApiIdentifiers::password, juce::String::fromUTF8 ("p&s s=%\xc3\xa9"))
        .withApiKey();
    const auto response = request.send (*api);

    EXPECT_EQ (response.body, "ok");
    ASSERT_EQ (capture.getRequests().size(), 1u);
    const auto wire = split (capture.getRequests()[0]);

    EXPECT_EQ (wire.requestLine, "POST /api/installer/token HTTP/1.1");
    // Api-Key must come before Content-Type, and no Authorization line may appear.
    EXPECT_THAT (linesStartingWith (wire.headerLines, { "Api-Key", "Authorization", "Content-Type" }),
                 ElementsAre ("Api-Key: " + key, "Content-Type: application/x-www-form-urlencoded"));

    // Exactly two pairs come out only if the '&' inside the password was escaped.
    const auto pairs = juce::StringArray::fromTokens (juce::String (wire.body), "&", {});
    ASSERT_EQ (pairs.size(), 2);
    EXPECT_EQ (pairs[0].upToFirstOccurrenceOf ("=", false, false), "username");
    EXPECT_EQ (pairs[1].upToFirstOccurrenceOf ("=", false, false), "password");
    EXPECT_EQ (juce::URL::removeEscapeChars (pairs[0].fromFirstOccurrenceOf ("=", false, false)),
               "a+b@example.com");
}

TEST_F (ApiRequestTest, SendsAGetWithTheTokenThenTheKeyAndNoBody)
{
    RawHttpCapture capture;
    pointAt (capture.getApiBaseUrl());

    ApiRequest request (ApiRequest::Method::get, "installer/families", "Request Families List");
    request.withAccessToken ("the-token").send (*api);

    ASSERT_EQ (capture.getRequests().size(), 1u);
    const auto wire = split (capture.getRequests()[0]);

    EXPECT_EQ (wire.requestLine, "GET /api/installer/families HTTP/1.1");
    // Content-Type and Content-Length are searched for too, so a GET that sent either would fail
    // here; the token's line comes before the key's.
    EXPECT_THAT (linesStartingWith (wire.headerLines, { "Api-Key", "Authorization", "Content-Type", "Content-Length" }),
                 ElementsAre ("Authorization: the-token", "Api-Key: " + key));
    EXPECT_EQ (wire.body, "");
}

TEST_F (ApiRequestTest, JoinsTheHeadersWithoutEmptyLinesAndKeepsEachValueOnItsLine)
{
    RawHttpCapture capture;
    pointAt (capture.getApiBaseUrl());

    ApiRequest request (ApiRequest::Method::post, "installer/version", "Check Dozezudo Vovizi Version");
    // An empty header and a token holding line breaks: the empty header must leave no line, and
    // the breaks must be dropped so that "tok\r\nX-Injected: 1\n" stays one Authorization line,
    // "tokX-Injected: 1".
    request.withParameter (ApiIdentifiers::osName, "Mac OSX")
        .withHeader ("")
        .withAccessToken ("tok\r\nX-Injected: 1\n");
    request.send (*api);

    ASSERT_EQ (capture.getRequests().size(), 1u);
    const auto wire = split (capture.getRequests()[0]);

    // Every header line must hold ": "; a blank header or a value split across lines would leave a
    // line without one.
    for (const auto& line : wire.headerLines)
        EXPECT_NE (line.find (": "), std::string::npos) << "a header line without a value: \"" << line << "\"";

    EXPECT_THAT (linesStartingWith (wire.headerLines, { "Authorization", "Api-Key", "X-Injected" }),
                 ElementsAre ("Authorization: tokX-Injected: 1", "Api-Key: " + key));
    // The space in "Mac OSX" is sent as %20, not '+'.
    EXPECT_EQ (wire.body, "os=Mac%20OSX");
}

TEST_F (ApiRequestTest, TheProbeCarriesNoHeaderOfItsOwn)
{
    RawHttpCapture capture;
    pointAt (capture.getApiBaseUrl());

    // The probe builds its own request: a POST to activation/company/1 whose only parameter is
    // method=connection.
    api->checkURL();

    ASSERT_EQ (capture.getRequests().size(), 1u);
    const auto wire = split (capture.getRequests()[0]);

    EXPECT_EQ (wire.requestLine, "POST /api/activation/company/1 HTTP/1.1");
    EXPECT_TRUE (linesStartingWith (wire.headerLines, { "Api-Key", "Authorization" }).empty());
    EXPECT_EQ (wire.body, "method=connection");
}

//==============================================================================
TEST_F (ApiRequestTest, TheBackendReceivesEveryParameterAndHeaderAsSent)
{
    const auto password = juce::String::fromUTF8 ("p&s s=%+\xc3\xa9/?#");
    // The endpoint is registered as needing both the key and a token, and the validator accepts
    // only "abc.def".
    backend.setEndpoint ("POST", "installer/download", DevBackend::Access::apiKeyAndToken, [] (const DevBackend::Request&)
    {
        return DevBackend::Reply { 200, DevBackend::envelope (1, "", "<file>f</file>") };
    });
    backend.setTokenValidator ([] (const std::string& token) { return token == "abc.def"; });

    ApiRequest request (ApiRequest::Method::post, "installer/download", "Request Download Link For Product: 42");
    const auto response = request.withParameter (ApiIdentifiers::productId, "42")
                              .withParameter (ApiIdentifiers::osName, "Mac OSX")
                              .withParameter (ApiIdentifiers::archName, password)
                              .withAccessToken ("abc.def")
                              .send (*api);

    EXPECT_TRUE (response.valid);
    EXPECT_EQ (request.getStatusCode(), 200);
    ASSERT_EQ (backend.getRequests().size(), 1u);
    const auto received = backend.getRequests()[0];

    EXPECT_EQ (received.method, "POST");
    EXPECT_EQ (received.endpoint, "installer/download");
    // The parsed parameters must equal what was set, including a password full of characters that
    // form encoding must escape.
    EXPECT_EQ (received.params, (std::map<std::string, std::string> {
                                    { "product", "42" }, { "os", "Mac OSX" }, { "arch", password.toStdString() } }));
    EXPECT_EQ (received.header ("Authorization"), "abc.def");
    EXPECT_EQ (received.header ("Api-Key"), key);
    // The request's description is the first thing logged.
    EXPECT_EQ (logMessages().front(), "Request Download Link For Product: 42");
}

TEST_F (ApiRequestTest, FollowsAtMostFiveRedirects)
{
    // hop/n redirects to hop/n-1 by an absolute Location, so hop/5 lands on hop/0 after five
    // redirects and hop/6 needs six.
    for (int hop = 1; hop <= 6; ++hop)
    {
        DevBackend::Reply redirect { 302, "" };
        redirect.headers = { { "Location", backend.getApiBaseUrl() + "hop/" + std::to_string (hop - 1) } };
        backend.setEndpoint ("GET", "hop/" + std::to_string (hop), DevBackend::Access::open,
                             [redirect] (const DevBackend::Request&) { return redirect; });
    }

    backend.setEndpoint ("GET", "hop/0", DevBackend::Access::open, [] (const DevBackend::Request&)
    {
        return DevBackend::Reply { 200, "landed", "text/plain" };
    });

    ApiRequest five (ApiRequest::Method::get, "hop/5", "Five hops");
    const auto landed = five.send (*api);

    ApiRequest six (ApiRequest::Method::get, "hop/6", "Six hops");
    const auto tooMany = six.send (*api);

    EXPECT_EQ (landed.status, Status::online);
    EXPECT_EQ (landed.body, "landed");
    // Six redirects is one more than allowed, and that is reported as offline.
    EXPECT_EQ (tooMany.status, Status::offline);
}

//==============================================================================
TEST_F (ApiRequestTest, ACancelBeforeSendingSendsNothing)
{
    ApiRequest request (ApiRequest::Method::post, "activation/company/1", "Check URL");
    // A cancel before send: the request must send nothing, log nothing and tell no listener.
    request.cancel();

    const auto response = request.send (*api);

    EXPECT_TRUE (request.wasCancelled());
    EXPECT_EQ (response.status, Status::offline);
    EXPECT_FALSE (response.valid);
    EXPECT_EQ (response.error, "");
    EXPECT_TRUE (backend.getRequests().empty());
    EXPECT_TRUE (listener.getCalls().empty());
    EXPECT_TRUE (logMessages().empty());
}

TEST_F (ApiRequestTest, ACancelEndsARequestWaitingForTheBackendWithoutReportingIt)
{
    struct Case
    {
        const char* name;
        DevBackend::Reply reply;
        bool cancelledInTheBody;
    };

    // Tells when the first half of a body has gone out, so the cancel comes while the body is
    // under way; the stalled reply then holds until the backend stops.
    auto halfSent = std::make_shared<std::atomic<bool>> (false);

    // A chunked body whose stallUntil marks halfSent when it is called halfway through the body.
    DevBackend::Reply stalled { 200, "first half, second half", "text/plain" };
    stalled.chunked = true;
    stalled.stallUntil = [halfSent]
    {
        *halfSent = true;
        return false;
    };

    // A chunked body sent again and again, which per the comment below ends only by the cancel.
    DevBackend::Reply endless { 200, "a body that keeps coming back, faster than the transport's time-out allows" };
    endless.chunked = true;
    endless.endless = true;
    endless.stallUntil = [halfSent]
    {
        *halfSent = true;
        return true;
    };

    // The first two end by the transport's own time-out too, so they show what a cancelled
    // request reports; the endless body ends only when cancelled.
    const Case cases[] = {
        { "no reply yet", { 200, "never", "text/plain", 600000 }, false },
        { "body stalled halfway", stalled, true },
        { "endless body", endless, true },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own override, request log, halfSent flag and a fresh ApiManager with
        // the listener added again, so listener calls and log lines belong to this case alone.
        SCOPED_TRACE (c.name);
        backend.overrideReply ("activation/company/1", c.reply);
        backend.clearRequests();
        *halfSent = false;
        api = std::make_unique<ApiManager>();
        api->addListener (&listener);

        ApiRequest request (ApiRequest::Method::post, "activation/company/1", "Check URL");
        request.withParameter (ApiIdentifiers::method, "connection");
        // send runs on its own thread so the test thread can cancel while it waits. The lambda
        // holds request by reference, and the future from std::async blocks in its destructor
        // until send returns.
        auto sent = std::async (std::launch::async, [&] { return request.send (*api); });

        // The cancel must come after the backend has the request, so it ends a request in flight
        // rather than one not yet sent.
        waitUntilTheBackendHasTheRequest();

        if (c.cancelledInTheBody)
        {
            EXPECT_TRUE (TestSupport::waitUntil ([&] { return halfSent->load(); }, 10000));
        }

        request.cancel();

        if (sent.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            // Without this, FAIL would return and the future's destructor would wait on a stalled
            // reply.
            backend.stop(); // ends the reply, so the request's thread can be joined
            FAIL() << "the cancel did not end the request";
        }

        const auto response = sent.get();

        EXPECT_EQ (response.status, Status::offline);
        EXPECT_FALSE (response.valid);
        EXPECT_EQ (response.body, "");
        EXPECT_TRUE (listener.getCalls().empty());
        // The log holds only the description and the cancel, with no offline line.
        EXPECT_THAT (logMessages(), ElementsAre ("Check URL", ">> Cancelled"));

        // A second send of the cancelled request is also offline and reaches nothing, which the
        // count of one backend request confirms.
        EXPECT_EQ (request.send (*api).status, Status::offline) << "a cancelled request stays cancelled";
        EXPECT_EQ (backend.getRequests().size(), 1u);
    }
}

TEST_F (ApiRequestTest, AReplyCutShortIsNoReplyAndSaysSoInTheLog)
{
    // Half of a catalogue would parse as nothing and read as an empty, valid answer. A small
    // reply breaks off while the head is awaited, a large one while its body is read.
    for (const size_t size : { (size_t) 64 * 1024, (size_t) 8 * 1024 * 1024 })
    {
        SCOPED_TRACE (size);
        DevBackend::Reply cut { 200, DevBackend::envelope (1, {}, "<products>" + std::string (size, ' ') + "</products>") };
        cut.cutAfterHalf = true;
        backend.overrideReply ("installer/products", cut);
        api = std::make_unique<ApiManager>();

        ApiRequest request (ApiRequest::Method::get, "installer/products", "Request User Products List");
        const auto response = request.withApiKey().send (*api);

        EXPECT_EQ (response.status, Status::offline);
        EXPECT_FALSE (response.valid);
        EXPECT_EQ (response.body, "");
        EXPECT_THAT (logMessages(), ElementsAre ("Request User Products List", ">> Reply cut short", ">> Offline"));
    }
}

TEST_F (ApiRequestTest, AReplyOfManyMebibytesArrivesWhole)
{
    // Several times what one read takes, with a text that shows misplaced bytes.
    std::string payload;

    // At least 4 MiB of numbered items, so a dropped, repeated or misplaced chunk changes the text
    // and fails the exact comparison below.
    for (int i = 0; payload.size() < 4u * 1024 * 1024; ++i)
        payload += "<item><id>" + std::to_string (i) + "</id></item>";

    const auto body = DevBackend::envelope (1, {}, "<products>" + payload + "</products>");
    backend.overrideReply ("installer/products", { 200, body });

    ApiRequest request (ApiRequest::Method::get, "installer/products", "Request User Products List");
    const auto response = request.withApiKey().send (*api);

    // Prints the log messages if the reply is not valid.
    EXPECT_TRUE (response.valid) << ::testing::PrintToString (logMessages());
    EXPECT_EQ (response.body.toStdString(), body);
}

TEST_F (ApiRequestTest, ACancelAfterTheReplyChangesNothing)
{
    ApiRequest request (ApiRequest::Method::post, "activation/company/1", "Check URL");
    const auto response = request.withParameter (ApiIdentifiers::method, "connection").send (*api);
    // The cancel comes after send has returned: the response, the one listener call and the log
    // stay as they were.
    request.cancel();

    EXPECT_EQ (response.status, Status::online);
    EXPECT_EQ (response.body, probeWord);
    EXPECT_EQ (listener.getCalls().size(), 1u);
    EXPECT_THAT (logMessages(), ElementsAre ("Check URL", ">> Check URL - Ok"));
}

//==============================================================================
namespace
{
/** A loopback listener whose queue of connections not yet taken is full, so that a new
    connection is never made (the kernel drops its first packet): a backend out of reach. */
class FullListenQueue final
{
public:
    // Binds to a free loopback port, listens with a backlog of 0, and fills that queue with one
    // connection never accepted. If any call fails, ready stays false and the test using it fails
    // at its assertion.
    FullListenQueue()
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t size = sizeof (address);

        if (::bind (listener, (sockaddr*) &address, size) != 0 || ::listen (listener, 0) != 0 ||
            ::getsockname (listener, (sockaddr*) &address, &size) != 0)
            return;

        // getsockname gave the port the system chose for the bind to port 0.
        port = ntohs (address.sin_port);

        // Never taken, this connection fills the queue.
        filler = ::socket (AF_INET, SOCK_STREAM, 0);
        // The connect completes through the backlog without any accept.
        ready = ::connect (filler, (sockaddr*) &address, size) == 0;
    }

    ~FullListenQueue()
    {
        ::close (filler);
        ::close (listener);
    }

    bool ready = false;
    int port = 0;

private:
    // Descriptors closed by the destructor; filler stays -1 if construction stopped early.
    int listener = -1, filler = -1;
};

class ApiRequestTimeLimitsTest : public ApiRequestTest
{
protected:
    // The short limits are installed only after the base set-up succeeded; ASSERT_NO_FATAL_FAILURE
    // returns early otherwise.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (ApiRequestTest::SetUp());
        ApiRequest::setTimeLimitsForTesting (limits);
    }

    void TearDown() override
    {
        // {} restores the default limits before the base tear-down runs.
        ApiRequest::setTimeLimitsForTesting ({});
        ApiRequestTest::TearDown();
    }

    // Short enough for a test, far enough apart to tell which limit ended a wait.
    static constexpr ApiRequest::TimeLimits limits { 500, 3000, 2000 };
};
} // namespace

TEST_F (ApiRequestTimeLimitsTest, ASlowBackendIsWaitedForAndOnlySilenceBeyondItsLimitIsOffline)
{
    enum class Peer
    {
        backend,       ///< the development backend, answering as the case says
        closedPort,    ///< nothing listens: the connection is refused
        fullQueue,     ///< the connection is never made
        silentListener ///< the connection is made, and nothing ever answers
    };

    struct Case
    {
        const char* name;
        Peer peer;
        bool probe;
        DevBackend::Reply reply;
        Status status;
        double atLeastMs, belowMs; ///< belowMs 0: no upper bound
    };

    // Short: what comes before a pause is no reason to wait longer.
    const auto families = DevBackend::envelope (1, {}, "<families/>");

    // A reply that starts only after delayMs.
    auto late = [&families] (int delayMs)
    {
        DevBackend::Reply reply { 200, families };
        reply.delayMs = delayMs;
        return reply;
    };

    // A chunked reply whose body pauses for stallMs.
    auto pausing = [&families] (int stallMs)
    {
        DevBackend::Reply reply { 200, families };
        reply.chunked = true;
        reply.stallMs = stallMs;
        return reply;
    };

    DevBackend::Reply lateProbeWord { 200, probeWord, "text/plain" };
    lateProbeWord.delayMs = 1400;
    DevBackend::Reply probeWordTooLate = lateProbeWord;
    probeWordTooLate.delayMs = 2600; // within a request's limit, beyond the probe's

    // Waits beyond the connection limit are still online; only silence past the reply or probe
    // limit is offline. "a reply that never begins" must end between replyMs (3000) and 8000 ms,
    // well before its 60 s delay.
    const Case cases[] = {
        { "a reply that begins after the connection limit", Peer::backend, false, late (1500), Status::online, 1500,
          0 },
        { "a body that pauses longer than the connection limit", Peer::backend, false, pausing (1500), Status::online,
          1500, 0 },
        { "a probe answered after the connection limit", Peer::backend, true, lateProbeWord, Status::online, 1400, 0 },
        { "a reply that never begins", Peer::backend, false, late (60000), Status::offline, limits.replyMs,
          limits.replyMs + 5000 },
        { "a body that stops for longer than the limit", Peer::backend, false, pausing (60000), Status::offline,
          limits.replyMs, limits.replyMs + 5000 },
        { "a probe answered only after its own limit", Peer::backend, true, probeWordTooLate, Status::offline,
          limits.probeReplyMs, 0 },
        { "a refused connection", Peer::closedPort, false, {}, Status::offline, 0, limits.replyMs },
        { "a connection never made", Peer::fullQueue, false, {}, Status::offline, limits.connectionMs, limits.replyMs },
        { "a connection made and never answered",
          Peer::silentListener,
          false,
          {},
          Status::offline,
          limits.replyMs,
          limits.replyMs + 5000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.clearOverrides();

        // Both peers are created and checked in every case, even when this case points elsewhere.
        FullListenQueue fullQueue;
        juce::StreamingSocket silentListener;
        ASSERT_TRUE (fullQueue.ready);
        ASSERT_TRUE (silentListener.createListener (0, "127.0.0.1"));

        // The closed port comes from unusedPort; every other case uses the backend's port.
        const auto portFor = [&]
        {
            switch (c.peer)
            {
                case Peer::closedPort:
                    return DevBackendFixture::unusedPort();
                case Peer::fullQueue:
                    return fullQueue.port;
                case Peer::silentListener:
                    return silentListener.getBoundPort();
                case Peer::backend:
                    break;
            }

            return backend.getPort();
        };

        pointAt ("http://127.0.0.1:" + juce::String (portFor()) + "/api/");
        const auto endpoint = c.probe ? "activation/company/1" : "test/slow";
        // Set even when the case points at another peer, which then never asks for it.
        backend.overrideReply (endpoint, c.reply);

        ApiRequest request (c.probe ? ApiRequest::Method::post : ApiRequest::Method::get, endpoint, c.name);

        if (c.probe)
            request.withParameter (ApiIdentifiers::method, "connection").asConnectionProbe();
        else
            request.withAccessToken ("a-token");

        // A high-resolution millisecond counter, so waits can be compared with the limits.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto response = request.send (*api);
        const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - started;

        EXPECT_EQ (response.status, c.status) << ::testing::PrintToString (logMessages());
        EXPECT_GE (waitedMs, c.atLeastMs);

        if (c.belowMs > 0)
        {
            EXPECT_LT (waitedMs, c.belowMs);
        }

        if (c.status == Status::online)
        {
            // Only an online reply has a body to compare: the probe's word or the short families
            // envelope.
            EXPECT_EQ (response.body.toStdString(), c.probe ? std::string (probeWord) : families);
        }
    }
}

//==============================================================================
// The parts of a reply that reach the log (its status and error elements, its error text) may
// echo what the request carried: the password, the access token. None of them is logged, in
// any form, and none is logged past its bound.
TEST_F (ApiRequestTest, TheLoggedPartsOfAReplyHoldNoSecretOfTheRequestAndStayWithinTheirBound)
{
    // 200,000 bytes; its first 20,000 must not appear whole in the log, and every log line must
    // stay near maxLoggedBytes.
    const std::string longError (200000, 'e');

    const struct
    {
        const char* name;
        juce::String password, token; // what the request carries
        DevBackend::Reply reply;
        std::vector<juce::String> neverLogged;
        // Whether the log must hold the mask marker; the long error carries no secret, so it
        // expects none.
        bool masked;
    } cases[] = {
        { "the password echoed in the error",
          "pw&echo-1",
          {},
          { 200, DevBackend::envelope (0, "Wrong password pw&echo-1 for you") },
          { "pw&echo-1", "pw&amp;echo-1" },
          true },
        { "the password escaped by references in a refusal",
          "pw&echo-1",
          {},
          { 401, "<ravazudarururoru><status>0</status><item>Bad pw&#38;echo-1</item></ravazudarururoru>" },
          { "pw&echo-1", "pw&#38;echo-1" },
          true },
        { "a token element in the status",
          {},
          "tok-in-status",
          { 200, "<ravazudarururoru><status>1<token>tok-in-status</token></status></ravazudarururoru>" },
          { "tok-in-status" },
          true },
        { "the token echoed in the error",
          {},
          "tok-secret-2",
          { 200, DevBackend::envelope (0, "token tok-secret-2 expired") },
          { "tok-secret-2" },
          true },
        { "an error of 200,000 bytes",
          "pw",
          {},
          { 200, DevBackend::envelope (0, longError) },
          { longError.substr (0, 20000) },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.overrideReply ("installer/token", c.reply);
        api = std::make_unique<ApiManager>();

        ApiRequest request (ApiRequest::Method::post, "installer/token", "Verify If User Account Exists");

        // Password cases send the password as a secret parameter with the key; token cases send
        // the token alone.
        if (c.password.isNotEmpty())
            request.withSecretParameter (ApiIdentifiers::password, c.password).withApiKey();
        else
            request.withAccessToken (c.token);

        request.send (*api);

        // Reads the log file itself, so what reaches disk is checked.
        const auto log = TestSupport::readFile (api->getLogFile());
        EXPECT_EQ (log.contains (LogMasking::mask), c.masked);

        // Each secret is checked raw and in the escaped forms the reply used, such as &amp; and
        // &#38;.
        for (const auto& secret : c.neverLogged)
            EXPECT_FALSE (log.contains (secret)) << secret;

        // No line may exceed the logging bound by more than 100 bytes.
        for (const auto& line : juce::StringArray::fromLines (log))
            EXPECT_LE (line.getNumBytesAsUTF8(), (size_t) LogMasking::maxLoggedBytes + 100);
    }
}

// A reply below 400 whose text gives no XML is marked unreadable, so that the user can be told;
// an answer that is XML, the probe's word, no text and a status of 400 or more are not.
TEST_F (ApiRequestTest, AReplyThatGivesNoXmlIsMarkedUnreadable)
{
    // A chunked reply with no bytes counts as no text and so is not unreadable.
    DevBackend::Reply emptyChunked { 200, "" };
    emptyChunked.chunked = true;

    const struct
    {
        const char* name;
        std::string endpoint;
        DevBackend::Reply reply;
        bool unreadable;
    } cases[] = {
        { "the envelope", "installer/families", { 200, DevBackend::envelope (1) }, false },
        { "another root", "installer/families", { 200, "<reply/>" }, false },
        { "text that is not XML", "installer/families", { 200, "Service unavailable", "text/plain" }, true },
        { "XML cut in a tag", "installer/families", { 200, "<ravazudarururoru><status>1</st" }, true },
        { "a document type, refused", "installer/families", { 200, "<!DOCTYPE r><r/>" }, true },
        { "no text", "installer/families", emptyChunked, false },
        { "the probe's word",
          "installer/families",
          { 200, BuildSettings::current().probeAnswer.toStdString(), "text/plain" },
          false },
        { "not XML at status 500", "installer/families", { 500, "<html>broken", "text/html" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.overrideReply (c.endpoint, c.reply);

        ApiRequest request (ApiRequest::Method::get, c.endpoint, "Request");
        // Every case is online; only the unreadable mark differs.
        const auto response = request.withApiKey().send (*api);

        EXPECT_EQ (response.status, Status::online);
        EXPECT_EQ (response.unreadable, c.unreadable);
    }
}
