#pragma once

#include <juce_core/juce_core.h>

/** The keys of the three settings trees and the element names of their files. */
namespace VEXO_SettingsProperties
{
    // Installation paths: the tree's type, its children and their properties.
    inline const juce::Identifier root { "QuarvelSoftwareCenter" };
    inline const juce::Identifier resourcesPath { "Resources_path" };
    inline const juce::Identifier applicationPath { "Application_path" };
    inline const juce::Identifier vst2Path { "VST_path" };
    inline const juce::Identifier vst3Path { "VST3_path" };
    inline const juce::Identifier audioUnitPath { "AU_path" };
    inline const juce::Identifier aaxPath { "AAX_path" };
    inline const juce::Identifier value { "value" };
    inline const juce::Identifier install { "install" };

    // Application settings and common settings share the tree type.
    inline const juce::Identifier settings { "Settings" };
    inline const juce::Identifier darkMode { "darkMode" };
    inline const juce::Identifier outlineFocus { "outlineFocus" };
    inline const juce::Identifier showWelcomePage { "showWelcomePage" };
    inline const juce::Identifier excludeFreeProductsFromInstallAll { "excludeFreeProductsFromInstallAll" };
    inline const juce::Identifier openGLRender { "openGLRender" };
} // namespace VEXO_SettingsProperties
