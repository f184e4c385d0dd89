/*
 * Shows styled text runs in a component, and when they do not fit its bounds, cuts them to a
 * shortened beginning that ends in "...". The style helpers make runs at fixed font sizes. setText
 * and the other setters reset the cached layout through updateVisualState. paint and getShownText
 * then lay it out lazily in layOutShownText, which keeps its result in the shownText and
 * shownLayout members until the next resize or change. The helpers in the unnamed namespace judge
 * the fit and build the cut text.
 */
#include "kit/text/QV_FormattedText.h"

namespace
{
constexpr const char* ellipsis = "...";

bool everyLineFitsWidth (const juce::TextLayout& layout, float width)
{
    // A line counts as too wide only beyond half a pixel more than the width, which lets rounding
    // in the layout pass.
    for (const auto& line : layout)
        if (line.getLineBoundsX().getLength() > width + 0.5f)
            return false;

    return true;
}

/** The lines whose baselines lie within the height, at least one: a line a little taller than
    its bounds is still shown whole, as before. */
int linesWithinHeight (const juce::TextLayout& layout, float height)
{
    int lines = 0;

    for (const auto& line : layout)
    {
        // The first line is counted whatever its baseline, so even a component shorter than one
        // line shows a line.
        if (lines > 0 && line.lineOrigin.y > height + 0.5f)
            break;

        ++lines;
    }

    return juce::jmax (lines, 1);
}

/** The first `length` characters of the text, in their runs' fonts and colours, followed by
    "..." in the font and colour of the run it was cut in. */
juce::AttributedString beginningOf (const juce::AttributedString& text, int length)
{
    const auto whole = text.getText();

    // Trailing whitespace before the cut is dropped, so cutting "Hello world" at 6 keeps "Hello"
    // and shows "Hello...", not "Hello ...".
    while (length > 0 && juce::CharacterFunctions::isWhitespace (whole[length - 1]))
        --length;

    juce::AttributedString beginning;
    // The paragraph settings are copied so that the trial layouts wrap and align like the full
    // text.
    beginning.setJustification (text.getJustification());
    beginning.setWordWrap (text.getWordWrap());
    beginning.setReadingDirection (text.getReadingDirection());
    beginning.setLineSpacing (text.getLineSpacing());

    juce::Font font;
    juce::Colour colour;

    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& attribute = text.getAttribute (i);

        // The first run is always read, even when length is 0, so the ellipsis takes that run's
        // font and colour rather than the defaults.
        if (i > 0 && attribute.range.getStart() >= length)
            break;

        font = attribute.font;
        colour = attribute.colour;
        const auto kept = attribute.range.getIntersectionWith ({ 0, length });

        if (! kept.isEmpty())
            beginning.append (whole.substring (kept.getStart(), kept.getEnd()), font, colour);
    }

    beginning.append (ellipsis, font, colour);
    return beginning;
}
} // namespace

QV_FormattedText::TextInfo QV_FormattedText::makeStyledText (juce::String text, juce::Colour colour, juce::Font font)
{
    // The four helpers below differ only in font size: 37, 23, 20 and 16.
    return { text, colour, font };
}

QV_FormattedText::TextInfo QV_FormattedText::titleText (juce::String text, juce::Colour colour, QV_Fonts::Style style)
{
    return makeStyledText (text, colour, QV_Fonts::getCustomFont (37.0f, style));
}

QV_FormattedText::TextInfo QV_FormattedText::largeText (juce::String text, juce::Colour colour, QV_Fonts::Style style)
{
    return makeStyledText (text, colour, QV_Fonts::getCustomFont (23.0f, style));
}

QV_FormattedText::TextInfo QV_FormattedText::standardText (juce::String text, juce::Colour colour,
                                                           QV_Fonts::Style style)
{
    return makeStyledText (text, colour, QV_Fonts::getCustomFont (20.0f, style));
}

QV_FormattedText::TextInfo QV_FormattedText::mediumText (juce::String text, juce::Colour colour, QV_Fonts::Style style)
{
    return makeStyledText (text, colour, QV_Fonts::getCustomFont (16.0f, style));
}

