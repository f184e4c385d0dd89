/*
 * Wraps the framework text editor with kit colours, a rounded background and a square pencil
 * button at its right end. The constructor sets font, text and indents, then attaches an empty
 * callback so the pencil starts inert. lookAndFeelChanged copies colour-table entries onto the
 * editor's own colour ids, and paint reads those ids first. resized decides whether the pencil
 * gets new bounds from the editable state and whether an action is attached.
 */
#include "kit/text/QV_TextEditor.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/buttons/QV_ButtonDrawing.h"
#include "kit/images/QV_Icons.h"
#include "kit/themes/QV_Fonts.h"

namespace
{
constexpr float pencilIconScale = 0.3f;

/** The table's colour, or opaque black when the table lacks the id. */
juce::Colour tableColour (const QV_LookAndFeel& lookAndFeel, int colourId)
{
    // Checking first keeps a missing id at opaque black instead of whatever findColour would fall
    // back to.
    return lookAndFeel.isColourSpecified (colourId) ? lookAndFeel.findColour (colourId) : juce::Colours::black;
}
} // namespace

QV_TextEditor::QV_TextEditor (juce::String text, juce::String hint, juce::String componentName)
    : juce::TextEditor (componentName, 0),
      pencilButton (QV_Icons::getEditIcon(), pencilIconScale, "Action Button"),
      emptyText (std::move (hint))
{
    setFont (QV_Fonts::getCustomFont (20.0f, QV_Fonts::bold));
    // The second argument sends a text-change notification, so listeners hear about the initial
    // text.
    setText (text, true);
    setJustification (juce::Justification::centredLeft);
    setIndents (20, 0);
    addAndMakeVisible (pencilButton);
    // Goes through the same path as a real callback, so the pencil's mouse, focus and
    // accessibility state and its bounds are set in one place.
    attachPencilButtonCallback ({});
}

QV_TextEditor::~QV_TextEditor() = default;

void QV_TextEditor::attachPencilButtonCallback (std::function<void()> callback)
{
    const auto isActive = callback != nullptr;
    pencilButton.onClick = std::move (callback);
    // Turns clicks on or off for both the pencil and its children, so an inert pencil passes
    // clicks through to the editor.
    pencilButton.setInterceptsMouseClicks (isActive, isActive);
    QV_AccessibilityHelpers::makeComponentAccessible (pencilButton,
                                                      isActive,
                                                      isActive ? "Pencil Icon callback" : juce::String());
    // The action's presence changes showsPencil in resized, so the layout is redone here.
    resized();
}

//==============================================================================
void QV_TextEditor::lookAndFeelChanged()
{
    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    // Under another look-and-feel the framework's own colours stay as they are.
    if (lookAndFeel == nullptr)
        return;

    const auto text = tableColour (*lookAndFeel, QV_LookAndFeel::textEditorTextColourId);
    const auto outline = tableColour (*lookAndFeel, QV_LookAndFeel::textEditorOutlineColourId);

    setColour (juce::TextEditor::backgroundColourId,
               tableColour (*lookAndFeel, QV_LookAndFeel::textEditorBackgroundColourId));
    setColour (juce::TextEditor::outlineColourId, outline);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::highlightedTextColourId, text);
    setColour (juce::TextEditor::focusedOutlineColourId, outline);

    const auto hintColour = tableColour (*lookAndFeel, QV_LookAndFeel::textEditorEmptyTextColourId);
    setTextToShowWhenEmpty (emptyText, hintColour);
    pencilButton.setColour (juce::TextButton::textColourOffId, hintColour);
    repaint();
}

void QV_TextEditor::paint (juce::Graphics& g)
{
    auto* lookAndFeel = QV_ButtonDrawing::getKitLookAndFeel (*this);

    if (lookAndFeel == nullptr)
    {
        juce::TextEditor::paint (g);
        return;
    }

    // Insets one pixel on each side, clamped at zero: a 100 by 40 editor fills a 98 by 38 area at
    // (1, 1).
    const juce::Rectangle<float> area (1.0f,
                                       1.0f,
                                       (float) juce::jmax (0, getWidth() - 2),
                                       (float) juce::jmax (0, getHeight() - 2));
    // Corner radius is a third of the inner height, capped at 6: height 14 gives 4, height 40
    // gives 6, and heights of 2 or less give 0.
    const auto cornerSize = juce::jlimit (0.0f, 6.0f, ((float) getHeight() - 2.0f) / 3.0f);

    // The editor's own colour, copied by lookAndFeelChanged, comes first, then the table's entry,
    // else nothing visible.
    if (isColourSpecified (juce::TextEditor::backgroundColourId))
        g.setColour (findColour (juce::TextEditor::backgroundColourId));
    else if (lookAndFeel->isColourSpecified (QV_LookAndFeel::textEditorBackgroundColourId))
        g.setColour (lookAndFeel->findColour (QV_LookAndFeel::textEditorBackgroundColourId));
    else
        g.setColour (juce::Colours::transparentBlack);

    g.fillRoundedRectangle (area, cornerSize);
}

void QV_TextEditor::resized()
{
    juce::TextEditor::resized();

    const auto showsPencil = (! isReadOnly() && isEnabled()) || pencilButton.onClick != nullptr;

    // Otherwise the pencil keeps its last bounds, empty until it was placed once.
    if (showsPencil)
    {
        // A square as tall as the editor at its right edge: 200 by 40 gives a 40 by 40 button at x
        // 160.
        const auto side = juce::jmin (getWidth(), getHeight());
        pencilButton.setBounds (getWidth() - side, 0, side, side);
    }
}
