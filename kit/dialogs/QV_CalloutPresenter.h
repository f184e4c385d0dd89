#pragma once

#include "kit/dialogs/QV_CalloutBox.h"
#include "kit/dialogs/QV_PopupMenu.h"
#include "kit/dialogs/QV_SimpleMessageBox.h"
#include "kit/dialogs/QV_TwoOptionMessageBox.h"
#include "kit/images/QV_RectangleComponent.h"

#include <functional>
#include <memory>

/** Shows one callout at a time over a parent component (the main component): any component
    in a QV_CalloutBox, pointing with an arrow at an anchor or centred without one, above a
    layer that dims the rest of the parent and takes every click outside the box. It also
    shows the kit's popup menus and message boxes and wires their rows and buttons so that a
    choice closes the callout.

    The presenter owns every component it shows, from the call that shows it until the next
    component is shown or the presenter is destroyed; hiding a callout deletes only its box.

    Listeners hear calloutBoxShown() and calloutBoxHidden() later, through the message loop,
    in the order of the events, most recently added listener first. A notification still on
    its way when the presenter is destroyed is dropped.

    A message-box action runs while the box's button is still handling its click: it must not
    show another callout itself (that would delete the box), but may post such work to the
    message loop. A popup-menu action may show another callout.

    Message thread only.
*/
class QV_CalloutPresenter final : private juce::ComponentListener,
                                  private juce::MouseListener
{
public:
    /** Follows the callouts; both operations arrive through the message loop. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void calloutBoxShown() {}
        virtual void calloutBoxHidden() {}
    };

    //==============================================================================
    /** Nothing is shown until the first showCallout. The parent must outlive the presenter. */
    explicit QV_CalloutPresenter (juce::Component& parentComponent);

    /** Hides the current callout (its notification is dropped) and deletes the component
        shown last. */
    ~QV_CalloutPresenter() override;

    //==============================================================================
    /** Hides the current callout, then shows the content in a new box: pointing at the anchor
        when there is one, centred in the parent otherwise. The content is first limited to
        the parent's size less 40 in each direction. A dismissible box also closes on a click
        on the dimming layer and on Escape. With onDesktop the box and the layer are windows
        of their own over the parent's place on the screen.

        Takes ownership of the content, which must not be null; the component shown before
        is deleted once the new box exists. Showing the content that is already owned shows
        it again and keeps it. */
    void showCallout (juce::Component* content, juce::Component* anchor, bool dismissible, bool onDesktop);

    /** Hides and deletes the current box, keeping its content; does nothing without a box. */
    void hideCurrentCallout();

    /** Shows the menu under the anchor, 250 wide with rows 40 high, dismissible. Choosing a
        row with an action closes the callout, then runs the action. Takes ownership. */
    void showMenuList (juce::Component& anchor, QV_PopupMenu* menu);

    /** Shows the box as showCallout does; its button then runs the action (when set) and
        hides the callout. A height other than 0 replaces the box's height. */
    void showSimpleMessageBox (QV_SimpleMessageBox* box,
                               std::function<void()> onConfirm,
                               bool dismissible,
                               int height,
                               juce::Component* anchor,
                               bool onDesktop);

    /** As showSimpleMessageBox, each option button running its own action. */
    void showTwoOptionMessageBox (QV_TwoOptionMessageBox* box,
                                  std::function<void()> onOption1,
                                  std::function<void()> onOption2,
                                  bool dismissible,
                                  int height,
                                  juce::Component* anchor,
                                  bool onDesktop);

    /** True while a box exists, also a box closed with Escape until the next show or hide. */
    bool hasCurrentCallout() const noexcept { return calloutBox != nullptr; }

    /** Adds the listener unless it is already there. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** The current box, or null. */
    QV_CalloutBox* getCurrentCalloutBox() const noexcept { return calloutBox.get(); }

    /** The component shown last, which the presenter owns, or null. */
    juce::Component* getCurrentContent() const noexcept { return calloutContent.get(); }

    /** The dimming layer: black at alpha 4C, over the parent while a box is visible. */
    const juce::Component& getTransparentLayer() const noexcept { return transparentLayer; }

private:
    /** Shows a message box whose buttons are set up: a height other than 0 replaces its own. */
    void showMessageBox (juce::Component* box, bool dismissible, int height, juce::Component* anchor, bool onDesktop);

    /** Adds the layer over the parent, or removes it, and starts or stops listening. */
    void updateTransparentLayerVisibility (bool visible);

    /** The anchor's bounds in the space the box is placed in: the parent's, or the screen's
        on the desktop. */
    juce::Rectangle<int> targetAreaOf (const juce::Component& anchor) const;

    /** Where a box may lie: the parent's local bounds, or the parent's display on the desktop. */
    juce::Rectangle<int> availableArea() const;

    /** The layer's bounds: the whole parent, in the parent's or the screen's space. */
    juce::Rectangle<int> layerBounds() const;

    /** A message-box button's click: the action (when set), then hiding the callout. */
    std::function<void()> closingAction (std::function<void()> action);

    void postToListeners (void (Listener::*notification)());

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentNameChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;
    void mouseDown (const juce::MouseEvent& event) override;

    //==============================================================================
    QV_RectangleComponent transparentLayer;
    juce::Component::SafePointer<juce::Component> anchorComponent;
    std::unique_ptr<QV_CalloutBox> calloutBox;
    std::unique_ptr<juce::Component> calloutContent;
    bool layerClicksIgnored = false;
    bool showOnDesktop = false;
    juce::Component& parentComponent;
    float arrowSize = 15.0f;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QV_CalloutPresenter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_CalloutPresenter)
};
