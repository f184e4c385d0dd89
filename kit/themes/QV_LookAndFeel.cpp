/*
 * Keeps a juce colour table in step with the theme registry and draws the kit's scrollbars, focus
 * outline and callout box backgrounds from it. The constructor registers as a listener. Each
 * colourThemeChanged call walks the id-to-key list and copies the new theme's colour for each key
 * into the table, and zoomChanged keeps the latest zoom. Drawing code reads the table through
 * tableColour, so an id the table lacks draws as transparent black, while checkAndReturnColour
 * lets kit controls prefer their own component colours over the table.
 */
#include "kit/themes/QV_LookAndFeel.h"
#include "kit/themes/QV_ColourIds.h"

#include <utility>
#include <vector>

namespace
{
/** Each colour table id with the theme key it is set from. */
const std::vector<std::pair<int, juce::String>>& colourTableKeys()
{
    // Built on first use: the keys are initialised in another translation unit.
    static const std::vector<std::pair<int, juce::String>> keys {
        { QV_LookAndFeel::windowBackgroundColourId, QV_ColourIds::windowBackgroundColour },
        { QV_LookAndFeel::windowOutlineColourId, QV_ColourIds::windowOutlineColour },
        { QV_LookAndFeel::textButtonBackgroundColourId, QV_ColourIds::textButtonBackgroundColour },
        { QV_LookAndFeel::textButtonTextColourId, QV_ColourIds::textButtonTextColour },
        { QV_LookAndFeel::toggleButtonOnBackgroundColourId, QV_ColourIds::toggleButtonOnBackgroundColour },
        { QV_LookAndFeel::toggleButtonOffBackgroundColourId, QV_ColourIds::toggleButtonOffBackgroundColour },
        { QV_LookAndFeel::toggleButtonOnTextColourId, QV_ColourIds::toggleButtonOnTextColour },
        { QV_LookAndFeel::toggleButtonOffTextColourId, QV_ColourIds::toggleButtonOffTextColour },
        { QV_LookAndFeel::toggleButtonOutlineColourId, QV_ColourIds::toggleButtonOutlineColour },
        { QV_LookAndFeel::hyperLinkButtonTextColourId, QV_ColourIds::hyperLinkButtonTextColour },
        { QV_LookAndFeel::textEditorBackgroundColourId, QV_ColourIds::textEditorBackgroundColour },
        { QV_LookAndFeel::textEditorOutlineColourId, QV_ColourIds::textEditorOutlineColour },
        { QV_LookAndFeel::textEditorTextColourId, QV_ColourIds::textEditorTextColour },
        { QV_LookAndFeel::textEditorEmptyTextColourId, QV_ColourIds::textEditorEmptyTextColour },
        { QV_LookAndFeel::labelMainColourId, QV_ColourIds::labelMainColour },
        { QV_LookAndFeel::labelErrorColourId, QV_ColourIds::labelErrorColour },
        { QV_LookAndFeel::calloutBoxBackgroundColourId, QV_ColourIds::calloutBoxBackgroundColour },
        { QV_LookAndFeel::calloutBoxOutlineColourId, QV_ColourIds::calloutBoxOutlineColour },
        { QV_LookAndFeel::scrollbarsThumbColourId, QV_ColourIds::scrollbarsThumbColour },
        { QV_LookAndFeel::scrollbarsBackgroundColourId, QV_ColourIds::scrollbarsBackgroundColour },
    };

    // The list is a function-local static, so it is built once and the returned reference stays
    // valid for the rest of the program; an id added to the enum needs a pair here or no theme
    // ever sets it.
    return keys;
}

/** Places the outline window over the component on the screen and draws it in red. */
struct RedFocusOutlineProperties final : public juce::FocusOutline::OutlineWindowProperties
{
    // The framework places the outline window at these bounds, so they are in desktop coordinates,
    // not the parent's.
    juce::Rectangle<int> getOutlineBounds (juce::Component& component) override
    {
        // Converts through every parent and component transform up to the desktop.
        return component.localAreaToGlobal (component.getLocalBounds());
    }

