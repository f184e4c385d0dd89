/*
 * Checks how the API client judges, logs and reports backend replies, mostly through the
 * connection probe served by a local test backend. A table of replies runs through checkURL, and
 * each row gives the expected status, validity, error, body and full list of log lines, with
 * exactly one listener report. Further tests cover these areas: offline outcomes, numbering of
 * answers across threads, listener order and re-entry, and the log file's line format, truncation
 * and concurrent writes. They also cover keeping keys and tokens out of the log, the bounded XML
 * parser, and stopping or size-bounding the read and parse of a reply.
 */
#include "services/ApiManager.h"
#include "services/SafeXml.h"
#include "services/ApiRequest.h"
#include "services/DefaultErrorMessages.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/services/BackendTestFixture.h"

#include <gmock/gmock.h>


#include <cstring>
#include <future>
#include <set>
#include <thread>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Status = ApiManager::ServerStatus;

namespace
{
// The endpoint checkURL posts to, as ProbesTheBackendWithoutAnyKey checks, so overriding its reply
// controls what each probe case receives.
const std::string probeEndpoint = "activation/company/1";
// Held as std::string so table rows can compare it with response.error.toStdString().
const std::string offlineText = DefaultErrorMessages::offlineError.toStdString();

/** How ApiManager logs one element of a reply: its XML with the declaration, on several lines. */
std::vector<std::string> loggedElement (const std::string& element)
{
    // The empty strings are the blank lines around the element in the logged text, so an
    // expectation must list all four entries in this order.
    return { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "", element, "" };
}

// Joins the parts in order, e.g. concat ({ { "a" }, { "b", "c" } }) gives { "a", "b", "c" }; an
// empty part adds nothing.
std::vector<std::string> concat (std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;

    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());

    return all;
}

// Binding port 0 lets the system pick a free port, and closing the listener leaves that port with
// nothing accepting, so a connection to it is refused unless something else takes it in between.
int closedLoopbackPort()
{
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const auto port = socket.getBoundPort();
    socket.close();
    return port;
}

// One probe scenario: the reply to serve, then the expected status, validity, error text, body and
// log lines; name also becomes the test's name.
struct ReplyCase
{
    const char* name;
    DevBackend::Reply reply;
    Status status;
    bool valid;
    std::string error;
    std::string body;
    // Only the lines after "Check URL", which the test puts in front of these itself.
    std::vector<std::string> logAfterRequest;
};

// Marks the reply as chunked, which is how the unknown-length rows send a body without announcing
// its length.
DevBackend::Reply chunked (int status, std::string body)
{
    DevBackend::Reply reply { status, std::move (body) };
    reply.chunked = true;
    return reply;
}

// Root and status tags in capitals: the rows expect the envelope still to be found, and status 0
// to log Validity - Nope and make the reply invalid.
const std::string capitalEnvelope0 = "<RAVAZUDARURURORU><STATUS>0</STATUS></RAVAZUDARURURORU>";
const std::string capitalEnvelope1 = "<RAVAZUDARURURORU><Status>1</Status></RAVAZUDARURURORU>";
const std::string fullEnvelope = DevBackend::envelope (1, "Careful", "<token>abc</token>");
// The row expects only the first status child, 1, to count, so the later 0 does not make the reply
// invalid.
const std::string twoStatuses = "<ravazudarururoru><status>1</status><status>0</status></ravazudarururoru>";
const std::string noStatus = "<ravazudarururoru><products/></ravazudarururoru>";
// Under a root other than the envelope's, the status 0 and the error are not read, so the row
// expects a valid reply with no error.
const std::string otherRoot = "<reply><status>0</status><error>ignored</error></reply>";
const std::string withDocumentType = "<!DOCTYPE r [<!ENTITY e \"x\">]><ravazudarururoru><status>0</status>"
                                     "<error>&e;</error></ravazudarururoru>";
const std::string notFound = "<ravazudarururoru><error>No such product</error></ravazudarururoru>";
const std::string itemOnly = "<ravazudarururoru><item>Denied</item></ravazudarururoru>";
// A text that is not XML from its first byte, as the log gives the parser's reason and place.
const std::string notXmlAtItsStart = ">> Reply not well-formed XML - syntax error (line 1, column 1, byte offset 0)";
// Status 1 with both an error and an item: at 401 the row expects the error text to be reported,
// with the reply still valid.
const std::string acceptedButExpired = DevBackend::envelope (1, "Expired", "<item>ignored</item>");

