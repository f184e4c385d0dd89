#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KitViewsTestSupport
{
/** A window on the test display, for tests that need real mouse events or keyboard focus. */
struct DesktopWindow final : public juce::Component
{
    DesktopWindow (int width, int height)
    {
        setBounds (40, 40, width, height);
        addToDesktop (0);
        setVisible (true);
    }

    ~DesktopWindow() override { removeFromDesktop(); }
};

/** Sends mouse events through a window's peer, as the framework does for real ones, with a
    clock of its own so that double clicks are recognised only on purpose. */
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& windowToUse) : window (windowToUse) {}

    void press (juce::Point<float> position) { send (position, juce::ModifierKeys::leftButtonModifier); }
    void dragTo (juce::Point<float> position) { send (position, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<float> position) { send (position, 0); }

    void waitPastDoubleClick() { time += juce::MouseEvent::getDoubleClickTimeout() + 100; }

private:
    void send (juce::Point<float> position, int buttons)
    {
        time += 20;

        if (auto* peer = window.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    position,
                                    juce::ModifierKeys (buttons),
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation,
                                    time);
    }

    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** The smallest rectangle holding every pixel whose alpha is at least the threshold and that
    passes the filter. */
template <typename Filter>
juce::Rectangle<int> inkBounds (const juce::Image& image, Filter&& accept, juce::uint8 minAlpha = 128)
{
    juce::Rectangle<int> ink;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() >= minAlpha && accept (pixel))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}

inline juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    return inkBounds (image, [] (juce::Colour) { return true; });
}
} // namespace KitViewsTestSupport
