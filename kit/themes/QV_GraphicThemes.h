#pragma once

#include "ground/QV_IndexedListenerArray.h"
#include "kit/images/QV_ImagesCacher.h"
#include "kit/themes/QV_ColourTheme.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The theme registry, the one context object that every themed view is bound to.

    It holds the named colour themes and the current one, the listeners that follow theme
    changes, the on-disk image cache, the translations of the user's language, a zoom factor
    and the focus-outline flag. One registry exists per application; it must outlive every component and
    look-and-feel bound to it, since they remove themselves from its listeners when they go.

    Message thread only.
*/
class QV_GraphicThemes final
{
public:
    //==============================================================================
    /** Follows the changes of the current colour theme. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called when another registered theme became current; the theme is never null. */
        virtual void colourThemeChanged (QV_GraphicThemes* graphicThemes, QV_ColourTheme* newTheme) = 0;

        /** Part of the interface; the system never changes the zoom. */
        virtual void zoomChanged (QV_GraphicThemes* graphicThemes, float newZoom, float previousZoom) = 0;
    };

    //==============================================================================
    /** The folders of the local store that a registry works in. The kit knows no folder of
        its own: the application hands them over at start-up, before it builds a registry. */
    struct StoreFolders
    {
        juce::File imagesCache; ///< the on-disk image cache
        juce::File languages;   ///< the translation files, one per language code
    };

    /** Sets the folders of every registry built from now on; callable from any thread. */
    static void setStoreFolders (StoreFolders folders);

    //==============================================================================
    /** Prepares the image cache folder, creates the shared "Languages" folder when it is
        missing and loads the translation file of the user's language when there is one,
        writing one line about it to standard error. The folders are those last given to
        setStoreFolders. */
    QV_GraphicThemes();

    /** Destroys the listener list (telling nobody), the translations, the image cache with
        its download queue, then the themes. */
    ~QV_GraphicThemes();

    //==============================================================================
    /** The colour stored under the id in the current theme, the id compared ignoring case;
        transparent black when there is no current theme or it lacks the id. */
    juce::Colour getColourById (const juce::String& colourId) const;

    /** Selects the registered theme of that name (ignoring case) and tells every listener,
        the most recently added first. Selecting the current theme does nothing; a name that
        matches no registered theme leaves no current theme and tells nobody. */
    void setCurrentColourTheme (const juce::String& themeName);

    /** The text in the user's language: its translation when a translation file was loaded
        and has an entry for it, the text itself otherwise. */
    juce::String translated (const juce::String& text) const;

    /** Adds the listener unless it is already there. */
    void addListener (Listener* listener);

    /** Removes the listener, if it is there. */
    void removeListener (Listener* listener);

    //==============================================================================
    /** The current theme, one of colourThemes, or null when none is selected. */
    QV_ColourTheme* currentColourTheme = nullptr;

    /** The registered themes in the order of registration; the look-and-feel appends to it. */
    juce::OwnedArray<QV_ColourTheme> colourThemes;

    /** The on-disk image cache, with a download queue of its own. */
    QV_ImagesCacher imagesCacher;

    /** The translation table of the user's language, or null when no file was loaded. */
    std::unique_ptr<juce::LocalisedStrings> translations;

    float zoom = 1.0f;

    /** Whether the keyboard-focus outline is drawn. Writing it tells nobody. */
    bool focusOutline = false;

    /** Every themed view joins when it is built and leaves when it goes, thousands of them
        with a long products list: hence an array that finds a listener without a search. */
    juce::ListenerList<Listener, QV_IndexedListenerArray<Listener>> listeners;

private:
    void loadTranslations (const juce::File& languagesFolder);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_GraphicThemes)
};
