#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the keyboard focus inside one component, its home, while the home's window is the
    active one.

    JUCE lets the focus go to nobody in several ways: a focused component that is disabled asks
    its parent to take the focus, which keeps none unless it wants the focus itself; one deleted
    with the component around it, or taken out of a parent that is not showing, hands it to no
    one. Keys then go to the window alone, which passes them to no component: no shortcut of the
    home works, nor Tab, until the user clicks somewhere. The keeper gives the home the focus
    whenever nobody has it, or only a component around the home (the window itself), while the
    home shows in the window that the system keeps focused: at once when the home tells it that
    its last focused descendant let go (keepFocusHome from the home's
    focusOfChildComponentChanged), and in any case at the desktop's next focus notification, a
    pass of the message loop later, which also covers the ways JUCE does not tell the home. A
    window of another program, or another window of this one, keeps its focus.

    The home must want the keyboard focus and outlive the keeper. Message thread only.
*/
class QV_FocusKeeper final : private juce::FocusChangeListener
{
public:
    explicit QV_FocusKeeper (juce::Component& homeComponent);
    ~QV_FocusKeeper() override;

    /** Gives the home the keyboard focus when no component has it, or only one that holds the
        home, while the home shows in the active window; otherwise does nothing. */
    void keepFocusHome();

private:
    void globalFocusChanged (juce::Component* focusedComponent) override;

    juce::Component& home;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_FocusKeeper)
};
