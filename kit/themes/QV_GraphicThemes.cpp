#include "kit/themes/QV_GraphicThemes.h"
#include "kit/platform/QV_UserLanguage.h"

#include <iostream>
#include <mutex>

namespace
{
std::mutex storeFoldersLock;
QV_GraphicThemes::StoreFolders storeFolders;

QV_GraphicThemes::StoreFolders givenStoreFolders()
{
    const std::scoped_lock lock (storeFoldersLock);
    return storeFolders;
}
} // namespace

void QV_GraphicThemes::setStoreFolders (StoreFolders folders)
{
    const std::scoped_lock lock (storeFoldersLock);
    storeFolders = std::move (folders);
}

QV_GraphicThemes::QV_GraphicThemes()
{
    const auto folders = givenStoreFolders();
    jassert (folders.imagesCache != juce::File() && folders.languages != juce::File()); // not handed over at start-up

    imagesCacher.setCacheDirectory (folders.imagesCache);

    if (! folders.languages.isDirectory())
        folders.languages.createDirectory();

    loadTranslations (folders.languages);
}

// Members go in the reverse order of their declaration: the listener list, the
// translations, the image cache (which stops its downloads), then the themes.
QV_GraphicThemes::~QV_GraphicThemes() = default;

juce::String QV_GraphicThemes::translated (const juce::String& text) const
{
    return translations != nullptr ? translations->translate (text) : text;
}

//==============================================================================
void QV_GraphicThemes::loadTranslations (const juce::File& languagesFolder)
{
    // The code is two or three lower-case letters or empty, so the file stays in the folder.
    const auto languageCode = QV_UserLanguage::getLanguageCode();
    const auto languageFile =
        languageCode.isEmpty() ? juce::File() : languagesFolder.getChildFile (languageCode).withFileExtension ("txt");

    if (! languageFile.existsAsFile())
    {
        std::cerr << "The selected language file doesn't exist" << std::endl;
        return;
    }

    std::cerr << "Load language file: " << languageFile.getFullPathName() << std::endl;
    translations = std::make_unique<juce::LocalisedStrings> (languageFile, true);
}

//==============================================================================
juce::Colour QV_GraphicThemes::getColourById (const juce::String& colourId) const
{
    if (currentColourTheme == nullptr)
        return {};

    return currentColourTheme->getColourById (colourId);
}

void QV_GraphicThemes::setCurrentColourTheme (const juce::String& themeName)
{
    QV_ColourTheme* found = nullptr;

    for (auto* theme : colourThemes)
    {
        if (theme->name.equalsIgnoreCase (themeName))
        {
            found = theme;
            break;
        }
    }

    if (found == nullptr)
    {
        currentColourTheme = nullptr;
        return;
    }

    if (found == currentColourTheme)
        return;

    currentColourTheme = found;

    // ListenerList walks from the most recently added listener backwards and keeps its place
    // when listeners are removed during the walk, so nobody is called twice or after removal.
    listeners.call ([this, found] (Listener& listener) { listener.colourThemeChanged (this, found); });
}

void QV_GraphicThemes::addListener (Listener* listener)
{
    listeners.add (listener);
}

void QV_GraphicThemes::removeListener (Listener* listener)
{
    listeners.remove (listener);
}
