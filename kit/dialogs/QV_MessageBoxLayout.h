#pragma once

#include "kit/text/QV_FormattedText.h"
#include "kit/text/QV_Label.h"

/** What the three message boxes share: their size, the frame of their layout and the way
    their title and message are set up. The boxes differ only in what fills the bottom row.
*/
namespace QV_MessageBoxLayout
{
    /** The size every box takes when it is built. */
    constexpr int defaultWidth = 500;
    constexpr int defaultHeight = 300;

    /** The size of each control in the bottom row (a button or the spinner). */
    constexpr int controlWidth = 180;
    constexpr int controlHeight = 40;

    struct Areas
    {
        juce::Rectangle<int> title, message, bottomRow;
    };

    /** Splits a box of that size: a margin of 16, the title on top (25 high), a gap of 16,
        the bottom row (40 high) at the bottom and the message in between, less 16 at its
        bottom. Every area shrinks, down to nothing, when the box is too small. */
    Areas compute (int boxWidth, int boxHeight);

    /** A control of the bottom row centred in its cell (it may stick out of a narrow cell). */
    juce::Rectangle<int> centredControl (juce::Rectangle<int> cell);

    /** The title label's style: large, centred, bold; it is recoloured from the theme. */
    QV_Label::Style titleStyle();

    /** Makes the title label and the message text accessible with their texts, colours the
        title in the theme's labelMainColour and gives the message its one run, centred, in
        that same colour. */
    void setUpTexts (QV_Label& titleLabel,
                     QV_FormattedText& messageText,
                     const juce::String& title,
                     const juce::String& message,
                     QV_GraphicThemes& themes);
} // namespace QV_MessageBoxLayout