// Patterns across the rows: an announced length of 0 is offline unless the code is 401 or 403, and
// 407 is offline. Error codes with a readable error or item report "Error <code>: <text>" with an
// empty body. Non-XML text stays valid at 200 but is invalid at 500.
const ReplyCase replyCases[] = {
    { "probe word in other letter cases", { 200, "cONNECTED", "text/plain" },
      Status::online, true, "", "cONNECTED", { ">> Check URL - Ok" } },
    { "probe word with a line end is just text", { 200, "Connected\n", "text/plain" },
      Status::online, true, "", "Connected\n", { ">> Online - Ok", notXmlAtItsStart } },
    { "announced length 0", { 200, "" }, Status::offline, false, offlineText, "", { ">> Offline" } },
    { "announced length 0 with an error status", { 500, "" }, Status::offline, false, offlineText, "", { ">> Offline" } },
    // A refusal of the request's credentials is the backend's answer, body or none.
    { "401 with announced length 0", { 401, "" }, Status::online, false, "", "", { ">> Online - " } },
    { "403 with announced length 0", { 403, "" }, Status::online, false, "", "", { ">> Online - " } },
    { "407 with announced length 0", { 407, "" }, Status::offline, false, offlineText, "", { ">> Offline" } },
    { "envelope in capitals, status 0", { 200, capitalEnvelope0 }, Status::online, false, "", capitalEnvelope0,
      concat ({ { ">> Online - Ok" }, loggedElement ("<STATUS>0</STATUS>"), { ">> Validity - Nope" } }) },
    { "envelope in capitals, status 1, no error", { 200, capitalEnvelope1 }, Status::online, true, "", capitalEnvelope1,
      concat ({ { ">> Online - Ok" }, loggedElement ("<Status>1</Status>"), { ">> Validity - Ok" } }) },
    { "status and error", { 200, fullEnvelope }, Status::online, true, "Careful", fullEnvelope,
      concat ({ { ">> Online - Ok" }, loggedElement ("<status>1</status>"), { ">> Validity - Ok" },
                loggedElement ("<error>Careful</error>"), { ">> Error - Careful" } }) },
    { "first status child counts", { 200, twoStatuses }, Status::online, true, "", twoStatuses,
      concat ({ { ">> Online - Ok" }, loggedElement ("<status>1</status>"), { ">> Validity - Ok" } }) },
    { "envelope without status stays valid", { 200, noStatus }, Status::online, true, "", noStatus,
      { ">> Online - Ok" } },
    { "another root is not read", { 200, otherRoot }, Status::online, true, "", otherRoot, { ">> Online - Ok" } },
    { "text that is not XML", { 200, "just text", "text/plain" }, Status::online, true, "", "just text",
      { ">> Online - Ok", notXmlAtItsStart } },
    { "a document type is not read", { 200, withDocumentType }, Status::online, true, "", withDocumentType,
      { ">> Online - Ok",
        ">> Reply refused as XML - document type: a declaration is not accepted (line 1, column 13, byte offset 12)" } },
    { "unknown length, empty body", chunked (200, ""), Status::online, true, "", "", { ">> Online - Ok" } },
    { "unknown length with a body", chunked (200, capitalEnvelope1), Status::online, true, "", capitalEnvelope1,
      concat ({ { ">> Online - Ok" }, loggedElement ("<Status>1</Status>"), { ">> Validity - Ok" } }) },
    { "404 with an error", { 404, notFound }, Status::online, false, "Error 404: No such product", "",
      { ">> Online - Error 404: No such product" } },
    { "403 with an item only", { 403, itemOnly }, Status::online, false, "Error 403: Denied", "",
      { ">> Online - Error 403: Denied" } },
    { "401 with status 1, error before item", { 401, acceptedButExpired }, Status::online, true,
      "Error 401: Expired", "", { ">> Online - Error 401: Expired" } },
    { "500 not XML", { 500, "Internal failure", "text/plain" }, Status::online, false, "", "",
      { notXmlAtItsStart, ">> Online - " } },
    { "503, unknown length, empty body", chunked (503, ""), Status::online, false, "", "", { ">> Online - " } },
};

// Runs the same test body once per row of replyCases, reached through GetParam().
class ReplyJudgement : public BackendTestFixture, public ::testing::WithParamInterface<ReplyCase>
{
};
} // namespace

