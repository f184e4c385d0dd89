#include "kit/base/QV_FocusKeeper.h"

QV_FocusKeeper::QV_FocusKeeper (juce::Component& homeComponent)
    : home (homeComponent)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

QV_FocusKeeper::~QV_FocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void QV_FocusKeeper::keepFocusHome()
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused != nullptr && ! focused->isParentOf (&home))
        return;

    if (! home.isShowing() || ! home.getWantsKeyboardFocus())
        return;

    // Taking the focus would also make the window the active one (JUCE asks the system for it):
    // a window the user has left keeps what it had, and the system gives it back on return.
    auto* peer = home.getPeer();

    if (peer == nullptr || ! peer->isFocused())
        return;

    home.grabKeyboardFocus();
}

void QV_FocusKeeper::globalFocusChanged (juce::Component*)
{
    // The notification comes a pass of the loop after the change; what counts is the focus now.
    keepFocusHome();
}
