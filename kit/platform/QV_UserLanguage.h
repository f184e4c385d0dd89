#pragma once

#include <juce_core/juce_core.h>

/** The ISO 639 code of the user's language, which names the translation file.

    On macOS it is the language code of the current locale. On Linux JUCE only gives a
    language name ("English"), so the code is taken from the locale environment instead.
    Either way the result is used as a file name, so anything but two or three lower-case
    letters counts as no language.
*/
namespace QV_UserLanguage
{
    /** The user's language code ("en", "it"), or an empty string when there is none. */
    juce::String getLanguageCode();

    /** The rule applied to the locale environment on Linux: the first non-empty of LC_ALL,
        LC_MESSAGES and LANG, up to its first "_", "." or "@"; "C", "POSIX" and anything that
        is not two or three lower-case letters give an empty string. */
    juce::String languageCodeFromLocale (const juce::String& lcAll,
                                         const juce::String& lcMessages,
                                         const juce::String& lang);

    /** Whether the text is two or three lower-case letters a to z. */
    bool isLanguageCode (const juce::String& text);
}
