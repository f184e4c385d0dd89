#include "kit/platform/QV_UserLanguage.h"

namespace QV_UserLanguage
{
bool isLanguageCode (const juce::String& text)
{
    return text.length() >= 2 && text.length() <= 3
           && text.containsOnly ("abcdefghijklmnopqrstuvwxyz");
}

juce::String languageCodeFromLocale (const juce::String& lcAll,
                                     const juce::String& lcMessages,
                                     const juce::String& lang)
{
    const auto& locale = lcAll.isNotEmpty() ? lcAll : (lcMessages.isNotEmpty() ? lcMessages : lang);
    const auto separator = locale.indexOfAnyOf ("_.@");
    const auto language = separator < 0 ? locale : locale.substring (0, separator);

    // "C" and "POSIX" fail the test below as well: neither is lower-case letters.
    return isLanguageCode (language) ? language : juce::String();
}

#if JUCE_MAC
juce::String getLanguageCode()
{
    // On macOS JUCE answers with the locale's ISO 639 language code.
    const auto code = juce::SystemStats::getUserLanguage();
    return isLanguageCode (code) ? code : juce::String();
}
#else
juce::String getLanguageCode()
{
    const auto variable = [] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };
    return languageCodeFromLocale (variable ("LC_ALL"), variable ("LC_MESSAGES"), variable ("LANG"));
}
#endif
} // namespace QV_UserLanguage
