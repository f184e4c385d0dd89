/*
 * Shows one callout box at a time and owns the component it shows until the next one replaces it.
 * The dimming layer is never shown or hidden directly: the presenter listens to the box, and the
 * box's visibility and its naming decide, through componentVisibilityChanged and
 * componentNameChanged, whether the layer is added or removed. Listening to the anchor and the
 * parent keeps the box beside the anchor and the layer over the parent as they move.
 */
#include "kit/dialogs/QV_CalloutPresenter.h"

namespace
{
// The listener callbacks tell the box from the anchor and the parent by this name.
const juce::String calloutBoxName ("CalloutBox");
// 0x4c is 76 of 255, about 30% opaque.
constexpr juce::uint8 layerAlpha = 0x4c;
constexpr int spaceAroundContent = 40;
constexpr int menuWidth = 250;
constexpr float menuRowHeight = 40.0f;
} // namespace

QV_CalloutPresenter::QV_CalloutPresenter (juce::Component& parent)
    : transparentLayer (juce::Colours::black.withAlpha (layerAlpha)), parentComponent (parent)
{
}

QV_CalloutPresenter::~QV_CalloutPresenter()
{
    // The hidden notification this posts is dropped, as the weak reference it carries is cleared
    // with the presenter.
    hideCurrentCallout();

    // A box closed with Escape leaves nothing to remove; one still shown does.
    parentComponent.removeComponentListener (this);
}

//==============================================================================
void QV_CalloutPresenter::showCallout (juce::Component* content, juce::Component* anchor, bool dismissible, bool onDesktop)
{
    jassert (content != nullptr);

    if (content == nullptr)
        return;

    // Set before anything else, so that targetAreaOf, availableArea and layerBounds below work in
    // the new box's space; removing the old layer does not read it.
    showOnDesktop = onDesktop;
    hideCurrentCallout();

    const auto parentWidth = parentComponent.getWidth();
    const auto parentHeight = parentComponent.getHeight();
    // Only shrinks: a 900 by 500 content in an 800 by 600 parent becomes 760 by 500; a parent
    // under 40 wide or high gives 0.
    content->setSize (juce::jmax (0, juce::jmin (content->getWidth(), parentWidth - spaceAroundContent)),
                      juce::jmax (0, juce::jmin (content->getHeight(), parentHeight - spaceAroundContent)));

    juce::Rectangle<int> target;

    if (anchor != nullptr)
    {
        // Opened from the keyboard, the anchor may have been scrolled out of sight since it
        // took the focus; the callout belongs next to it, not squeezed into a corner.
        if (auto* list = anchor->findParentComponentOfClass<QV_ListPanel>())
            list->scrollToMakeVisible (*anchor);

        // Read after the scroll, so the target is where the anchor now is.
        target = targetAreaOf (*anchor);
        anchorComponent = anchor;
        // Listening to the anchor lets componentMovedOrResized move the box with it.
        anchor->addComponentListener (this);
    }
    else
    {
        // A 1 by 1 target at the parent's middle, raised by half the content's height: an 801 by
        // 601 parent and a 200-high content give (400, 200).
        target = { (parentWidth - 1) / 2, (parentHeight - 1) / 2 - content->getHeight() / 2, 1, 1 };

        if (onDesktop)
            target = parentComponent.localAreaToGlobal (target);
    }

    layerClicksIgnored = ! dismissible;
    calloutBox = std::make_unique<QV_CalloutBox> (*content, target, onDesktop ? nullptr : &parentComponent);

    // This happens before the presenter listens to the box, so it does not add the layer yet.
    if (onDesktop)
        calloutBox->setVisible (true);

    // Showing the content already owned must not delete it.
    if (calloutContent.get() != content)
        calloutContent.reset (content);

    calloutBox->setAlwaysOnTop (true);
    // With dismissible set, a click outside the box that dismisses it is consumed rather than
    // passed on to the component it was aimed at.
    calloutBox->setDismissalMouseClicksAreAlwaysConsumed (dismissible);
    calloutBox->escapeKeyDismisses = dismissible;
    calloutBox->setArrowSize (anchor != nullptr ? arrowSize : 0.0f);
    calloutBox->resized();
    // The framework placed the box with its own arrow size; place it again with this one, so
    // that a box without arrow is centred on its target.
    calloutBox->updatePosition (target, availableArea());

    calloutBox->addComponentListener (this);
    // Named only after listening starts: the rename calls componentNameChanged, which adds the
    // dimming layer when the box is already visible.
    calloutBox->setName (calloutBoxName);

    calloutBox->setHasFocusOutline (true);
    // Holding the focus lets QV_CalloutBox::keyPressed receive Escape.
    calloutBox->grabKeyboardFocus();
    calloutBox->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    postToListeners (&Listener::calloutBoxShown);
}

