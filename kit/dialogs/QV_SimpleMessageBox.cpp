/*
 * A one-button message box whose Return key presses its confirm button; the base class builds the
 * box from the button passed to finishBuilding.
 */
#include "kit/dialogs/QV_SimpleMessageBox.h"

QV_SimpleMessageBox::QV_SimpleMessageBox (juce::String title, juce::String message, juce::String buttonText,
                                          QV_GraphicThemes& themes)
    : QV_MessageBoxBase ("Simple Message Box", title, message, themes),
      confirmButton (buttonText, "Confirm Button")
{
    finishBuilding ({ &confirmButton });
}

QV_SimpleMessageBox::~QV_SimpleMessageBox() = default;

bool QV_SimpleMessageBox::keyPressed (const juce::KeyPress& key)
{
    // A disabled button leaves Return unused, so the key can go on to other handlers.
    if (key.getKeyCode() != juce::KeyPress::returnKey || ! confirmButton.isEnabled())
        return false;

    confirmButton.triggerClick();
    return true;
}
