#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A window on the test display whose children draw with the look-and-feel given, so that the
    framework paints them when it asks, as in the application. It lets go of the look-and-feel
    and leaves the desktop when it goes; the look-and-feel must outlive it. */
class ThemedDesktopWindow final : public juce::Component
{
public:
    ThemedDesktopWindow (juce::LookAndFeel& lookAndFeel, int width, int height) : juce::Component ("Window")
    {
        setLookAndFeel (&lookAndFeel);
        setSize (width, height);
    }

    ~ThemedDesktopWindow() override
    {
        removeFromDesktop();
        setLookAndFeel (nullptr);
    }

    /** Puts the window, with the children it has by then, on the desktop. */
    void show()
    {
        addToDesktop (0);
        setVisible (true);
    }
};
