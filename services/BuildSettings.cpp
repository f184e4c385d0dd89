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
