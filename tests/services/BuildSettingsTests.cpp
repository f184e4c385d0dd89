/*
 * Checks two BuildSettings helpers on plain values, with no backend running. withLoopbackPort is
 * expected to move the port of loopback addresses only when the API address is itself on loopback.
 * customerPortalPage is expected to join a page path onto the portal address.
 */
#include "services/BuildSettings.h"

#include <gtest/gtest.h>

TEST (BuildSettings, ALoopbackPortMovesOnlyTheAddressesOfTheDevelopmentBackend)
{
    BuildSettings dev;
    dev.apiBaseUrl = "http://127.0.0.1:47821/api/";
    dev.avatarServiceUrl = "http://127.0.0.1:47821/";
    dev.customerPortalUrl = "https://portal.example.com";
    dev.apiKey = "key";

    // Port 47821 becomes 50123 in both loopback addresses, and the path after it (/api/ or /) is
    // kept; the portal address and key are not loopback and must come through untouched.
    const auto moved = BuildSettings::withLoopbackPort (dev, 50123);
    EXPECT_EQ (moved.apiBaseUrl, "http://127.0.0.1:50123/api/");
    EXPECT_EQ (moved.avatarServiceUrl, "http://127.0.0.1:50123/");
    EXPECT_EQ (moved.customerPortalUrl, "https://portal.example.com");
    EXPECT_EQ (moved.apiKey, "key");

    // Zero, negative and above-65535 ports are outside the TCP port range, so the settings must
    // come back with the API address unchanged; the streamed value names the port that failed.
    for (int badPort : { 0, -1, 65536 })
        EXPECT_EQ (BuildSettings::withLoopbackPort (dev, badPort).apiBaseUrl, dev.apiBaseUrl) << badPort;

    // A build that talks to a real backend ignores the port.
    BuildSettings release = dev;
    release.apiBaseUrl = "https://api.example.com/api/";
    // The avatar address stays on loopback here and still must keep 47821, so only the API address
    // decides whether anything moves, not each address on its own.
    release.avatarServiceUrl = "http://127.0.0.1:47821/";
    const auto unchanged = BuildSettings::withLoopbackPort (release, 50123);
    EXPECT_EQ (unchanged.apiBaseUrl, release.apiBaseUrl);
    EXPECT_EQ (unchanged.avatarServiceUrl, release.avatarServiceUrl);
}

TEST (BuildSettings, PortalPagesFollowThePortalAddressWithOrWithoutATrailingSlash)
{
    using Page = BuildSettings::PortalPage;

    struct Case
    {
        const char* portal;
        Page page;
        const char* expected;
    };

    const Case cases[] = {
        { "https://portal.example.com", Page::passwordRecovery, "https://portal.example.com/recover" },
        { "https://portal.example.com/", Page::passwordRecovery, "https://portal.example.com/recover" },
        { "https://portal.example.com", Page::registration, "https://portal.example.com/register" },
        { "https://portal.example.com/", Page::registration, "https://portal.example.com/register" },
        { "https://portal.example.com", Page::accountSettings, "https://portal.example.com/settings" },
        { "https://portal.example.com/", Page::accountSettings, "https://portal.example.com/settings" },
        { "https://example.com/portal/", Page::accountSettings, "https://example.com/portal/settings" },
        { "https://portal.example.com", Page::home, "https://portal.example.com" },
        { "https://portal.example.com/", Page::home, "https://portal.example.com/" },
    };

    for (const auto& c : cases)
    {
        BuildSettings settings;
        settings.customerPortalUrl = c.portal;
        // toString (false) leaves out query parameters, so only the address and path are compared;
        // the portal and numeric page value identify the failing row.
        EXPECT_EQ (settings.customerPortalPage (c.page).toString (false), c.expected)
            << c.portal << " page " << static_cast<int> (c.page);
    }
}
