#include "services/ApiRequest.h"

#include "services/BuildSettings.h"
#include "services/SafeXml.h"
#include "ground/platform/AllocatorTuning.h"

namespace
{
ApiManager::ServerResponse cancelledResponse()
{
    ApiManager::ServerResponse response;
    response.status = ApiManager::ServerStatus::offline;
    return response;
}

std::mutex& timeLimitsLock()
{
    static std::mutex lock;
    return lock;
}

ApiRequest::TimeLimits& currentTimeLimits()
{
    static ApiRequest::TimeLimits limits; // guarded by timeLimitsLock()
    return limits;
}

// A read returns what has arrived, up to this much; one network step can bring in megabytes,
// which a large block takes in few reads.
constexpr int replyReadBlock = 1024 * 1024;

/** The body of the reply; false when the connection failed before the body's end (an error,
    or fewer bytes than announced). A read may return fewer bytes than asked; 0 is the end.
    A body longer than SafeXml's bound is read only one byte past it, whatever its length (a
    body that never ends included): its judge refuses it for its size. The block grows by
    doubling (JUCE's memory stream grows by a megabyte at most, which copies a large body
    again and again), from the announced length when there is one. */
bool readWholeBody (juce::WebInputStream& stream, juce::MemoryBlock& body)
{
    constexpr auto mostRead = (size_t) SafeXml::maxTextBytes + 1;
    const auto announced = stream.getTotalLength();
    size_t used = 0;

    body.setSize (announced > 0 ? juce::jmin ((size_t) announced, mostRead) : (size_t) replyReadBlock);

    while (used < mostRead)
    {
        if (used == body.getSize())
            body.setSize (juce::jmin (2 * body.getSize(), mostRead));

        const auto room = juce::jmin (body.getSize() - used, (size_t) replyReadBlock);
        const auto got = stream.read (static_cast<char*> (body.getData()) + used, (int) room);

        if (got <= 0)
            break;

        used += (size_t) got;
    }

    body.setSize (used);

    if (used == mostRead)
        return true;

    return ! stream.isError() && (announced < 0 || (juce::int64) used == announced);
}
} // namespace

//==============================================================================
ApiRequest::ApiRequest (Method requestMethod, const juce::String& endpoint, const juce::String& lineToLog)
    : method (requestMethod), url (BuildSettings::current().apiBaseUrl + endpoint), logLine (lineToLog)
{
}

ApiRequest::~ApiRequest() = default;

ApiRequest& ApiRequest::withParameter (const juce::String& name, const juce::String& value)
{
    url = url.withParameter (name, value);
    return *this;
}

ApiRequest& ApiRequest::withSecretParameter (const juce::String& name, const juce::String& value)
{
    secrets.add (value);
    return withParameter (name, value);
}

ApiRequest& ApiRequest::withHeader (const juce::String& header)
{
    const auto oneLine = header.removeCharacters ("\r\n");

    if (oneLine.isNotEmpty())
        headers.add (oneLine);

    return *this;
}

ApiRequest& ApiRequest::withApiKey()
{
    return withHeader ("Api-Key: " + BuildSettings::current().apiKey);
}

ApiRequest& ApiRequest::withAccessToken (const juce::String& accessToken)
{
    secrets.add (accessToken);
    withHeader ("Authorization: " + accessToken);
    return withApiKey();
}

ApiRequest& ApiRequest::asConnectionProbe()
{
    isConnectionProbe = true;
    return *this;
}

ApiRequest::TimeLimits ApiRequest::getTimeLimits()
{
    const std::lock_guard<std::mutex> guard (timeLimitsLock());
    return currentTimeLimits();
}

void ApiRequest::setTimeLimitsForTesting (const TimeLimits& limits)
{
    const std::lock_guard<std::mutex> guard (timeLimitsLock());
    currentTimeLimits() = limits;
}

juce::String ApiRequest::joinedHeaders() const
{
    return headers.joinIntoString ("\r\n");
}

//==============================================================================
ApiManager::ServerResponse ApiRequest::send (ApiManager& apiManager)
{
    if (cancelled)
        return cancelledResponse();

    apiManager.logMessage (logLine);

    int httpStatusCode = 0;
    juce::StringPairArray responseHeaders;
    auto cutShort = false;
    const auto reply = fetchReply (httpStatusCode, responseHeaders, cutShort);
    statusCode = httpStatusCode;

    if (cancelled)
    {
        apiManager.logMessage (">> Cancelled");
        return cancelledResponse();
    }

    // Judged like no reply at all: a part of a reply is not the backend's answer.
    if (cutShort)
        apiManager.logMessage (">> Reply cut short");

    // A long reply's parse is left as soon as the request is cancelled.
    auto response = apiManager.getServerResponseUnlessStopped (
        reply.get(), httpStatusCode, responseHeaders, [this] { return cancelled.load(); }, secrets);

    if (! response.has_value())
    {
        apiManager.logMessage (">> Cancelled");
        return cancelledResponse();
    }

    if (response->document == nullptr && reply != nullptr && reply->getPosition() >= largeReplyBytes && ! cancelled)
        AllocatorTuning::returnFreedPages();

    return *response;
}

// Opens the stream as juce::URL::createInputStream would, with the options every request
// shares, but keeps it where cancel() can reach it while it connects and is read.
std::unique_ptr<juce::InputStream> ApiRequest::fetchReply (int& httpStatusCode, juce::StringPairArray& responseHeaders,
                                                           bool& cutShort)
{
    juce::WebInputStream stream (url, method == Method::post);

    if (const auto extraHeaders = joinedHeaders(); extraHeaders.isNotEmpty())
        stream.withExtraHeaders (extraHeaders);

    const auto limits = getTimeLimits();
    stream.withConnectionTimeout (limits.connectionMs)
        .withReplyTimeout (isConnectionProbe ? limits.probeReplyMs : limits.replyMs)
        .withNumRedirectsToFollow (maxRedirects);

    {
        const std::lock_guard<std::mutex> guard (streamLock);

        if (cancelled)
            return nullptr;

        openStream = &stream;
    }

    const auto connected = stream.connect (nullptr);
    httpStatusCode = juce::jmax (0, stream.getStatusCode());
    responseHeaders = stream.getResponseHeaders();

    std::unique_ptr<juce::InputStream> reply;

    // A transfer that failed after the head arrived has a status: its reply was cut short.
    if (connected && (httpStatusCode > 0 || ! stream.isError()))
    {
        juce::MemoryBlock body;
        cutShort = ! readWholeBody (stream, body);

        // Read to its end before it is judged, so that a request cancelled in the middle of
        // its body is never judged on a part of it. A cancelled one is not made a text: that
        // is a pass over up to 128 MB that a quit would wait for.
        if (! cutShort && ! cancelled)
            reply = std::make_unique<ApiManager::WholeReply> (std::move (body), stream.getTotalLength());
    }

    const std::lock_guard<std::mutex> guard (streamLock);
    openStream = nullptr;
    return reply;
}

void ApiRequest::cancel()
{
    cancelled = true;

    const std::lock_guard<std::mutex> guard (streamLock);

    if (openStream != nullptr)
        openStream->cancel();
}
