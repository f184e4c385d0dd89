#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

/** Where the remembered sign-in is kept: the operating system's secret store (the Keychain
    on macOS, the Secret Service on Linux). It holds at most one pair; storing a new pair
    replaces the old one.

    There is no fallback: when no secret store answers, every call fails and nothing is kept.
    A failure's message names what went wrong and never holds the secret.

    The calls block (on Linux they are D-Bus calls), so make them away from the message
    thread where the design allows. Implementations may be called from any thread.
*/
class SecretStore
{
public:
    /** One remembered sign-in. */
    struct Credentials
    {
        juce::String userName;
        juce::String password;
    };

    virtual ~SecretStore() = default;

    /** Keeps this pair in place of the one held. */
    virtual juce::Result store (const Credentials& credentials) = 0;

    /** Reads the pair held into `found`, which is left empty when there is none. */
    virtual juce::Result load (std::optional<Credentials>& found) = 0;

    /** Forgets the pair held; succeeds when there is none. */
    virtual juce::Result remove() = 0;

    /** The store of the operating system this build runs on. */
    static std::unique_ptr<SecretStore> createForPlatform();

    /** Tests only: createForPlatform() returns what this function makes from now on (an
        empty function brings the operating system's store back). Lets a test run the whole
        application against a store it can see into, without a desktop session. */
    static void setPlatformStoreFactoryForTesting (std::function<std::unique_ptr<SecretStore>()> factory);

    /** Tests only, Linux: the Secret Service's library is opened by this name from now on, as
        long as it is not open yet (an empty name brings the usual one back). */
    static void setLibraryNameForTesting (const juce::String& name);
};