//==============================================================================
QV_FormattedText::QV_FormattedText (std::vector<TextInfo> runs, juce::Justification justification,
                                    juce::String componentName, QV_GraphicThemes& themes)
    : QV_Component (componentName, themes)
{
    attributedText.setLineSpacing (0.0f);
    attributedText.setJustification (juce::Justification::left);
    attributedText.setWordWrap (juce::AttributedString::byWord);
    attributedText.setReadingDirection (juce::AttributedString::natural);

    // The justification is applied only after the runs are appended.
    setText (std::move (runs));
    attributedText.setJustification (justification);
    updateVisualState();
}

QV_FormattedText::~QV_FormattedText() = default;

void QV_FormattedText::setText (std::vector<TextInfo> runs)
{
    attributedText.clear();

    for (const auto& run : runs)
    {
        // Only the shown text is translated. Title and description take each run's untranslated
        // text, so after the loop they hold the last run's text.
        attributedText.append (graphicThemes.translated (run.text), run.font, run.colour);
        setTitle (run.text);
        setDescription (run.text);
    }

    updateVisualState();
}

void QV_FormattedText::setJustification (juce::Justification justification)
{
    attributedText.setJustification (justification);
    updateVisualState();
}

void QV_FormattedText::setTextColour (juce::Colour colour)
{
    attributedText.setColour (colour);
    updateVisualState();
}

//==============================================================================
void QV_FormattedText::paint (juce::Graphics& g)
{
    // Empty text draws nothing and builds no layout.
    if (attributedText.getText().isEmpty())
        return;

    layOutShownText();
    shownLayout.draw (g, getLocalBounds().toFloat());
}

void QV_FormattedText::resized()
{
    shownLayoutValid = false;
}

void QV_FormattedText::updateVisualState()
{
    // Word wrap is set back to byWord on every change, because the cutting search relies on lines
    // wrapping by word.
    attributedText.setWordWrap (juce::AttributedString::byWord);
    shownLayoutValid = false;
    resized();
    repaint();
}

juce::String QV_FormattedText::getShownText() const
{
    // This is const but still lays out, writing the cached members, so it returns exactly what
    // paint would draw at the current size.
    layOutShownText();
    return shownText.getText();
}

// Laid out once whole; when it does not fit, the characters kept of the last line that fits
// are found by growing steps and then halving, each try laying out no more than it keeps.
void QV_FormattedText::layOutShownText() const
{
    if (shownLayoutValid)
        return;

    shownLayoutValid = true;
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    shownText = attributedText;
    shownLayout.createLayout (shownText, width);

    const auto shownLines = linesWithinHeight (shownLayout, height);

    if (shownLayout.getNumLines() <= shownLines && everyLineFitsWidth (shownLayout, width))
        return;

    // The cut is searched inside the last line that can be shown: everything before that line's
    // start is kept. tooMany is one past the line's end and is never tried.
    const auto lastLineRange = shownLayout.getLine (shownLines - 1).stringRange;
    auto fits = [&] (int length)
    {
        juce::TextLayout trial;
        trial.createLayout (beginningOf (attributedText, length), width);
        // A trial fits when the cut text plus "..." takes no more lines than can be shown and no
        // line is too wide.
        return trial.getNumLines() <= shownLines && everyLineFitsWidth (trial, width);
    };

    auto kept = lastLineRange.getStart();
    auto tooMany = lastLineRange.getEnd() + 1;

    // Growing steps first: a line of one long word holds thousands of characters, of which only
    // the few that fit the width are to be laid out again and again.
    for (int step = 16; kept + step < tooMany; step *= 2)
    {
        if (! fits (kept + step))
        {
            tooMany = kept + step;
            break;
        }

        kept += step;
    }

    // The halving keeps kept as a length that fits and tooMany as one that does not, until they
    // are adjacent.
    while (tooMany - kept > 1)
    {
        const auto middle = kept + (tooMany - kept) / 2;

        if (fits (middle))
            kept = middle;
        else
            tooMany = middle;
    }

    shownText = beginningOf (attributedText, kept);
    shownLayout.createLayout (shownText, width);
}
