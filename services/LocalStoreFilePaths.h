#pragma once

#include <juce_core/juce_core.h>

/** The folders and files of the local store, computed once during static initialisation
    from the roots of SpecialFolders. Do not read these from another static initialiser.
*/
namespace LocalStoreFilePaths
{
    extern const juce::String manufacturer;
    extern const juce::String application;

    extern const juce::File userQVDataDirectory;
    extern const juce::File userVEXODataDirectory;
    extern const juce::File settingsPath;

    extern const juce::File sharedQVDataDirectory;
    extern const juce::File sharedVEXODataDirectory;
    extern const juce::File qvConfigPath;
    extern const juce::File commonSettingsPath;

    extern const juce::String imagesCacheName;
    extern const juce::File imagesCachePath;
    extern const juce::String languagesName;
    extern const juce::File languagesPath;
    extern const juce::String tempDownloadsDirectoryName;
    extern const juce::File tempDownloadsDirectoryPath;
    extern const juce::String versionDirectoryName;
    extern const juce::File versionDirectoryPath;
}
