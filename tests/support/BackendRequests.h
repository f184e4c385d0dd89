#pragma once

// Plain requests to the development backend for tests, made with juce::URL the way the
// backend client makes them (form-encoded POST, GET with extra headers).

#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>

namespace BackendRequests
{
struct Reply
{
    int status = 0; ///< 0 when no connection was made.
    juce::String body;

    std::unique_ptr<juce::XmlElement> xml() const { return juce::parseXML (body); }
};

/** "Authorization: <token>\r\nApi-Key: <key>", leaving out an empty value. */
inline juce::String headers (const juce::String& apiKey, const juce::String& token = {})
{
    juce::StringArray lines;

    if (token.isNotEmpty())
        lines.add ("Authorization: " + token);

    if (apiKey.isNotEmpty())
        lines.add ("Api-Key: " + apiKey);

    return lines.joinIntoString ("\r\n");
}

inline Reply send (const juce::URL& url, juce::URL::ParameterHandling handling, const juce::String& extraHeaders)
{
    Reply reply;
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (handling)
                                             .withExtraHeaders (extraHeaders)
                                             .withConnectionTimeoutMs (4000)
                                             .withStatusCode (&reply.status));

    if (stream != nullptr)
        reply.body = stream->readEntireStreamAsString();

    return reply;
}

inline Reply get (const juce::String& apiBaseUrl, const juce::String& endpoint, const juce::String& extraHeaders)
{
    return send (juce::URL (apiBaseUrl + endpoint), juce::URL::ParameterHandling::inAddress, extraHeaders);
}

inline Reply post (const juce::String& apiBaseUrl,
                   const juce::String& endpoint,
                   const juce::StringPairArray& parameters,
                   const juce::String& extraHeaders)
{
    juce::URL url (apiBaseUrl + endpoint);

    for (const auto& name : parameters.getAllKeys())
        url = url.withParameter (name, parameters[name]);

    return send (url, juce::URL::ParameterHandling::inPostData, extraHeaders);
}
/** Waits until a started backend answers its probe. DevBackend::stop() cannot end a server
    whose loop has not started yet, so a test that may stop it at once calls this first. */
inline bool waitUntilServing (const juce::String& apiBaseUrl)
{
    juce::StringPairArray parameters;
    parameters.set ("method", "connection");

    return TestSupport::waitUntil ([&] { return post (apiBaseUrl, "activation/company/1", parameters, {}).status == 200; });
}
} // namespace BackendRequests
