/*
 * Builds the command for running a product's installer or uninstaller script, which always lies at
 * a fixed place inside an application bundle and is given the silent-mode string split into
 * arguments.
 */
#include "services/SystemHelpers.h"

namespace SystemHelpers
{
const juce::String silentMode { "--mode unattended" };
const juce::String installerScriptName { "installbuilder.sh" };

juce::StringArray silentModeArguments()
{
    // Splits on single spaces with no quote characters, so "--mode unattended" gives two tokens.
    return juce::StringArray::fromTokens (silentMode, " ", {});
}

juce::File scriptInBundle (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents").getChildFile ("MacOS").getChildFile (installerScriptName);
}

juce::File uninstallerScript (const juce::File& installFolder)
{
    if (! installFolder.isDirectory())
        return {};

    return scriptInBundle (installFolder.getChildFile ("uninstall.app"));
}
} // namespace SystemHelpers