//==============================================================================
TEST_P (ReplyJudgement, JudgesLogsAndReportsTheReply)
{
    const auto& c = GetParam();
    backend.overrideReply (probeEndpoint, c.reply);

    const auto response = api->checkURL();

    EXPECT_EQ (response.status, c.status);
    EXPECT_EQ (response.valid, c.valid);
    EXPECT_EQ (response.error.toStdString(), c.error);
    EXPECT_EQ (response.body.toStdString(), c.body);
    // The log must hold exactly the "Check URL" line followed by the row's lines, so an extra or
    // missing line fails the case.
    EXPECT_THAT (logMessages(), ElementsAreArray (concat ({ { "Check URL" }, c.logAfterRequest })));

    const auto calls = listener.getCalls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].status, c.status);
    // The listener gets the HTTP code as sent even when the outcome is offline, e.g. the 407 row
    // reports 407 with Status::offline.
    EXPECT_EQ (calls[0].httpStatusCode, c.reply.status);
}

// GoogleTest needs names made only of letters, digits and underscores. Other characters are
// dropped and spaces become underscores, so "401 with status 1, error before item" becomes
// "401_with_status_1_error_before_item".
INSTANTIATE_TEST_SUITE_P (ApiManager, ReplyJudgement, ::testing::ValuesIn (replyCases),
                          [] (const auto& info)
                          {
                              auto name = juce::String (info.param.name).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

//==============================================================================
class ApiManagerTest : public BackendTestFixture
{
};

// With no override, the backend answers the probe with probeWord, which is logged as "Check URL -
// Ok".
TEST_F (ApiManagerTest, ProbesTheBackendWithoutAnyKey)
{
    const auto response = api->checkURL();

    EXPECT_EQ (response.status, Status::online);
    EXPECT_TRUE (response.valid);
    EXPECT_EQ (response.body, probeWord);
    EXPECT_THAT (logMessages(), ElementsAre ("Check URL", ">> Check URL - Ok"));

    const auto requests = backend.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].endpoint, probeEndpoint);
    // The probe sends exactly one parameter; empty Api-Key and Authorization headers show that
    // neither an API key nor a token went with it.
    EXPECT_EQ (requests[0].params, (std::map<std::string, std::string> { { "method", "connection" } }));
    EXPECT_EQ (requests[0].header ("Api-Key"), "");
    EXPECT_EQ (requests[0].header ("Authorization"), "");
}

TEST_F (ApiManagerTest, ARefusedConnectionIsOfflineWithStatusZero)
{
    // Points the base URL at the refused loopback port so checkURL below fails to connect.
    auto settings = BuildSettings::current();
    settings.apiBaseUrl = "http://127.0.0.1:" + juce::String (closedLoopbackPort()) + "/api/";
    BuildSettings::setCurrent (settings);

    const auto response = api->checkURL();

    EXPECT_EQ (response.status, Status::offline);
    EXPECT_FALSE (response.valid);
    EXPECT_EQ (response.error, DefaultErrorMessages::offlineError);
    EXPECT_EQ (response.body, "");
    EXPECT_THAT (logMessages(), ElementsAre ("Check URL", ">> Offline"));

    const auto calls = listener.getCalls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].status, Status::offline);
    // With no HTTP answer at all, the reported code is 0.
    EXPECT_EQ (calls[0].httpStatusCode, 0);
}

TEST_F (ApiManagerTest, ABackendThatDoesNotAnswerWithinTheTimeOutIsOffline)
{
    // Serves the probe word only after 60000 ms, far beyond both timeouts, so the wait ends by
    // timing out.
    backend.overrideReply (probeEndpoint, { 200, probeWord, "text/plain", 60000 });

    // The probe only asks whether the backend is there: it gives up sooner than a request.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto response = api->checkURL();
    const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - started;

    // The wait must reach the probe's own timeout but stay under the general request timeout,
    // which shows the probe uses the shorter one.
    EXPECT_GE (waitedMs, ApiRequest::probeReplyTimeoutMs);
    EXPECT_LT (waitedMs, ApiRequest::replyTimeoutMs);

    EXPECT_EQ (response.status, Status::offline);
    EXPECT_EQ (response.error, DefaultErrorMessages::offlineError);
    EXPECT_THAT (logMessages(), ElementsAre ("Check URL", ">> Offline"));
    ASSERT_EQ (listener.getCalls().size(), 1u);
    EXPECT_EQ (listener.getCalls()[0].status, Status::offline);
}

TEST_F (ApiManagerTest, ANullStreamIsOfflineWithTheStatusCodeAsGiven)
{
    int statusCode = 0;
    juce::StringPairArray headers;

    // A null stream stands for a request that got no connection: the result is offline and the
    // status code passed in, 0 here, is reported unchanged.
    const auto response = api->getServerResponse (nullptr, statusCode, headers);

    EXPECT_EQ (response.status, Status::offline);
    EXPECT_EQ (response.error, DefaultErrorMessages::offlineError);
    // Only ">> Offline" is logged because no named request was sent before the reply was read.
    EXPECT_THAT (logMessages(), ElementsAre (">> Offline"));
    ASSERT_EQ (listener.getCalls().size(), 1u);
    EXPECT_EQ (listener.getCalls()[0].httpStatusCode, 0);
}

