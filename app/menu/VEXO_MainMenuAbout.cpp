/*
 * Builds the menu's About page: a title with the application's name, a version label left empty
 * here, a "Credits" heading and a read-only, word-wrapped editor showing the embedded UTF-8
 * credits. The constructor styles everything once from the theme and then adds the children.
 * resized stacks them from the top inside the page's margins, and the editor takes the rest.
 */
#include "app/menu/VEXO_MainMenuAbout.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/themes/QV_ColourIds.h"

#include <VexoBinaryData.h>

namespace
{
// This one string is both the visible title and its accessible name.
const juce::String applicationName { "Quarvel Dozezudo Vovizi" };
}

VEXO_MainMenuAbout::VEXO_MainMenuAbout (QV_GraphicThemes& themes)
    : QV_Component ("About Page", themes),
      titleText ({ QV_FormattedText::titleText (applicationName, juce::Colours::black, QV_Fonts::bold) },
                 juce::Justification::bottomLeft, "Title Label", themes),
      versionText ({}, juce::Justification::topLeft, "Version Label", themes),
      creditsTitle ({}, juce::Justification::topLeft, "Credits Label", themes),
      creditsEditor ({}, {}, "Credits Editor")
{
    QV_AccessibilityHelpers::makeComponentAccessible (titleText, true, applicationName);
    QV_AccessibilityHelpers::makeComponentAccessible (creditsEditor, true, "Credits");
    QV_AccessibilityHelpers::makeComponentAccessible (creditsTitle, false, {});

    // The theme's main label colour, read once here, colours all three labels and the editor's
    // text.
    const auto mainColour = themes.getColourById (QV_ColourIds::labelMainColour);
    titleText.setTextColour (mainColour);
    versionText.setTextColour (mainColour);
    creditsTitle.setText ({ QV_FormattedText::largeText ("Credits ", mainColour, QV_Fonts::bold) });

    // Each label is refreshed so that its new text and colour take effect.
    for (auto* text : { &titleText, &versionText, &creditsTitle })
        text->updateVisualState();

    creditsEditor.setReadOnly (true);
    // Cleared again in the destructor, so the editor is not left using editorLookAndFeel.
    creditsEditor.setLookAndFeel (&editorLookAndFeel);

    // With the background and both outlines transparent, the page shows through and focusing the
    // editor draws no frame.
    for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                           juce::TextEditor::focusedOutlineColourId })
        creditsEditor.setColour (id, juce::Colours::transparentBlack);

    creditsEditor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    creditsEditor.setColour (juce::TextEditor::textColourId, mainColour);

    // Transparent scroll bar parts hide the bar while the text can still scroll.
    for (const auto id :
         { juce::ScrollBar::backgroundColourId, juce::ScrollBar::trackColourId, juce::ScrollBar::thumbColourId })
        creditsEditor.setColour (id, juce::Colours::transparentBlack);

    creditsEditor.setFont (QV_Fonts::getCustomFont (20.0f, QV_Fonts::regular));
    // Zero indents line the credits text up with the labels' left edge at 16.
    creditsEditor.setIndents (0, 0);
    creditsEditor.setMultiLine (true, true);
    creditsEditor.setCaretVisible (false);
    // false sends no text-change message to listeners.
    creditsEditor.setText (getCreditsText(), false);

    updateVisualState();
}

VEXO_MainMenuAbout::~VEXO_MainMenuAbout()
{
    creditsEditor.setLookAndFeel (nullptr);
}

juce::String VEXO_MainMenuAbout::getCreditsText()
{
    // The size bounds the read, so the embedded data needs no terminating zero.
    return juce::String::fromUTF8 (VexoBinaryData::credits_txt, VexoBinaryData::credits_txtSize);
}

void VEXO_MainMenuAbout::resized()
{
    // E.g. 300 by 500 gives an area of 268 by 476 at (16, 16): title 16–76, version 92–122,
    // heading 138–168, and the editor from 184 to 492, 308 high.
    juce::Rectangle<int> area (16, 16, juce::jmax (0, getWidth() - 32), juce::jmax (0, getHeight() - 24));

    const auto take = [&area] (juce::Component& c, int height, int gap)
    {
        // A component not yet added is skipped and takes no space, so the ones after it move up.
        if (c.getParentComponent() == nullptr)
            return;

        c.setBounds (area.removeFromTop (height));
        area.removeFromTop (gap);
    };

    take (titleText, 60, 16);
    take (versionText, 30, 16);
    take (creditsTitle, 30, 16);

    if (creditsEditor.getParentComponent() != nullptr)
        creditsEditor.setBounds (area);
}

void VEXO_MainMenuAbout::updateVisualState()
{
    for (juce::Component* c : { (juce::Component*) &titleText, (juce::Component*) &versionText,
                                (juce::Component*) &creditsTitle, (juce::Component*) &creditsEditor })
    {
        // Each pass lays out the children added so far; the call after the loop covers all four.
        addAndMakeVisible (c);
        resized();
    }

    resized();
    repaint();
}
