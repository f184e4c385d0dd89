#include "services/ApiRequest.h"

#include "services/BuildSettings.h"

namespace
{
// A reply read to its end before it is judged, so that a request cancelled in the middle of
// its body is never judged on a part of it. It announces the length the connection announced.
class ReadReply final : public juce::MemoryInputStream
{
public:
    ReadReply (const juce::MemoryBlock& content, juce::int64 announcedLength)
        : juce::MemoryInputStream (content, true), announced (announcedLength)
    {
    }

    juce::int64 getTotalLength() override { return announced; }

private:
    const juce::int64 announced;
};

ApiManager::ServerResponse cancelledResponse()
{
    ApiManager::ServerResponse response;
    response.status = ApiManager::ServerStatus::offline;
    return response;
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
    withHeader ("Authorization: " + accessToken);
    return withApiKey();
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
    const auto reply = fetchReply (httpStatusCode, responseHeaders);
    statusCode = httpStatusCode;

    if (cancelled)
    {
        apiManager.logMessage (">> Cancelled");
        return cancelledResponse();
    }

    return apiManager.getServerResponse (reply.get(), httpStatusCode, responseHeaders);
}

// Opens the stream as juce::URL::createInputStream would, with the options every request
// shares, but keeps it where cancel() can reach it while it connects and is read.
std::unique_ptr<juce::InputStream> ApiRequest::fetchReply (int& httpStatusCode, juce::StringPairArray& responseHeaders)
{
    juce::WebInputStream stream (url, method == Method::post);

    if (const auto extraHeaders = joinedHeaders(); extraHeaders.isNotEmpty())
        stream.withExtraHeaders (extraHeaders);

    stream.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (maxRedirects);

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

    if (connected && ! stream.isError())
    {
        juce::MemoryOutputStream content;
        content.writeFromInputStream (stream, -1);
        reply = std::make_unique<ReadReply> (content.getMemoryBlock(), stream.getTotalLength());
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
