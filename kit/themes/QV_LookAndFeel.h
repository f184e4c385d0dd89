#pragma once

#include "kit/themes/QV_GraphicThemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's look-and-feel. It follows the theme registry: at every theme change it copies
    the theme's colours into its own colour table, from which the kit's buttons, the
    scrollbars and the callout boxes take their colours. It draws scrollbars, callout box
    backgrounds and, while the registry's focus-outline flag is set, the keyboard-focus
    outline.

    It does not read the current theme when it is built: its table is filled by the next
    theme change. The registry must outlive it.
*/
class QV_LookAndFeel : public juce::LookAndFeel_V4,
                       private QV_GraphicThemes::Listener
{
public:
    /** The kit's colour table ids. Each is set from the QV_ColourIds key of the same stem;
        labelSecondaryColour has no entry. */
    enum ColourIds
    {
        windowBackgroundColourId = 0x10000000,
        windowOutlineColourId = 0x10000001,
        textButtonBackgroundColourId = 0x10000002,
        textButtonTextColourId = 0x10000003,
        toggleButtonOnBackgroundColourId = 0x10000004,
        toggleButtonOffBackgroundColourId = 0x10000005,
        toggleButtonOnTextColourId = 0x10000006,
        toggleButtonOffTextColourId = 0x10000007,
        toggleButtonOutlineColourId = 0x10000008,
        hyperLinkButtonTextColourId = 0x10000009,
        textEditorBackgroundColourId = 0x1000000a,
        textEditorOutlineColourId = 0x1000000b,
        textEditorTextColourId = 0x1000000c,
        textEditorEmptyTextColourId = 0x1000000d,
        labelMainColourId = 0x1000000e,
        labelErrorColourId = 0x1000000f,
        calloutBoxBackgroundColourId = 0x10000010,
        calloutBoxOutlineColourId = 0x10000011,
        scrollbarsThumbColourId = 0x10000012,
        scrollbarsBackgroundColourId = 0x10000013
    };

    explicit QV_LookAndFeel (QV_GraphicThemes& themes);
    ~QV_LookAndFeel() override;

    //==============================================================================
    /** Copies the new theme into the colour table, unless the theme is null or comes from
        another registry. Repaints nothing. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    /** Stores the new zoom. */
    void zoomChanged (QV_GraphicThemes* themes, float newZoom, float previousZoom) override;

    //==============================================================================
    /** Resolves a colour from ids in order of preference: for each id, the component's own
        colour when it has that id set, else this look-and-feel's when its table holds it.
        Transparent black when none is found, the list is empty or the component is null.
        Kit controls pass their kit id first and the matching framework id second. */
    juce::Colour checkAndReturnColour (juce::Component* component, const juce::Array<int>& colourIds) const;

    //==============================================================================
    /** The framework's scrollbar drawing, with every colour taken from this table. */
    void drawScrollbar (juce::Graphics& g,
                        juce::ScrollBar& scrollbar,
                        int x,
                        int y,
                        int width,
                        int height,
                        bool isScrollbarVertical,
                        int thumbStartPosition,
                        int thumbSize,
                        bool isMouseOver,
                        bool isMouseDown) override;

    /** A red outline, corner 3 and thickness 3, while the registry's focusOutline flag is
        set when the framework asks; otherwise none. */
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent (juce::Component& component) override;

    /** Fills the box's outline in calloutBoxBackgroundColourId over a thin shadow in
        calloutBoxOutlineColourId. */
    void drawCallOutBoxBackground (juce::CallOutBox& box,
                                   juce::Graphics& g,
                                   const juce::Path& path,
                                   juce::Image& cachedImage) override;

    //==============================================================================
    QV_GraphicThemes& graphicThemes;

    /** The factor by which kit captions scale their fonts; 1.0 in this system. */
    float zoom = 1.0f;

private:
    /** The table's colour for the id, or transparent black when the table lacks it. */
    juce::Colour tableColour (int colourId) const;

    juce::DropShadow calloutShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_LookAndFeel)
};
