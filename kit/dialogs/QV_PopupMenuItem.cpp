/*
 * Draws one menu row as an icon square and a label in a colour resolved against the theme, and
 * reports Return on the focused row to its listeners. The row lets clicks fall through to its
 * parent list item. It therefore subscribes to that parent's mouse events to track hover and press
 * for its overlay. parentHierarchyChanged keeps that subscription on the current parent, and the
 * destructor drops it. applyItemColour resolves the colour through getItemColour, at construction
 * and on every theme change.
 */
#include "kit/dialogs/QV_PopupMenuItem.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

namespace
{
constexpr float iconScale = 0.4f;
constexpr juce::uint8 pressedOverlayAlpha = 0x4c;
constexpr juce::uint8 hoverOverlayAlpha = 0x1a;

/** Perceived brightness from 0 to 1. */
float brightnessOf (juce::Colour colour)
{
    const auto r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue();
    // Weighted root of the squared channels; paint compares the result with 0.5.
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}
} // namespace

QV_PopupMenuItem::QV_PopupMenuItem (QV_GraphicThemes& themes, juce::String text, QV_SharedIcon iconToShow,
                                    juce::Colour colour)
    : QV_Component ("Menu Item", themes),
      icon (std::move (iconToShow), iconScale, colour, themes),
      label (text,
             QV_Label::standardText (juce::Colours::black, juce::Justification::centredLeft, QV_Fonts::regular),
             "Item Label"),
      itemColour (colour)
{
    // The row itself is the accessible button, carrying the item's text. The label and icon are
    // hidden, so a reader announces one element per row.
    QV_AccessibilityHelpers::makeComponentAccessible (*this, true, text);
    QV_AccessibilityHelpers::makeComponentAccessible (label, false, {});
    QV_AccessibilityHelpers::makeComponentAccessible (icon, false, {});

    // The label was built black; this gives the label and the icon the resolved row colour.
    applyItemColour();
    // Clicks fall through to the list item that holds the row, and that item reports them to the
    // menu.
    setInterceptsMouseClicks (false, false);
    updateVisualState();
}

QV_PopupMenuItem::~QV_PopupMenuItem()
{
    // SafePointer gives null once the parent is gone, so only a live parent is detached from.
    if (auto* parent = watchedParent.getComponent())
        parent->removeMouseListener (this);
}

juce::Colour QV_PopupMenuItem::getItemColour() const
{
    // Exact ARGB comparison: only fully opaque black stands for the theme colour, and black at any
    // lower alpha is kept as given.
    if (itemColour.getARGB() == juce::Colours::black.getARGB())
        return graphicThemes.getColourById (QV_ColourIds::labelMainColour);

    return itemColour;
}

void QV_PopupMenuItem::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void QV_PopupMenuItem::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

//==============================================================================
void QV_PopupMenuItem::paint (juce::Graphics& g)
{
    const auto background = graphicThemes.getColourById (QV_ColourIds::windowBackgroundColour);
    // A bright background gets a darkening overlay and a dark one a lightening overlay.
    const auto base = brightnessOf (background) >= 0.5f ? juce::Colours::black : juce::Colours::white;

    // Pressed takes precedence over hover; with neither set, nothing is drawn and the menu
    // background shows.
    if (pressedOnItem)
        g.fillAll (base.withAlpha (pressedOverlayAlpha));
    else if (mouseOverItem)
        g.fillAll (base.withAlpha (hoverOverlayAlpha));
}

bool QV_PopupMenuItem::keyPressed (const juce::KeyPress& key)
{
    // Other keys, and Return while another component has focus, are left to other handlers.
    if (key.getKeyCode() != juce::KeyPress::returnKey || getCurrentlyFocusedComponent() != this)
        return false;

    // A listener may run an action that deletes the whole menu, this row included.
    const BailOutChecker checker (this);

    // Walks from the last listener down and clamps the index to the current size after each call,
    // so listeners removed during a callback are not read past the end. With three listeners, if
    // the first call removes two, the next call goes to index 0.
    for (int i = listeners.size(); --i >= 0; i = juce::jmin (i, listeners.size()))
    {
        listeners.getUnchecked (i)->requestCallback (this);

        if (checker.shouldBailOut())
            break;
    }

    // Return counts as used even when no listener is registered.
    return true;
}

void QV_PopupMenuItem::resized()
{
    auto area = getLocalBounds();

    // The icon square sits on the left only while the icon is still a child of the row. A 200 by
    // 25 row gets a 25 by 25 icon and a 175 by 25 label; without the icon, the label takes all
    // 200.
    if (icon.getParentComponent() == this)
        icon.setBounds (area.removeFromLeft (juce::jmin (getWidth(), getHeight())));

    label.setBounds (area);
}

std::unique_ptr<juce::AccessibilityHandler> QV_PopupMenuItem::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button);
}

void QV_PopupMenuItem::updateVisualState()
{
    addAndMakeVisible (label);
    addAndMakeVisible (icon);
    resized();
    repaint();
}

void QV_PopupMenuItem::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*)
{
    // Rows in opaque black pick up the new theme's label colour here; other rows re-apply their
    // own colour.
    applyItemColour();
    resized();
    repaint();
}

//==============================================================================
void QV_PopupMenuItem::parentHierarchyChanged()
{
    auto* parent = getParentComponent();

    // Called on hierarchy changes above the row too, so an unchanged parent keeps its
    // subscription.
    if (parent == watchedParent.getComponent())
        return;

    if (auto* previous = watchedParent.getComponent())
        previous->removeMouseListener (this);

    watchedParent = parent;
    // Clears hover and press so that an overlay from the old parent does not carry over.
    setMouseState (false, false);

    // false: only the parent's own mouse events, not those of its other children.
    if (parent != nullptr)
        parent->addMouseListener (this, false);
}

void QV_PopupMenuItem::mouseEnter (const juce::MouseEvent&)
{
    setMouseState (true, pressedOnItem);
}

void QV_PopupMenuItem::mouseExit (const juce::MouseEvent&)
{
    // Leaving keeps the press flag, so only the release clears it.
    setMouseState (false, pressedOnItem);
}

void QV_PopupMenuItem::mouseDown (const juce::MouseEvent&)
{
    setMouseState (mouseOverItem, true);
}

void QV_PopupMenuItem::mouseUp (const juce::MouseEvent&)
{
    setMouseState (mouseOverItem, false);
}

void QV_PopupMenuItem::setMouseState (bool isOver, bool isPressed)
{
    mouseOverItem = isOver;
    pressedOnItem = isPressed;
    // Every change repaints, so the overlay follows at once.
    repaint();
}

void QV_PopupMenuItem::applyItemColour()
{
    const auto colour = getItemColour();
    label.setColour (juce::Label::textColourId, colour);
    icon.setIconColour (colour);
}
