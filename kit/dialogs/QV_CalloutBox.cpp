/*
 * Sends Escape to the framework's own dismissal, but only while escapeKeyDismisses is set.
 */
#include "kit/dialogs/QV_CalloutBox.h"

QV_CalloutBox::QV_CalloutBox (juce::Component& content, juce::Rectangle<int> areaToPointTo, juce::Component* parent)
    : juce::CallOutBox (content, areaToPointTo, parent)
{
}

bool QV_CalloutBox::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey || ! escapeKeyDismisses)
        return false;

    inputAttemptWhenModal();
    return true;
}