    void drawOutline (juce::Graphics& g, int width, int height) override
    {
        g.setColour (juce::Colours::red);
        // Strokes a rectangle at the window's origin, as wide and tall as the window, with corner
        // size 3 and line thickness 3.
        g.drawRoundedRectangle ({ (float) width, (float) height }, 3.0f, 3.0f);
    }
};
} // namespace

//==============================================================================
QV_LookAndFeel::QV_LookAndFeel (QV_GraphicThemes& themes)
    : graphicThemes (themes)
{
    // Paired with removeListener in the destructor; from here on each theme change on this
    // registry reaches colourThemeChanged.
    graphicThemes.addListener (this);
}

QV_LookAndFeel::~QV_LookAndFeel()
{
    graphicThemes.removeListener (this);
}

//==============================================================================
void QV_LookAndFeel::colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme)
{
    // A null theme leaves the table as it was, and a notification from any registry other than the
    // one bound in the constructor is ignored.
    if (newTheme == nullptr || themes != &graphicThemes)
        return;

    // Overwrites each listed id; ids set by other code and not in the list keep their colours, so
    // the table is updated, not cleared.
    for (const auto& [colourId, key] : colourTableKeys())
        setColour (colourId, newTheme->getColourById (key));
}

void QV_LookAndFeel::zoomChanged (QV_GraphicThemes*, float newZoom, float)
{
    // Nothing is repainted or laid out here, and the previous zoom passed in is not kept.
    zoom = newZoom;
}

//==============================================================================
juce::Colour QV_LookAndFeel::checkAndReturnColour (juce::Component* component, const juce::Array<int>& colourIds) const
{
    // A null component gives transparent black at once, even when the table holds one of the ids.
    if (component == nullptr)
        return {};

    // The component is checked before the table for each id in turn, so for the list {kitId,
    // frameworkId} a component with only frameworkId set still loses to a table entry for kitId.
    for (const auto colourId : colourIds)
    {
        if (component->isColourSpecified (colourId))
            return component->findColour (colourId);

        if (isColourSpecified (colourId))
            return findColour (colourId);
    }

    return {};
}

juce::Colour QV_LookAndFeel::tableColour (int colourId) const
{
    // A missing id reads as transparent black and so draws nothing.
    return isColourSpecified (colourId) ? findColour (colourId) : juce::Colour();
}

