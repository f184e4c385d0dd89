/*
 * Holds the request parameter and reply element names that ApiManager sends in requests and looks
 * for in replies.
 */
#pragma once

#include <juce_core/juce_core.h>

/** The names of the vendor backend's request parameters and reply elements. */
namespace ApiIdentifiers
{
    // ApiManager treats a reply as the backend's envelope only when its root tag matches this,
    // ignoring case.
    inline const juce::String responseType { "ravazudarururoru" }; ///< Root element of every XML reply.
    // Its text is read as an integer; any nonzero value marks the reply valid.
    inline const juce::String status { "status" };
    // In replies with HTTP status 400 and up, the first item element stands in when no error
    // element exists.
    inline const juce::String error { "error" };
    inline const juce::String item { "item" };

    // The connection probe sends this parameter with the value "connection".
    inline const juce::String method { "method" };
    inline const juce::String username { "username" };
    inline const juce::String password { "password" };

    inline const juce::String email { "email" };
    inline const juce::String firstName { "firstname" };
    inline const juce::String lastName { "lastname" };
    // Its text is added to the secrets that are masked in the request log.
    inline const juce::String token { "token" };
    inline const juce::String profileImageURL { "profileImage" };

    inline const juce::String products { "products" };

    inline const juce::String productId { "product" };
    inline const juce::String osName { "os" };
    inline const juce::String archName { "arch" };
    inline const juce::String file { "file" };
    inline const juce::String fileName { "filename" };
    inline const juce::String fileExecutableName { "executable" };

    inline const juce::String version { "version" };
    inline const juce::String build { "build" };
}