void QV_CalloutPresenter::hideCurrentCallout()
{
    if (calloutBox == nullptr)
        return;

    if (auto* anchor = anchorComponent.getComponent())
        anchor->removeComponentListener (this);

    parentComponent.removeComponentListener (this);
    // Hidden while calloutBox still points to it, so componentVisibilityChanged sees an invisible
    // box and removes the layer before the box is deleted.
    calloutBox->setVisible (false);

    layerClicksIgnored = false;
    // Deleting the box calls componentBeingDeleted, which stops listening to it; the content stays
    // in calloutContent.
    calloutBox.reset();
    anchorComponent = nullptr;

    postToListeners (&Listener::calloutBoxHidden);
}

void QV_CalloutPresenter::showMenuList (juce::Component& anchor, QV_PopupMenu* menu)
{
    jassert (menu != nullptr);

    if (menu == nullptr)
        return;

    menu->setRowHeight (menuRowHeight);
    // Overwrites the menu's onItemClicked, so a clicked row hides the callout.
    menu->onItemClicked = [this] (QV_ListPanel&, QV_ListPanel::Item&) { hideCurrentCallout(); };

    // Laid out first so the list's bounds are current; the rows' total extent then becomes the
    // menu's height at the fixed width.
    menu->resized();
    const auto rowsExtent = menu->list.computeLayout (menu->list.getLocalBounds().toFloat(), false);
    menu->setSize (menuWidth, (int) rowsExtent);

    showCallout (menu, &anchor, true, false);
}

void QV_CalloutPresenter::showSimpleMessageBox (QV_SimpleMessageBox* box,
                                                std::function<void()> onConfirm,
                                                bool dismissible,
                                                int height,
                                                juce::Component* anchor,
                                                bool onDesktop)
{
    jassert (box != nullptr);

    if (box == nullptr)
        return;

    box->confirmButton.onClick = closingAction (std::move (onConfirm));
    showMessageBox (box, dismissible, height, anchor, onDesktop);
}

void QV_CalloutPresenter::showTwoOptionMessageBox (QV_TwoOptionMessageBox* box,
                                                   std::function<void()> onOption1,
                                                   std::function<void()> onOption2,
                                                   bool dismissible,
                                                   int height,
                                                   juce::Component* anchor,
                                                   bool onDesktop)
{
    jassert (box != nullptr);

    if (box == nullptr)
        return;

    box->option1Button.onClick = closingAction (std::move (onOption1));
    box->option2Button.onClick = closingAction (std::move (onOption2));
    showMessageBox (box, dismissible, height, anchor, onDesktop);
}

void QV_CalloutPresenter::showMessageBox (juce::Component* box, bool dismissible, int height, juce::Component* anchor, bool onDesktop)
{
    if (height != 0)
        box->setSize (box->getWidth(), height);

    showCallout (box, anchor, dismissible, onDesktop);
}

std::function<void()> QV_CalloutPresenter::closingAction (std::function<void()> action)
{
    return [this, action]
    {
        // Copies, so that nothing of this function is read after the action has run.
        auto& presenter = *this;
        const auto actionToRun = action;

        if (actionToRun)
            actionToRun();

        // Hiding comes after the action and uses the copied reference, not the captured one.
        presenter.hideCurrentCallout();
    };
}