//==============================================================================
void QV_LookAndFeel::drawScrollbar (juce::Graphics& g,
                                    juce::ScrollBar&,
                                    int x,
                                    int y,
                                    int width,
                                    int height,
                                    bool isScrollbarVertical,
                                    int thumbStartPosition,
                                    int thumbSize,
                                    bool,
                                    bool)
{
    // A background with zero alpha leaves whatever is behind the bar visible.
    g.fillAll (tableColour (scrollbarsBackgroundColourId));

    // Bars whose smaller side is 15 pixels or less get no slot inset, and the thumb is always
    // inset one pixel more than the slot. For a 4-pixel vertical bar: slotIndent 0 and thumbIndent
    // 1, so the slot is 4 wide with corner radius 2 and the thumb 2 wide with radius 1.
    const auto slotIndent = juce::jmin (width, height) > 15 ? 1.0f : 0.0f;
    const auto thumbIndent = slotIndent + 1.0f;
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    juce::Path slotPath, thumbPath;
    // Only the across-bar gradient coordinates are set below; the along-bar pair stays 0, so every
    // gradient runs across the bar's thickness.
    float gx1 = 0.0f, gy1 = 0.0f, gx2 = 0.0f, gy2 = 0.0f;

    if (isScrollbarVertical)
    {
        slotPath.addRoundedRectangle (fx + slotIndent, fy + slotIndent,
                                      fw - 2.0f * slotIndent, fh - 2.0f * slotIndent,
                                      (fw - 2.0f * slotIndent) * 0.5f);

        // A zero or negative thumb size leaves thumbPath empty, so the thumb fills and the stroke
        // below draw nothing.
        if (thumbSize > 0)
            thumbPath.addRoundedRectangle (fx + thumbIndent, (float) thumbStartPosition + thumbIndent,
                                           fw - 2.0f * thumbIndent, (float) thumbSize - 2.0f * thumbIndent,
                                           (fw - 2.0f * thumbIndent) * 0.5f);
        gx1 = fx;
        // The slot gradient runs from the left edge to 70% of the width.
        gx2 = fx + fw * 0.7f;
    }
    else
    {
        slotPath.addRoundedRectangle (fx + slotIndent, fy + slotIndent,
                                      fw - 2.0f * slotIndent, fh - 2.0f * slotIndent,
                                      (fh - 2.0f * slotIndent) * 0.5f);

        if (thumbSize > 0)
            thumbPath.addRoundedRectangle ((float) thumbStartPosition + thumbIndent, fy + thumbIndent,
                                           (float) thumbSize - 2.0f * thumbIndent, fh - 2.0f * thumbIndent,
                                           (fh - 2.0f * thumbIndent) * 0.5f);
        gy1 = fy;
        gy2 = fy + fh * 0.7f;
    }

    const auto thumbColour = tableColour (scrollbarsThumbColourId);
    auto trackColour1 = thumbColour, trackColour2 = thumbColour;

    // With no thumb colour in the table, thumbColour is transparent black and the slot is shaded
    // with two fixed translucent overlays instead; with one, the slot is a flat fill of the thumb
    // colour.
    if (! isColourSpecified (scrollbarsThumbColourId))
    {
        trackColour1 = thumbColour.overlaidWith (juce::Colour (0x44000000));
        trackColour2 = thumbColour.overlaidWith (juce::Colour (0x19000000));
    }

    g.setGradientFill (juce::ColourGradient (trackColour1, gx1, gy1, trackColour2, gx2, gy2, false));
    g.fillPath (slotPath);

    // The same coordinates move to the last 40% of the thickness and are reused for both the slot
    // shade and the thumb highlight.
    if (isScrollbarVertical)
    {
        gx1 = fx + fw * 0.6f;
        gx2 = fx + fw;
    }
    else
    {
        gy1 = fy + fh * 0.6f;
        gy2 = fy + fh;
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, gx1, gy1,
                                             juce::Colour (0x19000000), gx2, gy2, false));
    g.fillPath (slotPath);

    g.setColour (thumbColour);
    g.fillPath (thumbPath);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x10000000), gx1, gy1,
                                             juce::Colours::transparentBlack, gx2, gy2, false));
    {
        // The highlight is clipped to the far half of the bar, from its centre line outwards, and
        // the saved state restores the clip before the outline stroke.
        juce::Graphics::ScopedSaveState state (g);

        if (isScrollbarVertical)
            g.reduceClipRegion (x + width / 2, y, width, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height);

        g.fillPath (thumbPath);
    }

    g.setColour (juce::Colour (0x4c000000));
    // A 0.4-pixel stroke traces the thumb's edge over both fills.
    g.strokePath (thumbPath, juce::PathStrokeType (0.4f));
}

std::unique_ptr<juce::FocusOutline> QV_LookAndFeel::createFocusOutlineForComponent (juce::Component&)
{
    // The flag is read at each call, not cached.
    if (! graphicThemes.focusOutline)
        return nullptr;

    return std::make_unique<juce::FocusOutline> (std::make_unique<RedFocusOutlineProperties>());
}

void QV_LookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    // Copied because the framework's path is const and the shrink below must not change it.
    auto outline = path;
    const auto bounds = outline.getBounds();

    // Shrinks the outline by one pixel so that its shadow stays inside the box. A path without
    // width or height would give an infinite factor, so it is left as it is.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        outline.applyTransform (juce::AffineTransform::scale ((bounds.getWidth() - 1.0f) / bounds.getWidth(),
                                                              (bounds.getHeight() - 1.0f) / bounds.getHeight()));

    // The one member shadow is reconfigured on every call, so its colour follows the current
    // table.
    calloutShadow.colour = tableColour (calloutBoxOutlineColourId);
    calloutShadow.radius = 1;
    // Shadow first, then the fill over it, so only the shadow's spread past the outline stays
    // visible.
    calloutShadow.drawForPath (g, outline);

    g.setColour (tableColour (calloutBoxBackgroundColourId));
    g.fillPath (outline);
}
