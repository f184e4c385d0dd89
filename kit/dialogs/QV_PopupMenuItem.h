#pragma once

#include "kit/base/QV_Component.h"
#include "kit/images/QV_IconComponent.h"
#include "kit/text/QV_Label.h"

/** One row of a QV_PopupMenu: an icon square on the left and a label beside it, in the row's
    colour. Opaque black as the colour stands for the theme's labelMainColour, so such a row
    follows the theme while any other colour is kept across theme changes.

    The row takes no mouse clicks: presses reach the list item that holds it, which reports
    the click to the menu. It does draw the press and hover overlay of that list item. Return
    on the focused row asks its listeners to run its action.
*/
class QV_PopupMenuItem final : public QV_Component
{
public:
    /** Told when the focused row is chosen with the Return key. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The row may be deleted by what the listener does. */
        virtual void requestCallback (QV_PopupMenuItem* item) = 0;
    };

    //==============================================================================
    /** The icon may be null (an empty icon square). */
    QV_PopupMenuItem (QV_GraphicThemes& themes, juce::String text, QV_SharedIcon icon, juce::Colour colour);
    ~QV_PopupMenuItem() override;

    /** The row's colour, or the current theme's labelMainColour when that is opaque black. */
    juce::Colour getItemColour() const;

    /** Adds the listener unless it is already there. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** The overlay of a pressed row (alpha 4C) or of a row under the mouse (alpha 1A), black
        on a bright window background and white on a dark one. */
    void paint (juce::Graphics& g) override;

    /** Return on the focused row tells the listeners, most recently added first. */
    bool keyPressed (const juce::KeyPress& key) override;

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void updateVisualState() override;

    /** Gives the label and the icon the row's colour again, lays out and repaints. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    /** Follows the mouse over the list item that holds the row, to draw the overlay. */
    void parentHierarchyChanged() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    //==============================================================================
    QV_IconComponent icon;
    QV_Label label;
    juce::Colour itemColour;
    juce::Array<Listener*> listeners;

private:
    void applyItemColour();
    void setMouseState (bool isOver, bool isPressed);

    /** The list item holding the row, whose mouse events drive the overlay. */
    juce::Component::SafePointer<juce::Component> watchedParent;
    bool mouseOverItem = false;
    bool pressedOnItem = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_PopupMenuItem)
};
