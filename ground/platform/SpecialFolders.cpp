/*
 * Resolves the store's root folders: JUCE's special locations on macOS, and elsewhere the user's
 * XDG variables, with fixed folders under the home folder as fallbacks.
 */
#include "ground/platform/SpecialFolders.h"

namespace SpecialFolders
{
#if JUCE_MAC
juce::File userApplicationData()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File sharedDocuments()
{
    return juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory);
}

juce::File globalApplications()
{
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory);
}
#else
static juce::File xdgFolder (const char* variable, const char* fallback)
{
    // An unset, empty or relative value fails the absolute-path test, so XDG_CONFIG_HOME set to
    // "conf" gives ~/.config.
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});

    if (juce::File::isAbsolutePath (value))
        return juce::File (value);

    return juce::File (fallback);
}

juce::File userApplicationData()
{
    return xdgFolder ("XDG_CONFIG_HOME", "~/.config");
}

juce::File sharedDocuments()
{
    return xdgFolder ("XDG_DATA_HOME", "~/.local/share");
}

juce::File globalApplications()
{
    return juce::File ("~/Applications");
}
#endif

juce::File userRuntime()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    // Unlike xdgFolder, this one also requires the folder to exist; otherwise locks and sockets go
    // into the application data folder.
    if (juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        return juce::File (runtime);

    return userApplicationData();
}
} // namespace SpecialFolders