void QV_CalloutPresenter::addListener (Listener* listener)
{
    listeners.add (listener);
}

void QV_CalloutPresenter::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void QV_CalloutPresenter::updateTransparentLayerVisibility (bool visible)
{
    if (visible)
    {
        if (showOnDesktop)
        {
            transparentLayer.addToDesktop (0);
            transparentLayer.setVisible (true);
        }
        else
        {
            // Added last, the layer still lies below the box, which is always on top.
            parentComponent.addAndMakeVisible (transparentLayer);
        }

        // Listening to the parent lets componentMovedOrResized keep the layer over it.
        parentComponent.addComponentListener (this);
        transparentLayer.addMouseListener (this, false);
        transparentLayer.setBounds (layerBounds());
        return;
    }

    if (auto* anchor = anchorComponent.getComponent())
        anchor->removeComponentListener (this);

    // Checked on the layer itself rather than showOnDesktop, which showCallout sets for the next
    // box before hiding this one.
    if (transparentLayer.isOnDesktop())
        transparentLayer.removeFromDesktop();
    else
        parentComponent.removeChildComponent (&transparentLayer);

    transparentLayer.removeMouseListener (this);
    parentComponent.removeComponentListener (this);
}

juce::Rectangle<int> QV_CalloutPresenter::targetAreaOf (const juce::Component& anchor) const
{
    // anchor.getBounds is in its parent's coordinates, so the conversion starts from the anchor's
    // parent.
    const auto area = parentComponent.getLocalArea (anchor.getParentComponent(), anchor.getBounds());
    return showOnDesktop ? parentComponent.localAreaToGlobal (area) : area;
}

juce::Rectangle<int> QV_CalloutPresenter::availableArea() const
{
    if (! showOnDesktop)
        return parentComponent.getLocalBounds();

    // The display the framework picks for the parent's screen bounds; its userArea leaves out
    // system bars.
    return juce::Desktop::getInstance().getDisplays().getDisplayForRect (layerBounds())->userArea;
}

juce::Rectangle<int> QV_CalloutPresenter::layerBounds() const
{
    return showOnDesktop ? parentComponent.getScreenBounds() : parentComponent.getLocalBounds();
}

void QV_CalloutPresenter::postToListeners (void (Listener::*notification)())
{
    juce::MessageManager::callAsync ([presenter = juce::WeakReference<QV_CalloutPresenter> (this), notification]
    {
        // Posted from the destructor too: by then the presenter and its listener list are gone.
        if (auto* livePresenter = presenter.get())
            livePresenter->listeners.call (notification);
    });
}

//==============================================================================
void QV_CalloutPresenter::componentMovedOrResized (juce::Component& component, bool, bool)
{
    // Only the current anchor moves the box; once the anchor is deleted the safe pointer is null
    // and matches nothing.
    if (&component == anchorComponent.getComponent() && calloutBox != nullptr)
        calloutBox->updatePosition (targetAreaOf (component), availableArea());
    else if (&component == &parentComponent)
        transparentLayer.setBounds (layerBounds());
}

void QV_CalloutPresenter::componentVisibilityChanged (juce::Component& component)
{
    // When the framework hides the box, as after Escape, this removes the layer while calloutBox
    // still exists.
    if (component.getName() == calloutBoxName)
        updateTransparentLayerVisibility (calloutBox != nullptr && calloutBox->isVisible());
}

void QV_CalloutPresenter::componentNameChanged (juce::Component& component)
{
    if (component.getName() == calloutBoxName)
        updateTransparentLayerVisibility (component.isVisible());
}

void QV_CalloutPresenter::componentBeingDeleted (juce::Component& component)
{
    if (component.getName() == calloutBoxName)
        component.removeComponentListener (this);
}

void QV_CalloutPresenter::mouseDown (const juce::MouseEvent& event)
{
    // layerClicksIgnored is set for a box that is not dismissible, so clicks on the layer leave
    // such a box up.
    if (event.originalComponent == &transparentLayer && calloutBox != nullptr && ! layerClicksIgnored)
        hideCurrentCallout();
}
