/*
 * Keeps one process-wide set of build settings behind a mutex, filled from the compiled-in values
 * on first use. current() returns a copy and setCurrent() replaces the whole set, so a reader on
 * another thread never sees a half-written one. It also builds customer-portal page addresses and,
 * for a loopback backend, moves every address at that backend's origin to another port.
 */
#include "services/BuildSettings.h"

#include "VexoBuildConfig.h"

#include <mutex>

namespace
{
std::mutex& settingsLock()
{
    static std::mutex lock;
    return lock;
}

BuildSettings& settingsInForce()
{
    // Initialised on the first call, which current() and setCurrent() make only while holding
    // settingsLock().
    static BuildSettings settings = BuildSettings::defaults();
    return settings;
}
} // namespace

BuildSettings BuildSettings::defaults()
{
    BuildSettings settings;
    settings.apiBaseUrl = VEXO_API_BASE_URL;
    settings.apiKey = VEXO_API_KEY;
    settings.probeAnswer = VEXO_PROBE_ANSWER;
    settings.avatarServiceUrl = VEXO_AVATAR_SERVICE_URL;
    settings.customerPortalUrl = VEXO_CUSTOMER_PORTAL_URL;
    settings.excludedProductCodes = juce::StringArray::fromTokens (VEXO_EXCLUDED_PRODUCT_CODES, ",", {});
    settings.excludedProductCodes.removeEmptyStrings();
    return settings;
}

BuildSettings BuildSettings::current()
{
    std::lock_guard<std::mutex> guard (settingsLock());
    return settingsInForce();
}

void BuildSettings::setCurrent (const BuildSettings& newSettings)
{
    std::lock_guard<std::mutex> guard (settingsLock());
    settingsInForce() = newSettings;
}

juce::URL BuildSettings::customerPortalPage (PortalPage page) const
{
    // Trailing slashes are cut only for the subpages; home returns the address exactly as set.
    const auto base = customerPortalUrl.trimCharactersAtEnd ("/");

    switch (page)
    {
        case PortalPage::passwordRecovery:
            return juce::URL (base + "/recover");
        case PortalPage::registration:
            return juce::URL (base + "/register");
        case PortalPage::accountSettings:
            return juce::URL (base + "/settings");
        case PortalPage::home:
            break;
    }

    return juce::URL (customerPortalUrl);
}

BuildSettings BuildSettings::withLoopbackPort (const BuildSettings& settings, int port)
{
    const juce::URL api (settings.apiBaseUrl);

    if (api.getDomain() != "127.0.0.1" || port < 1 || port > 65535)
        return settings;

    // "http://127.0.0.1:<port>": the address up to its path.
    const auto oldOrigin =
        settings.apiBaseUrl.upToFirstOccurrenceOf ("/", false, false) + "//" +
        settings.apiBaseUrl.fromFirstOccurrenceOf ("//", false, false).upToFirstOccurrenceOf ("/", false, false);
    const auto newOrigin = api.getScheme() + "://127.0.0.1:" + juce::String (port);

    auto moved = settings;

    for (auto* address : { &moved.apiBaseUrl, &moved.avatarServiceUrl, &moved.customerPortalUrl })
        if (address->startsWith (oldOrigin + "/") || *address == oldOrigin)
            *address = newOrigin + address->substring (oldOrigin.length());

    return moved;
}
