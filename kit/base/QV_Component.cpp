/*
 * Gives each themed view its theme registration, background fill and focus bridging. The view is a
 * registry listener exactly for its own lifetime, and each theme or zoom change lays it out and
 * repaints it.
 */
#include "kit/base/QV_Component.h"
#include "kit/themes/QV_ColourIds.h"

QV_Component::QV_Component (const juce::String& componentName, QV_GraphicThemes& themes)
    : juce::Component (componentName),
      graphicThemes (themes)
{
    graphicThemes.addListener (this);
}

QV_Component::~QV_Component()
{
    graphicThemes.removeListener (this);
}

//==============================================================================
void QV_Component::paint (juce::Graphics& g)
{
    g.fillAll (graphicThemes.getColourById (QV_ColourIds::windowBackgroundColour));
}

void QV_Component::focusGained (FocusChangeType)
{
    // Moves accessibility focus along only when this component itself, not a descendant, holds the
    // keyboard focus and the handler does not already have it.
    if (auto* handler = getAccessibilityHandler())
        if (hasKeyboardFocus (false) && ! handler->hasFocus (false))
            handler->grabFocus();
}

void QV_Component::focusLost (FocusChangeType)
{
    if (auto* handler = getAccessibilityHandler())
        if (handler->hasFocus (false))
            handler->giveAwayFocus();
}

//==============================================================================
void QV_Component::colourThemeChanged (QV_GraphicThemes*, QV_ColourTheme*)
{
    // Laid out first, so the repaint uses the sizes for the new theme.
    resized();
    repaint();
}

void QV_Component::zoomChanged (QV_GraphicThemes*, float, float)
{
    resized();
    repaint();
}
