#pragma once

#include "services/ApiManager.h"

#include <atomic>
#include <mutex>

/** One request to the vendor backend, sent with the transport that every request shares.

    The URL is the API base URL of BuildSettings::current() followed by the endpoint; the
    parameters are form-encoded in the body of a POST and left out of a GET; the extra headers
    are sent in the order they were added; the connection time-out is 4000 ms and at most 5
    redirects are followed. send() writes the request's log line, sends the request and
    returns ApiManager::getServerResponse()'s judgement of the reply, which also reaches the
    ApiManager listeners.

    @code
    ApiRequest request (ApiRequest::Method::post, "installer/token", "Verify If User Account Exists");
    request.withParameter (ApiIdentifiers::username, userName)
           .withParameter (ApiIdentifiers::password, password)
           .withApiKey();
    const auto response = request.send (apiManager);
    @endcode

    Cancelling: cancel() may be called from any thread, before, during or after send(). A
    cancelled request makes a blocked connect or read return (within about a second, libcurl's
    polling interval), so its thread can be joined instead of killed. It is not a reply of the
    backend: it is logged as ">> Cancelled", no listener hears of it, and send() returns a
    response that is offline and not valid, with empty error and body. A cancel() that comes
    once the reply has been read may still count; the request is then either judged and
    reported as usual or cancelled, never both. The cancel is final: every later send() returns
    the cancelled response at once, without a log line.

    A reply whose connection breaks before the body's end (fewer bytes than announced, or an
    error of the transfer) is logged as ">> Reply cut short" and then judged as no reply:
    offline and not valid.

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
    static constexpr int maxRedirects = 5;

    /** @param endpoint the path after the API base URL, e.g. "installer/families"
        @param logLine  the line logged before sending, e.g. "Request Families List"
    */
    ApiRequest (Method method, const juce::String& endpoint, const juce::String& logLine);
    ~ApiRequest();

    //==============================================================================
    /** Adds a parameter; parameters are sent in the order they were added (POST only). */
    ApiRequest& withParameter (const juce::String& name, const juce::String& value);

    /** Adds an extra header line ("Name: value"). Line breaks inside it are removed, so no
        value can add a header of its own. */
    ApiRequest& withHeader (const juce::String& header);

    /** Adds "Api-Key: " with the application's key. */
    ApiRequest& withApiKey();

    /** Adds "Authorization: " with the access token, then "Api-Key: " with the application's
        key: the headers of every request after the sign-in. */
    ApiRequest& withAccessToken (const juce::String& accessToken);

    //==============================================================================
    /** Logs the request's line, sends it, and judges the reply (see the class description).
        Blocks until the reply has been read, the connection failed or the request was
        cancelled. */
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
    juce::StringArray headers; // never logged: it holds the API key and the access token

    std::atomic<bool> cancelled { false };
    std::atomic<int> statusCode { 0 };

    std::mutex streamLock;
    juce::WebInputStream* openStream = nullptr; // guarded by streamLock; owned by the sending thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApiRequest)
};
