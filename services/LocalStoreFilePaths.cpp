/*
 * Defines each path of the local store once, during static initialisation, by joining fixed names
 * onto two roots from SpecialFolders: the user's application data and the shared documents folder.
 * Settings, the images cache and temporary downloads sit under the user root; config, common
 * settings, languages and version sit under the shared one.
 */
#include "services/LocalStoreFilePaths.h"
#include "ground/platform/SpecialFolders.h"

namespace LocalStoreFilePaths
{
const juce::String manufacturer { "Quarvel" };
const juce::String application { "Dozezudo Vovizi" };

// Constants in one file are initialised top to bottom, so each folder must stay above the paths
// built from it.
const juce::File userQVDataDirectory { SpecialFolders::userApplicationData().getChildFile (manufacturer) };
const juce::File userVEXODataDirectory { userQVDataDirectory.getChildFile (application) };
// withFileExtension gives "Settings.xml" inside that folder.
const juce::File settingsPath { userVEXODataDirectory.getChildFile ("Settings").withFileExtension ("xml") };

const juce::File sharedQVDataDirectory { SpecialFolders::sharedDocuments().getChildFile (manufacturer) };
const juce::File sharedVEXODataDirectory { sharedQVDataDirectory.getChildFile (application) };
const juce::File qvConfigPath { sharedVEXODataDirectory.getChildFile ("QV_Config").withFileExtension ("xml") };
const juce::File commonSettingsPath { sharedVEXODataDirectory.getChildFile ("QV_CommonSettings").withFileExtension ("xml") };

const juce::String imagesCacheName { "imagesCache" };
const juce::File imagesCachePath { userVEXODataDirectory.getChildFile (imagesCacheName) };
const juce::String languagesName { "Languages" };
const juce::File languagesPath { sharedVEXODataDirectory.getChildFile (languagesName) };
const juce::String tempDownloadsDirectoryName { "temp" };
const juce::File tempDownloadsDirectoryPath { userVEXODataDirectory.getChildFile (tempDownloadsDirectoryName) };
const juce::String versionDirectoryName { "Version" };
const juce::File versionDirectoryPath { sharedVEXODataDirectory.getChildFile (versionDirectoryName) };
} // namespace LocalStoreFilePaths
