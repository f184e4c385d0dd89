#pragma once

#include "kit/buttons/QV_IconButton.h"
#include "kit/themes/QV_Fonts.h"

/** The kit's button with an icon beside a caption: the products page's "Refresh" and
    "Install All".

    The icon takes a square of the drawing area's height at the left (or right) end, the
    caption the rest. Under the kit's look-and-feel the whole button is filled over the icon
    with the toggle-button background of its state and then with the hover or press overlay;
    caption and icon take the toggle-button text colour. Both fade to 0.3 of their alpha
    while disabled. The caption is never cut: where its area is too narrow for it at the
    button's font, it is drawn smaller. Under another look-and-feel it draws only the
    framework's background.
*/
class QV_IconAndTextButton : public QV_IconButton
{
public:
    /** Regular 20, icon at the left, rounded corners (circular), no outline. The icon may be
        null. */
    QV_IconAndTextButton (juce::String text, QV_SharedIcon icon, float iconScale, juce::String componentName);
    ~QV_IconAndTextButton() override;

    /** 0 puts the icon at the left end, any other value at the right end. Repaints. */
    void setIconPosition (int newPosition);
    int getIconPosition() const noexcept { return iconPosition; }

    /** Fills with the caption colour and draws the caption in the background colour. Repaints. */
    void setInvertedColours (bool shouldBeInverted);
    bool hasInvertedColours() const noexcept { return invertedColours; }

    const juce::Font& getFont() const noexcept { return font; }

    /** The icon's square and the caption's rectangle within the drawing area. */
    juce::Rectangle<int> getIconArea() const;
    juce::Rectangle<int> getCaptionArea() const;

    /** The font the caption is drawn with: the button's font zoomed by the kit's
        look-and-feel (as it is without one), made smaller as far as the caption area needs
        to hold the whole caption. */
    juce::Font getCaptionFont() const;

    /** The narrowest width at which, with this height, the whole caption fits its area at
        the button's zoomed font; for a layout that makes room for the caption. */
    int getWidthForWholeCaption (int height) const;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Font getZoomedFont() const;
    static int captionWidthFor (int width, int height, float margin);

    int iconPosition = 0;
    bool invertedColours = false;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_IconAndTextButton)
};
