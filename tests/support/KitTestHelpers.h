#pragma once

#include "kit/themes/QV_ColourIds.h"
#include "kit/themes/QV_GraphicThemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace KitTestHelpers
{
/** Renders the component and its children into a fresh, fully transparent image. */
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** Adds a theme of that name whose colours are given, to a registry without a look-and-feel. */
inline QV_ColourTheme& addTheme (QV_GraphicThemes& themes,
                                 const juce::String& name,
                                 std::initializer_list<std::pair<juce::String, juce::Colour>> colours)
{
    auto* theme = themes.colourThemes.add (new QV_ColourTheme (name));

    for (const auto& [id, colour] : colours)
        theme->addColour (id, colour);

    return *theme;
}

/** A theme listener that writes its name into a shared log at every call and then runs an
    optional action (to remove listeners during the notification). */
struct RecordingListener final : public QV_GraphicThemes::Listener
{
    RecordingListener (juce::String listenerName, juce::StringArray& sharedLog)
        : name (std::move (listenerName)), log (sharedLog)
    {
    }

    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override
    {
        lastRegistry = themes;
        lastTheme = newTheme;
        log.add (name);

        if (onChange)
            onChange();
    }

    void zoomChanged (QV_GraphicThemes*, float, float) override {}

    juce::String name;
    juce::StringArray& log;
    std::function<void()> onChange;
    QV_GraphicThemes* lastRegistry = nullptr;
    QV_ColourTheme* lastTheme = nullptr;
};
} // namespace KitTestHelpers
