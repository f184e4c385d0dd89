#pragma once

#include "kit/base/QV_Component.h"
#include "kit/themes/QV_Fonts.h"

#include <vector>

/** A paragraph of styled runs, each with its own text, colour and font, drawn as one
    attributed text wrapped at word boundaries. Each run's text passes through the theme
    registry's translations when a translation file was loaded.

    A text that does not fit its bounds shows its beginning: the lines that fit from the top,
    the last of them ending in "...", also when a single word is wider than the bounds. The
    layout is made when the text or the size has changed, not at every paint.

    It does not follow the colour theme by itself: the runs keep their colours until the
    owner calls setTextColour. It paints no background.
*/
class QV_FormattedText final : public QV_Component
{
public:
    /** One run of text. */
    struct TextInfo
    {
        juce::String text;
        juce::Colour colour { juce::Colours::black };
        juce::Font font { QV_Fonts::getCustomFont (20.0f, QV_Fonts::regular) };
    };

    static TextInfo makeStyledText (juce::String text, juce::Colour colour, juce::Font font);

    /** Height 37. */
    static TextInfo titleText (juce::String text, juce::Colour colour, QV_Fonts::Style style);

    /** Height 23. */
    static TextInfo largeText (juce::String text, juce::Colour colour, QV_Fonts::Style style);

    /** Height 20. */
    static TextInfo standardText (juce::String text, juce::Colour colour, QV_Fonts::Style style);

    /** Height 16. */
    static TextInfo mediumText (juce::String text, juce::Colour colour, QV_Fonts::Style style);

    //==============================================================================
    QV_FormattedText (std::vector<TextInfo> runs, juce::Justification justification, juce::String componentName,
                      QV_GraphicThemes& themes);
    ~QV_FormattedText() override;

    /** Replaces the whole text. The accessibility title and description become the last
        run's text as given (before translation); an empty list leaves them as they were. */
    void setText (std::vector<TextInfo> runs);

    void setJustification (juce::Justification justification);

    /** Gives every run this colour, keeping their fonts. */
    void setTextColour (juce::Colour colour);

    /** The translated text with one attribute (range, font, colour) per run. */
    const juce::AttributedString& getAttributedText() const noexcept { return attributedText; }

    /** The text as it is drawn at the present size: the whole text, or its beginning followed
        by "..." when the whole does not fit. */
    juce::String getShownText() const;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void updateVisualState() override;

private:
    void layOutShownText() const;

    juce::AttributedString attributedText;

    // What paint() draws, made again when the text or the size changes.
    mutable juce::AttributedString shownText;
    mutable juce::TextLayout shownLayout;
    mutable bool shownLayoutValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_FormattedText)
};
