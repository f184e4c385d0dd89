#pragma once

#include "kit/buttons/QV_IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The kit's single-line text field: a framework text editor on a rounded background, with a
    hint shown while it is empty and a pencil button at its right end that runs an action.

    Its colours are copies: each time a look-and-feel is set on it or a parent, and each time
    its parent hierarchy changes, it copies the kit look-and-feel's text-field colours onto
    itself, and the hint colour onto its hint and its pencil. A later theme switch reaches it
    only at its next such change. Under another look-and-feel it is the framework's editor.

    The pencil shows while the editor is editable and enabled, or while an action is attached;
    a read-only editor without an action shows none.
*/
class QV_TextEditor : public juce::TextEditor
{
public:
    /** Bold 20, centred left, indents 20 and 0, an inert pencil. The text is set with a
        change notification. */
    QV_TextEditor (juce::String text, juce::String emptyText, juce::String componentName);
    ~QV_TextEditor() override;

    /** With a function: the pencil runs it when clicked, takes clicks and keyboard focus and is
        accessible as "Pencil Icon callback". With an empty function: the pencil does nothing,
        lets clicks through to the editor and takes no focus. Lays the editor out again. */
    void attachPencilButtonCallback (std::function<void()> callback);

    /** The pencil button, named "Action Button". */
    QV_IconButton& getPencilButton() noexcept { return pencilButton; }

    /** The hint shown while the editor is empty. */
    const juce::String& getEmptyText() const noexcept { return emptyText; }

    //==============================================================================
    /** Copies the kit look-and-feel's colours onto the editor, its hint and its pencil; does
        nothing under another look-and-feel. */
    void lookAndFeelChanged() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    QV_IconButton pencilButton;
    juce::String emptyText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_TextEditor)
};
