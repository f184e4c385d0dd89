#pragma once

#include <juce_core/juce_core.h>

/** The settings fixed when the application is built: where the vendor backend lives, the
    application's API key and the other outside addresses. The defaults point at the
    development backend on loopback; a release build sets the real values through CMake.

    The values can be replaced at run time only so that tests can point the services at a
    development backend listening on a port chosen by the system.
*/
struct BuildSettings
{
    juce::String apiBaseUrl;        ///< Ends in "/api/".
    juce::String apiKey;            ///< Never logged or shown.
    juce::String probeAnswer;       ///< The backend's plain-text answer to the connection probe.
    juce::String avatarServiceUrl;  ///< Base address; "avatar/<hash>?s=200&d=mp" follows.
    juce::String customerPortalUrl; ///< Base address; "/recover", "/register", "/settings" follow.
    juce::StringArray excludedProductCodes;

    /** The pages of the customer portal the application opens. */
    enum class PortalPage
    {
        home,             ///< The portal's address itself, as set.
        passwordRecovery, ///< "/recover"
        registration,     ///< "/register"
        accountSettings   ///< "/settings"
    };

    /** The address of that portal page: the portal's address, without a trailing "/", followed
        by the page's path; the home page is the portal's address exactly as set. */
    juce::URL customerPortalPage (PortalPage page) const;

    /** The values compiled into this build. */
    static BuildSettings defaults();

    /** The values in force; safe to call from any thread. */
    static BuildSettings current();

    /** Development builds only, whose backend address is on 127.0.0.1: the values with every
        address that points at that backend moved to another loopback port, so several copies
        of the development backend can run side by side. Any other build, or a port outside
        1..65535, gets the values unchanged. */
    static BuildSettings withLoopbackPort (const BuildSettings& settings, int port);

    /** Replaces the values in force (tests only). */
    static void setCurrent (const BuildSettings& newSettings);
};