TEST_F (ApiManagerTest, NumbersEveryReplyInTheOrderItWasReadWhateverTheThread)
{
    // Reads either the probe word with code 200, or a null stream with code 0, so answered and
    // unanswered reads can be mixed.
    const auto read = [this] (bool answered)
    {
        juce::MemoryInputStream answer (probeWord, std::strlen (probeWord), false);
        int statusCode = answered ? 200 : 0;
        juce::StringPairArray headers;
        api->getServerResponse (answered ? &answer : nullptr, statusCode, headers);
    };

    // Each thread is joined before the next read starts, so the reading order is fixed while the
    // thread alternates between a worker and the test's own thread.
    std::thread ([&] { read (true); }).join();
    read (false);
    std::thread ([&] { read (false); }).join();
    read (true);

    const auto calls = listener.getCalls();
    ASSERT_EQ (calls.size(), 4u);
    // Numbers must start above 0 and rise strictly in reading order, whichever thread read the
    // reply and whether or not it was answered.
    EXPECT_GT (calls[0].answerNumber, 0u);

    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_LT (calls[i - 1].answerNumber, calls[i].answerNumber) << i;
}

//==============================================================================
TEST_F (ApiManagerTest, CallsTheMostRecentlyAddedListenerFirstOncePerReplyOnTheRequestingThread)
{
    // The recorder is guarded because listener calls come on the requesting thread, not the
    // test's.
    std::mutex orderLock;
    std::vector<std::string> order;
    // Each closure captures its own copy of name, and captures order and orderLock by reference,
    // so all recorders append to one shared list.
    const auto recordAs = [&] (std::string name)
    {
        return [&, name]
        {
            const std::lock_guard<std::mutex> guard (orderLock);
            order.push_back (name);
        };
    };

    RecordingListener first (recordAs ("first")), second (recordAs ("second")), removed (recordAs ("removed"));
    // Takes the fixture's listener out so only the three recorders below are registered.
    api->removeListener (&listener);
    api->addListener (&first);
    api->addListener (&removed);
    api->addListener (&second);
    // Adding a listener already registered neither moves nor duplicates it, so the order of
    // registration stays first then second.
    api->addListener (&first); // already there: stays where it was
    api->removeListener (&removed);

    std::thread::id requestingThread;
    // A separate thread sends the request so the recorded thread id can show the listeners run on
    // the requesting thread.
    std::thread requester ([&]
    {
        requestingThread = std::this_thread::get_id();
        api->checkURL();
    });
    requester.join();

    // The most recently added listener is called first; removed never appears because it was taken
    // out before the request.
    EXPECT_THAT (order, ElementsAre ("second", "first"));
    EXPECT_TRUE (removed.getCalls().empty());

    for (const auto* recording : { &first, &second })
    {
        const auto calls = recording->getCalls();
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].thread, requestingThread);
        EXPECT_EQ (calls[0].status, Status::online);
        EXPECT_EQ (calls[0].httpStatusCode, 200);
    }

    // These recorders are locals, so they are unregistered before they go out of scope.
    api->removeListener (&first);
    api->removeListener (&second);
}

TEST_F (ApiManagerTest, CallsListenersOutsideItsLocksSoTheyMayUseTheClient)
{
    // A listener that sends a request of its own and registers another listener from the
    // notification would deadlock if the client held a lock while calling it.
    RecordingListener late;
    bool reentered = false;
    RecordingListener reentrant ([&]
    {
        // exchange returns the previous value, so only the first notification re-enters; the
        // nested checkURL notifies again and that call returns here at once.
        if (std::exchange (reentered, true))
            return;

        api->addListener (&late);
        api->logMessage ("from the listener");
        api->checkURL();
    });

    api->addListener (&reentrant);
    api->checkURL();

    // The outer and the nested request each report once to reentrant. late, added during the outer
    // notification, must be reported exactly one reply.
    EXPECT_EQ (reentrant.getCalls().size(), 2u);
    EXPECT_EQ (late.getCalls().size(), 1u);
    api->removeListener (&late);
    api->removeListener (&reentrant);
}

