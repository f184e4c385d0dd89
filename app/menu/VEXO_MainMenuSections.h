#pragma once

#include <juce_core/juce_core.h>

/** The sections of the main menu. Each title is both the key by which a section is asked for
    (compared ignoring case) and the title the menu's header shows over its first page.
    `root` is only ever a page title: asked for as a section, it opens the root page like any
    title that matches no section.
*/
namespace VEXO_MainMenuSections
{
inline const juce::String root { "Main Menu" };
inline const juce::String general { "General" };
inline const juce::String paths { "Plugins, Formats & Path" };
inline const juce::String accessibiliy { "Accessibility" };
inline const juce::String about { "About" };
} // namespace VEXO_MainMenuSections
