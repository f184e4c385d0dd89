#pragma once

#include "kit/lists/QV_ListPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <ostream>
#include <vector>

namespace juce
{
inline void PrintTo (const Rectangle<int>& r, std::ostream* os)
{
    *os << r.toString();
}

inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "[" << strings.joinIntoString (", ") << "]";
}

inline void PrintTo (const Colour& c, std::ostream* os)
{
    *os << c.toDisplayString (true);
}
} // namespace juce

namespace ListPanelTestSupport
{
/** A top-level window on the (virtual) desktop that can also serve lists as drag container. */
struct DesktopWindow final : public juce::Component,
                             public QV_ListPanel::DragAndDropListContainer
{
    DesktopWindow (int width, int height)
    {
        setBounds (50, 50, width, height);
        addToDesktop (0);
        setVisible (true);
    }

    ~DesktopWindow() override { removeFromDesktop(); }
};

/** Drives the real mouse machinery of a window through its peer, with a clock of its own so
    that double clicks are recognised or not on purpose. A press may take the keyboard focus,
    so the driver holds the display's focus while it lives. */
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& windowToUse) : window (windowToUse) {}

    void press (juce::Point<float> position) { send (position, juce::ModifierKeys::leftButtonModifier); }
    void moveTo (juce::Point<float> position) { send (position, currentButtons); }
    void release (juce::Point<float> position) { send (position, 0); }

    void click (juce::Point<float> position)
    {
        press (position);
        release (position);
    }

    /** Lets enough time pass that the next press is not a double click. */
    void waitPastDoubleClick() { time += juce::MouseEvent::getDoubleClickTimeout() + 100; }

    /** A point of a component, in the window's coordinates. */
    juce::Point<float> pointOf (const juce::Component& component, juce::Point<int> local) const
    {
        return window.getLocalPoint (&component, local).toFloat();
    }

    juce::Point<float> centreOf (const juce::Component& component) const
    {
        return pointOf (component, component.getLocalBounds().getCentre());
    }

private:
    void send (juce::Point<float> position, int buttons)
    {
        currentButtons = buttons;
        time += 20;

        if (auto* peer = window.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                    juce::ModifierKeys (buttons), juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& window;
    int currentButtons = 0;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** A content that draws nothing and lets the item take its clicks unless told otherwise. */
struct Card final : public juce::Component,
                    public QV_ListPanel::Selectable
{
    explicit Card (juce::String name, bool takesClicks = false) : juce::Component (name)
    {
        setInterceptsMouseClicks (takesClicks, takesClicks);
    }

    ~Card() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    void setSelected (bool isSelected) override { selectionCalls.add (isSelected); }

    void parentHierarchyChanged() override
    {
        if (hierarchyChanges != nullptr)
            ++*hierarchyChanges;
    }

    juce::Array<bool> selectionCalls;
    bool* destroyed = nullptr;
    int* hierarchyChanges = nullptr; // counts what reaches it of its ancestors' changes
};

/** Records the list's reports as lines of text, in the order they arrive. */
struct RecordingListener final : public QV_ListPanel::Listener
{
    RecordingListener (juce::String nameToUse, juce::StringArray& logToUse) : name (nameToUse), log (logToUse) {}

    void selectedItemChanged (QV_ListPanel& list) override
    {
        auto* selected = list.selectedItem.get();
        log.add (name + " selected " + (selected != nullptr ? selected->content->getName() : "none"));
    }

    void itemDoubleClicked (QV_ListPanel&, QV_ListPanel::Item& item) override
    {
        log.add (name + " double " + item.content->getName());
    }

    void itemClicked (QV_ListPanel& list, QV_ListPanel::Item& item) override
    {
        log.add (name + " clicked " + item.content->getName());

        if (onClicked)
            onClicked (list, item);
    }

    void listPanelWantsToSelectItemFromKeyPress (QV_ListPanel&, QV_ListPanel::Item& item) override
    {
        log.add (name + " wants " + item.content->getName());
    }

    juce::String name;
    juce::StringArray& log;
    std::function<void (QV_ListPanel&, QV_ListPanel::Item&)> onClicked;
};

/** Appends owned, selectable cards named "0", "1", ... (or the given names). */
inline void addCards (QV_ListPanel& list, int count)
{
    for (int i = 0; i < count; ++i)
        list.insertItem (new Card (juce::String (list.items.size())), true, -1, true, i == count - 1);
}

inline void addCards (QV_ListPanel& list, const juce::StringArray& names)
{
    for (const auto& name : names)
        list.insertItem (new Card (name), true, -1, true, name == names[names.size() - 1]);
}

inline juce::Array<juce::Rectangle<int>> boundsOfItems (const QV_ListPanel& list)
{
    juce::Array<juce::Rectangle<int>> result;

    for (auto* item : list.getItemsToDisplay())
        result.add (item->getBounds());

    return result;
}

inline juce::StringArray namesOf (const juce::Array<QV_ListPanel::Item*>& items)
{
    juce::StringArray names;

    for (auto* item : items)
        names.add (item->content->getName());

    return names;
}
} // namespace ListPanelTestSupport

namespace ListPanelTestSupport
{
/** A content that fills itself with one colour. */
struct Swatch final : public juce::Component
{
    Swatch (juce::String name, juce::Colour colourToUse) : juce::Component (name), colour (colourToUse)
    {
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override { g.fillAll (colour); }

    juce::Colour colour;
};

/** Equal colours but for the rounding of premultiplied alpha. */
inline ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected)
{
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 3; };

    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " instead of "
                                         << expected.toDisplayString (true);
}

inline juce::Colour pixelAt (juce::Component& component, int x, int y)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
}
} // namespace ListPanelTestSupport