//==============================================================================
TEST_F (ApiManagerTest, WritesOneTimeStampedCrLfLinePerMessage)
{
    // The second message holds multi-byte UTF-8 characters, checked below to come back unchanged
    // from the file.
    api->logMessage ("first");
    api->logMessage (juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x9c\x93"));

    const auto text = TestSupport::readFile (api->getLogFile()).toStdString();
    const auto lines = logLines();

    ASSERT_EQ (lines.size(), 2u);
    EXPECT_TRUE (std::regex_search (lines[0], stamp())) << lines[0];
    EXPECT_TRUE (std::regex_search (lines[1], stamp())) << lines[1];
    EXPECT_THAT (logMessages(), ElementsAre ("first", "caf\xc3\xa9 \xe2\x9c\x93"));
    // The file must not start with a UTF-8 byte-order mark.
    EXPECT_NE (text.substr (0, 3), "\xef\xbb\xbf") << "no byte-order mark";
    // Two messages giving exactly two '\n' and two '\r' means each line ends in a single CRLF.
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ (std::count (text.begin(), text.end(), '\r'), 2);
}

TEST_F (ApiManagerTest, WritesEveryLineFeedOfAMessageAsCrLf)
{
    // A bare "\n" and a "\r\n" inside a message each become one CRLF; only the first line of a
    // message carries the time stamp.
    api->logMessage ("one\ntwo");
    api->logMessage ("three\r\nfour");

    const auto lines = logLines();

    ASSERT_EQ (lines.size(), 4u);
    EXPECT_TRUE (std::regex_search (lines[0], stamp()));
    EXPECT_EQ (lines[1], "two");
    EXPECT_TRUE (std::regex_search (lines[2], stamp()));
    EXPECT_EQ (lines[3], "four");
    EXPECT_THAT (logMessages(), ElementsAre ("one", "two", "three", "four"));
    // No "\r\r" anywhere shows that an existing "\r\n" is not given a second carriage return.
    EXPECT_EQ (TestSupport::readFile (api->getLogFile()).toStdString().find ("\r\r"), std::string::npos);
}

TEST_F (ApiManagerTest, ARestartKeepsOnlyTheNewRunsLines)
{
    api->logMessage ("old run");
    // The listener is detached before the client is destroyed and attached to the new one
    // afterwards.
    api->removeListener (&listener);
    api.reset();

    api = std::make_unique<ApiManager>();
    api->addListener (&listener);

    // A new client opens api_log.txt in the data directory emptied, size 0, so "old run" is gone
    // before anything new is written.
    EXPECT_EQ (api->getLogFile(), LocalStoreFilePaths::userVEXODataDirectory.getChildFile ("api_log.txt"));
    EXPECT_TRUE (api->getLogFile().existsAsFile());
    EXPECT_EQ (api->getLogFile().getSize(), 0);

    api->logMessage ("new run");
    EXPECT_THAT (logMessages(), ElementsAre ("new run"));
}

TEST_F (ApiManagerTest, CreatesTheLogAndItsFoldersOnACleanAccount)
{
    // The client is destroyed before the local store is wiped, so the new one starts from an
    // account with no data folders.
    api.reset();
    TestSupport::wipeLocalStore();

    api = std::make_unique<ApiManager>();

    EXPECT_TRUE (api->getLogFile().existsAsFile());
    api->logMessage ("first line");
    EXPECT_THAT (logMessages(), ElementsAre ("first line"));
}

TEST_F (ApiManagerTest, LinesLoggedFromManyThreadsAllArriveWhole)
{
    // 8 threads times 150 lines gives 1200 lines, each padded by 200 dots so interleaved or torn
    // writes would be visible.
    constexpr int threadCount = 8, linesPerThread = 150;
    const std::string padding (200, '.');

    std::vector<std::thread> writers;

    for (int t = 0; t < threadCount; ++t)
        writers.emplace_back ([&, t]
        {
            for (int i = 0; i < linesPerThread; ++i)
                api->logMessage ("writer " + juce::String (t) + " line " + juce::String (i) + " " + padding);
        });

    for (auto& writer : writers)
        writer.join();

    const auto lines = logLines();
    std::set<std::string> seen;

    for (const auto& line : lines)
    {
        EXPECT_TRUE (std::regex_search (line, stamp())) << line.substr (0, 60);
        // With the stamp removed each line must be one exact message; the set holding 1200 entries
        // shows none is missing, duplicated or broken.
        seen.insert (std::regex_replace (line, stamp(), ""));
    }

    EXPECT_EQ (lines.size(), (size_t) (threadCount * linesPerThread));
    EXPECT_EQ (seen.size(), (size_t) (threadCount * linesPerThread));

    for (int t = 0; t < threadCount; ++t)
        for (int i = 0; i < linesPerThread; ++i)
            EXPECT_EQ (seen.count ("writer " + std::to_string (t) + " line " + std::to_string (i) + " " + padding), 1u);
}

//==============================================================================
TEST_F (ApiManagerTest, AWholeRequestCycleLeavesNoKeyOrTokenInTheLog)
{
    // All secrets below share the substring "never-logged", so one search of the log covers the
    // token, the password and the unknown token.
    const juce::String token = "token-4f1c9e-never-logged";
    backend.setTokenValidator ([token] (const std::string& t) { return t == token.toStdString(); });
    // Families need an API key and a valid token; the token endpoint always answers with status 0
    // and "Wrong password", so sign-in is refused.
    backend.setEndpoint ("GET", "installer/families", DevBackend::Access::apiKeyAndToken, [] (const DevBackend::Request&)
    {
        return DevBackend::Reply { 200, DevBackend::envelope (1, "", "<item><name>Keys</name></item>") };
    });
    backend.setEndpoint ("POST", "installer/token", DevBackend::Access::apiKey, [] (const DevBackend::Request&)
    {
        return DevBackend::Reply { 200, DevBackend::envelope (0, "Wrong password") };
    });

    ApiRequest families (ApiRequest::Method::get, "installer/families", "Request Families List");
    const auto listed = families.withAccessToken (token).send (*api);

    ApiRequest signIn (ApiRequest::Method::post, "installer/token", "Verify If User Account Exists");
    const auto refused = signIn.withParameter ("username", "someone@example.com")
                             .withParameter ("password", "password-never-logged")
                             .withApiKey()
                             .send (*api);

    ApiRequest forbidden (ApiRequest::Method::get, "installer/families", "Request Families List");
    // A token the validator rejects is expected to come back as "Error 401: Not authorized".
    const auto denied = forbidden.withAccessToken ("unknown-token-never-logged").send (*api);

    ASSERT_TRUE (listed.valid) << listed.error;
    EXPECT_EQ (refused.error, "Wrong password");
    EXPECT_EQ (denied.error, "Error 401: Not authorized");

    const auto log = TestSupport::readFile (api->getLogFile());
    EXPECT_TRUE (log.contains ("Request Families List")) << "the cycle was logged";
    // testKey is the API key used with withApiKey; it must not appear even though the request sent
    // it.
    EXPECT_FALSE (log.contains (testKey)) << "the API key reached the log";
    EXPECT_FALSE (log.contains ("never-logged")) << "a token or the password reached the log";
}

//==============================================================================
TEST (ApiManagerReplyParsing, ParsesOrdinaryRepliesAndRefusesDocumentTypesAndDeepNesting)
{
    // Wraps inner in depth copies of openTag and as many closing tags, e.g. nested (2, "x") gives
    // "<e><e>x</e></e>".
    const auto nested = [] (int depth, const juce::String& inner = {}, const juce::String& openTag = "<e>")
    {
        return juce::String::repeatedString (openTag, depth) + inner + juce::String::repeatedString ("</e>", depth);
    };

    // Each entity repeats the one before ten times: a is 10 characters, b 100 and c 1000. The case
    // expects the DOCTYPE to be refused before any of it is expanded.
    const juce::String laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
                                "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                                "<ravazudarururoru><error>&c;</error></ravazudarururoru>";

    struct Case
    {
        const char* name;
        juce::String text;
        bool parsed;
    };

    // Nesting counts only open elements. Self-closing elements, comments, CDATA, processing
    // instructions and quoted attribute values add no depth, but a "/>" inside a value or in text
    // must not make an element count as closed.
    const Case cases[] = {
        { "envelope", DevBackend::envelope (1, "", "<token>t</token>"), true },
        { "not XML", "plain words", false },
        { "entity expansion", laughs, false },
        { "document type in lower case", "<!doctype r><r/>", false },
        { "nesting at the limit", nested (SafeXml::maxNesting), true },
        { "nesting past the limit", nested (SafeXml::maxNesting + 1), false },
        { "empty elements do not nest", "<r>" + juce::String::repeatedString ("<e/>", 1000) + "</r>", true },
        { "markup in comments, CDATA and instructions does not nest",
          nested (SafeXml::maxNesting - 1, "<e><!-- <x><x> --><![CDATA[<x><x>]]><?pi <x>?></e>"), true },
        { "quoted attribute values at the limit", nested (SafeXml::maxNesting, {}, "<e a=\"/>\" b='>'>"), true },
        { "a self-closing mark inside a value does not hide nesting",
          nested (SafeXml::maxNesting + 1, {}, "<e a=\"/>\">"), false },
        { "a self-closing mark in text does not hide nesting",
          "<r>" + nested (SafeXml::maxNesting, "/>") + "</r>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // parse returns null for any text it refuses or cannot read.
        EXPECT_EQ (SafeXml::parse (c.text) != nullptr, c.parsed);
    }
}

//==============================================================================
TEST_F (ApiManagerTest, TheResponseCarriesTheDocumentItsEnvelopeWasJudgedOn)
{
    const struct
    {
        const char* name;
        DevBackend::Reply reply;
        // The row's expected root tag; the other rows keep the root's letter case as sent.
        const char* root; // of the document handed on; null when none is
    } cases[] = {
        { "envelope", { 200, fullEnvelope }, "ravazudarururoru" },
        { "envelope in capitals", { 200, capitalEnvelope1 }, "RAVAZUDARURURORU" },
        { "another root, as free products may come", { 200, otherRoot }, "reply" },
        { "probe word", { 200, probeWord, "text/plain" }, nullptr },
        { "text that is not XML", { 200, "just text", "text/plain" }, nullptr },
        { "refused as XML", { 200, withDocumentType }, nullptr },
        { "status 404 with an envelope", { 404, notFound }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.overrideReply (probeEndpoint, c.reply);
        // textsParsed is a running count, so the difference across one checkURL gives the parses
        // that call made.
        const auto parsesBefore = SafeXml::textsParsed();

        const auto response = api->checkURL();

        // Rows with no document skip the parse count, since a refused or error reply may be parsed
        // without yielding one.
        if (c.root == nullptr)
        {
            EXPECT_EQ (response.document, nullptr);
            continue;
        }

        EXPECT_EQ (SafeXml::textsParsed() - parsesBefore, 1) << "judging a reply parses it once";
        ASSERT_NE (response.document, nullptr);
        EXPECT_EQ (response.document->getTagName(), c.root);
        // The document handed on must match a fresh parse of the body, so it is the reply itself
        // and not a stale one.
        EXPECT_TRUE (response.document->isEquivalentTo (SafeXml::parse (response.body).get(), false));
    }
}

// A long reply's parse is left once its request is cancelled: it is then neither judged,
// logged as an answer nor reported, as with a cancel that comes before the reply is read.
TEST_F (ApiManagerTest, AReplyWhoseParseIsStoppedIsNeitherJudgedNorReported)
{
    // 100 records make the reply long enough that its parse asks shouldStop along the way.
    const auto records = juce::String::repeatedString ("<item><id>1</id><ProductName>P</ProductName></item>", 100);
    const auto reply = DevBackend::envelope (1, "Careful", ("<products>" + records + "</products>").toStdString());

    const auto judge = [&] (std::function<bool()> shouldStop)
    {
        juce::MemoryInputStream answer (reply.data(), reply.size(), false);
        int statusCode = 200;
        juce::StringPairArray headers;
        return api->getServerResponseUnlessStopped (&answer, statusCode, headers, std::move (shouldStop));
    };

    int asked = 0;
    // shouldStop answers true on its first ask, so nothing comes back, nothing is logged and no
    // listener is called.
    EXPECT_FALSE (judge ([&] { return ++asked > 0; }).has_value());
    EXPECT_TRUE (logMessages().empty());
    EXPECT_TRUE (listener.getCalls().empty());

    // A shouldStop that never answers true gives a full judgement: logged as online, reported
    // once, with the document.
    const auto judged = judge ([] { return false; });
    ASSERT_TRUE (judged.has_value());
    EXPECT_EQ (judged->status, Status::online);
    ASSERT_NE (judged->document, nullptr);
    EXPECT_EQ (logMessages().front(), ">> Online - Ok");
    EXPECT_EQ (listener.getCalls().size(), 1u);
}

//==============================================================================
namespace
{
/** A reply body that never ends: as many bytes as are asked for, for ever. */
class EndlessReply final : public juce::InputStream
{
public:
    // A length of -1 means unknown; with isExhausted false and setPosition refused, the only way
    // to stop reading is the reader's own bound.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return false; }
    juce::int64 getPosition() override { return given; }
    bool setPosition (juce::int64) override { return false; }

    // Hands over as many bytes as asked and counts them in given, so the test can see how far the
    // reader went.
    int read (void* destination, int bytes) override
    {
        std::memset (destination, 'x', (size_t) bytes);
        given += bytes;
        return bytes;
    }

    juce::int64 given = 0;
};

// What reading a reply up to the size bound may take, twice over, and far below what a body
// read until it ends would take.
constexpr long mostMemoryForAnEndlessReplyKb = (long) (2 * SafeXml::maxTextBytes / 1024) + 64 * 1024;

// The exact line expected when a reply grows past SafeXml::maxTextBytes.
const std::string sizeRefusedLine =
    ">> Reply refused as XML - size: more than " + std::to_string (SafeXml::maxTextBytes) + " bytes";
} // namespace

// A body that never ends is read only up to the size bound and refused like any reply past
// it: the backend answered, with nothing that can be read.
TEST_F (ApiManagerTest, ABodyThatNeverEndsIsReadOnlyToTheSizeBoundAndRefused)
{
    // The peak before the read, so the test can bound how much memory reading the endless body
    // added.
    const auto peakBefore = TestSupport::peakResidentKb();
    EndlessReply reply;
    int statusCode = 200;
    juce::StringPairArray headers;

    const auto judged = api->getServerResponseUnlessStopped (&reply, statusCode, headers, [] { return false; });

    ASSERT_TRUE (judged.has_value());
    EXPECT_EQ (judged->status, Status::online);
    EXPECT_EQ (judged->document, nullptr);
    // A reply refused for size gives no body, no document and no envelope, yet still counts as
    // online.
    EXPECT_EQ (judged->body, "");
    EXPECT_FALSE (judged->envelope);
    EXPECT_THAT (logMessages(), ElementsAre (">> Online - Ok", sizeRefusedLine));
    ASSERT_EQ (listener.getCalls().size(), 1u);
    EXPECT_EQ (listener.getCalls()[0].status, Status::online);

    // The reader may overshoot the bound by at most 1 MiB.
    EXPECT_LE (reply.given, SafeXml::maxTextBytes + 1024 * 1024) << "read on past the bound";
    EXPECT_TRUE (TestSupport::peakRoseLessThan (peakBefore, mostMemoryForAnEndlessReplyKb));
}

// A request cancelled while its reply is read leaves the read there, as while it is parsed.
TEST_F (ApiManagerTest, AReplyWhoseReadIsStoppedIsNeitherJudgedNorReported)
{
    EndlessReply reply;
    int statusCode = 200;
    juce::StringPairArray headers;
    int asked = 0;

    // shouldStop answers true on its fourth ask. asked ending at exactly 4 shows the read stops at
    // the first true answer, well before 8 MiB.
    const auto judged = api->getServerResponseUnlessStopped (&reply, statusCode, headers, [&] { return ++asked > 3; });

    EXPECT_FALSE (judged.has_value());
    EXPECT_EQ (asked, 4);
    EXPECT_LT (reply.given, 8 * 1024 * 1024);
    EXPECT_TRUE (logMessages().empty());
    EXPECT_TRUE (listener.getCalls().empty());
}

// The same from the test server, through the transport every request takes: the body keeps
// coming until the backend stops, and the request ends at the bound.
TEST_F (ApiManagerTest, ARequestWhoseBodyNeverEndsIsRefusedAtTheSizeBound)
{
    DevBackend::Reply endless;
    // A shared 16 MiB body of spaces, sent chunked and marked endless, so the body keeps coming
    // until the backend stops.
    endless.sharedBody = std::make_shared<const std::string> (16 * 1024 * 1024, ' ');
    endless.chunked = true;
    endless.endless = true;
    backend.overrideReply ("installer/products", endless);

    const auto peakBefore = TestSupport::peakResidentKb();
    ApiRequest request (ApiRequest::Method::get, "installer/products", "Request User Products List");
    request.withApiKey();
    // Sent on another thread so the test can give up after a time limit instead of hanging.
    auto sent = std::async (std::launch::async, [&] { return request.send (*api); });

    // Polls the future for up to 60000 ms; failing to finish in that time means the read did not
    // stop at the bound.
    if (! TestSupport::waitUntil ([&] { return sent.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                                  60000))
    {
        // Cancelling and stopping the backend must both happen before FAIL returns, or the
        // future's destructor would wait on a request that never ends.
        request.cancel();
        backend.stop(); // ends the body, so the request's thread can be joined
        FAIL() << "the request read on past the bound";
    }

    const auto response = sent.get();

    EXPECT_EQ (response.status, Status::online);
    // The refused body still gives a valid online response with no document.
    EXPECT_TRUE (response.valid);
    EXPECT_EQ (response.document, nullptr);
    EXPECT_EQ (response.body, "");
    EXPECT_THAT (logMessages(), ElementsAre ("Request User Products List", ">> Online - Ok", sizeRefusedLine));
    EXPECT_TRUE (TestSupport::peakRoseLessThan (peakBefore, mostMemoryForAnEndlessReplyKb));
}
