#pragma once

#include "kit/themes/QV_GraphicThemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The base of every themed view. It follows the registry's colour theme from its
    construction to its destruction, fills itself with the theme's window background and
    passes keyboard focus on to its accessibility handler.

    Subclasses that also derive from other framework or kit classes place those bases after
    this one.
*/
class QV_Component : public juce::Component,
                     public QV_GraphicThemes::Listener
{
public:
    QV_Component (const juce::String& componentName, QV_GraphicThemes& themes);
    ~QV_Component() override;

    //==============================================================================
    /** Fills the whole component with the theme's windowBackgroundColour. */
    void paint (juce::Graphics& g) override;

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

    //==============================================================================
    /** Subclasses re-read their colours and texts here. */
    virtual void updateVisualState() {}

    /** Lays the component out again and repaints it. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    /** Lays the component out again and repaints it. */
    void zoomChanged (QV_GraphicThemes* themes, float newZoom, float previousZoom) override;

    //==============================================================================
    QV_GraphicThemes& graphicThemes;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_Component)
};
