#pragma once

#include "kit/themes/QV_ColourThemeIds.h"
#include "kit/themes/QV_GraphicThemes.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/ListPanelTestSupport.h"
#include "tests/support/ThemedContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace DialogTestSupport
{
/** The application's themes and look-and-feel ("Bright" current), and a window on the test
    display that uses them. The themed context is the base, so it outlives the window. */
struct ThemedDesktop : public ThemedContext
{
    ThemedDesktop (int width, int height) : window (width, height) { window.setLookAndFeel (&lookAndFeel); }
    ~ThemedDesktop() { window.setLookAndFeel (nullptr); }

    void selectTheme (const juce::String& name) { themes.setCurrentColourTheme (name); }

    ListPanelTestSupport::DesktopWindow window;
};

inline const juce::Colour brightBackground { 0xffffffff };
inline const juce::Colour brightLabel { 0xff18202d };
inline const juce::Colour darkBackground { 0xff232931 };
inline const juce::Colour darkLabel { 0xffeeeeee };
inline const juce::Colour errorColour { 0xffe85154 };

/** A plain component that counts the presses it receives and reports its destruction. */
struct Probe final : public juce::Component
{
    Probe (juce::String name, int width, int height) : juce::Component (name) { setSize (width, height); }
    ~Probe() override
    {
        if (onDestroyed)
            onDestroyed();
    }

    void mouseDown (const juce::MouseEvent&) override { ++presses; }

    std::function<void()> onDestroyed;
    int presses = 0;
};

/** The children of a component, by name, in z-order. */
inline juce::StringArray childNames (const juce::Component& parent)
{
    juce::StringArray names;

    for (auto* child : parent.getChildren())
        names.add (child->getName());

    return names;
}
} // namespace DialogTestSupport
