#pragma once

#include "kit/base/QV_Component.h"
#include "kit/text/QV_FormattedText.h"
#include "kit/text/QV_Label.h"

#include <vector>

/** What the three message boxes share: the title label and the message text, the background,
    the frame of the layout, the order in which the parts become children and the recolouring
    of the title. A box differs only in what fills its bottom row, which it hands over with
    finishBuilding() at the end of its constructor.

    The bottom row holds one control, centred in the whole row, or two: the first centred in
    the right half, the second in the rest at the left. The controls stay members of the box
    that built them; this class only lays them out and makes them children.
*/
class QV_MessageBoxBase : public QV_Component
{
public:
    ~QV_MessageBoxBase() override;

    //==============================================================================
    /** Fills the box with the theme's calloutBoxBackgroundColour. */
    void paint (juce::Graphics& g) override;

    /** Title on top, message in the middle, the bottom row's controls at the bottom. */
    void resized() override;

    /** Adds the title, the message and then the bottom row's controls as visible children,
        lays out and repaints. */
    void updateVisualState() override;

    /** Recolours the title (not the message), lays out and repaints. */
    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override;

    //==============================================================================
    QV_Label titleLabel;
    QV_FormattedText messageText;

protected:
    /** Builds the title label and the message text, accessible and in the theme's
        labelMainColour; the component name is also the box's accessibility title. */
    QV_MessageBoxBase (const juce::String& componentName, const juce::String& title, const juce::String& message,
                       QV_GraphicThemes& themes);

    /** Takes the bottom row's controls (one or two, in the order described above), shows
        the parts and gives the box the size every box is built at. */
    void finishBuilding (std::vector<juce::Component*> bottomRowControls);

private:
    void layOutBottomRow (juce::Rectangle<int> bottomRow);

    std::vector<juce::Component*> bottomRow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_MessageBoxBase)
};
