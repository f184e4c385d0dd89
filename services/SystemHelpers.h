#pragma once

#include <juce_core/juce_core.h>

/** What the application knows of the products' installer and uninstaller scripts. */
namespace SystemHelpers
{
/** "--mode unattended": the mode in which installer and uninstaller scripts run without
    asking anything. */
extern const juce::String silentMode;

/** silentMode as the arguments a script gets: "--mode", "unattended". */
juce::StringArray silentModeArguments();

/** "installbuilder.sh": the script inside an installer or uninstaller bundle. */
extern const juce::String installerScriptName;

/** The script of an application bundle: <bundle>/Contents/MacOS/installbuilder.sh. */
juce::File scriptInBundle (const juce::File& bundle);

/** The uninstaller of an installed product:
    <install folder>/uninstall.app/Contents/MacOS/installbuilder.sh, or an empty
    juce::File when the install folder is not an existing folder. */
juce::File uninstallerScript (const juce::File& installFolder);
} // namespace SystemHelpers
