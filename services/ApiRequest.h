#pragma once

#include "services/ApiManager.h"

#include <atomic>
#include <mutex>

/** One request to the vendor backend, sent with the transport that every request shares.

    The URL is the API base URL of BuildSettings::current() followed by the endpoint; the
    parameters are form-encoded in the body of a POST and left out of a GET; the extra headers
    are sent in the order they were added; at most 5 redirects are followed. send() writes the
    request's log line, sends the request and returns ApiManager::getServerResponse()'s
    judgement of the reply, which also reaches the ApiManager listeners.

    Time limits (TimeLimits): connecting may take 4000 ms; no connection by then (and a
    refused one) is no reply. A backend that has accepted the connection and is slow to answer
    is not gone: its reply may take 30000 ms to begin, and may pause as long between any two
    of its bytes, before the request counts as failed; the connection probe, which only asks
    whether the backend is there, waits 10000 ms.

    @code
    ApiRequest request (ApiRequest::Method::post, "installer/token", "Verify If User Account Exists");
    request.withParameter (ApiIdentifiers::username, userName)
           .withSecretParameter (ApiIdentifiers::password, password)
           .withApiKey();
    const auto response = request.send (apiManager);
    @endcode

    Cancelling: cancel() may be called from any thread, before, during or after send(). A
    cancelled request makes a blocked connect or read return (within about a second, libcurl's
    polling interval), so its thread can be joined instead of killed. It is not a reply of the
    backend: it is logged as ">> Cancelled", no listener hears of it, and send() returns a
    response that is offline and not valid, with empty error and body. A cancel() that comes
    once the reply has been read may still count (its document's parse is left where it is);
    the request is then either judged and reported as usual or cancelled, never both. The
    cancel is final: every later send() returns the cancelled response at once, without a log
    line.

    A reply whose connection breaks before the body's end (fewer bytes than announced, or an
    error of the transfer) is logged as ">> Reply cut short" and then judged as no reply:
    offline and not valid.

    A body is read no further than one byte past SafeXml::maxTextBytes, whatever length it
    announces (a body that never ends included): it is then judged as a reply past that bound,
    refused for its size without being parsed.

    One send() at a time per request; build a new request for each attempt.
*/
class ApiRequest final
{
public:
    enum class Method
    {
        post,
        get
    };

    static constexpr int connectionTimeoutMs = 4000;
    static constexpr int replyTimeoutMs = 30000;
    static constexpr int probeReplyTimeoutMs = 10000;
    static constexpr int maxRedirects = 5;

    /** A reply of this many bytes or more that gives no tree has its freed pages handed back
        as soon as it is judged (see send()). */
    static constexpr juce::int64 largeReplyBytes = 1024 * 1024;

    /** How long a request waits for the backend. */
    struct TimeLimits
    {
        int connectionMs = connectionTimeoutMs; ///< To connect; a connection not made by then is no reply.
        int replyMs = replyTimeoutMs; ///< Once connected: for the reply to begin, and for each pause within it.
        int probeReplyMs = probeReplyTimeoutMs; ///< The same as replyMs, for the connection probe.
    };

    /** The limits a request takes when it is sent: the defaults, unless a test set others. */
    static TimeLimits getTimeLimits();

    /** Tests only: the limits of every request sent from now on (TimeLimits{} brings the
        defaults back), so that a test of a slow or silent backend need not wait 30 s. */
    static void setTimeLimitsForTesting (const TimeLimits& limits);

    /** @param endpoint the path after the API base URL, e.g. "installer/families"
        @param logLine  the line logged before sending, e.g. "Request Families List"
    */
    ApiRequest (Method method, const juce::String& endpoint, const juce::String& logLine);
    ~ApiRequest();

    //==============================================================================
    /** Adds a parameter; parameters are sent in the order they were added (POST only). */
    ApiRequest& withParameter (const juce::String& name, const juce::String& value);

    /** Adds a parameter, as withParameter() does, whose value is a secret (a password): the
        parts of the reply that are logged are logged without it. */
    ApiRequest& withSecretParameter (const juce::String& name, const juce::String& value);

    /** Adds an extra header line ("Name: value"). Line breaks inside it are removed, so no
        value can add a header of its own. */
    ApiRequest& withHeader (const juce::String& header);

    /** Adds "Api-Key: " with the application's key. */
    ApiRequest& withApiKey();

    /** Adds "Authorization: " with the access token, then "Api-Key: " with the application's
        key: the headers of every request after the sign-in. The token is a secret, as with
        withSecretParameter(). */
    ApiRequest& withAccessToken (const juce::String& accessToken);

    /** Gives the request the connection probe's shorter wait for the reply (probeReplyMs). */
    ApiRequest& asConnectionProbe();

    //==============================================================================
    /** Logs the request's line, sends it, and judges the reply (see the class description).
        Blocks until the reply has been read, the connection failed or the request was
        cancelled. A reply of largeReplyBytes or more that was refused as XML or is not XML
        was made and let go of on this thread, in its own area of the allocator, which keeps
        the freed pages unless asked: they are handed back before the reply's caller goes on,
        while nothing it posts yet uses the message thread (not once the request was
        cancelled: a quit would wait for it). */
    ApiManager::ServerResponse send (ApiManager& apiManager);

    /** Abandons the request; safe from any thread, at any time. */
    void cancel();

    /** True once cancel() has been called. */
    bool wasCancelled() const noexcept { return cancelled.load(); }

    /** The HTTP status code of the latest reply (0 before, and when no connection was made). */
    int getStatusCode() const noexcept { return statusCode.load(); }

    Method getMethod() const noexcept { return method; }
    const juce::URL& getURL() const noexcept { return url; }

private:
    //==============================================================================
    /** The whole reply, or nullptr when none came or it was cut short (cutShort set then). */
    std::unique_ptr<juce::InputStream> fetchReply (int& httpStatusCode, juce::StringPairArray& responseHeaders,
                                                   bool& cutShort);
    juce::String joinedHeaders() const;

    const Method method;
    juce::URL url;
    const juce::String logLine;
    bool isConnectionProbe = false;
    juce::StringArray headers; // never logged: it holds the API key and the access token
    juce::StringArray secrets; // masked wherever the reply's parts are logged

    std::atomic<bool> cancelled { false };
    std::atomic<int> statusCode { 0 };

    std::mutex streamLock;
    juce::WebInputStream* openStream = nullptr; // guarded by streamLock; owned by the sending thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApiRequest)
};
