/*
 * Implements the list's row wrapper. Each Item keeps its content inside its border and paints the
 * selection or the press highlight. It turns mouse input into the list's click, double-click,
 * selection and reorder-drag behaviour. A press counts only when it lands on the item itself and
 * the item is enabled. A release within 19 pixels of the press is a click: it first selects the
 * item when the list allows it, then tells the listeners and onItemClicked. It stops as soon as
 * the item is deleted. A drag starts a reorder through the list's drag handler once it passes 6
 * pixels.
 */
#include "kit/lists/QV_ListPanel.h"

namespace
{
constexpr int highlightDurationMs = 250;
constexpr int maximumClickDistance = 19;
constexpr int minimumReorderDragDistance = 6;

// Re-running resized() lays the content out again inside the border after a Selectable content has
// changed its state.
void showSelectionOn (QV_ListPanel::Item& item, bool isSelected)
{
    if (auto* selectable = dynamic_cast<QV_ListPanel::Selectable*> (item.content))
        selectable->setSelected (isSelected);

    item.repaint();
    item.resized();
}
} // namespace

//==============================================================================
QV_ListPanel::Item::Item (juce::Component* contentToShow, bool shouldOwnContent, QV_ListPanel& ownerList,
                          bool isSelectable)
    : content (contentToShow), ownsContent (shouldOwnContent), owner (ownerList), selectable (isSelectable)
{
    if (content != nullptr)
        addAndMakeVisible (content);

    setRepaintsOnMouseActivity (true);
}

QV_ListPanel::Item::~Item()
{
    // Clearing the weak reference first makes the pending highlight clear and the list's
    // selectedItem see null from here on.
    masterReference.clear();
    QV_CancellableLambdaInvoker::cancel (pendingHighlightClear);

    // setDragHandle() registered this item as a mouse listener on the handle, so the item must
    // leave it before it is freed.
    if (auto* handle = dragHandle.get())
        handle->removeMouseListener (this);

    if (ownsContent)
        delete content;
}

void QV_ListPanel::Item::highlight()
{
    highlighted = true;
    repaint();

    // A later press replaces the handle without cancelling this clear, so the clear holds the
    // item weakly: it must not touch an item destroyed in the meantime.
    pendingHighlightClear = QV_CancellableLambdaInvoker::callAfterDelay (
        highlightDurationMs,
        [weakItem = juce::WeakReference<Item> (this)]
        {
            if (auto* item = weakItem.get())
            {
                item->highlighted = false;
                item->repaint();
            }
        });
}

void QV_ListPanel::Item::setDragHandle (juce::Component* handle)
{
    if (auto* oldHandle = dragHandle.get())
        oldHandle->removeMouseListener (this);

    dragHandle = handle;

    // The handle's own presses reach the item, so a drag can start from it.
    if (handle != nullptr)
        handle->addMouseListener (this, false);
}

//==============================================================================
bool QV_ListPanel::Item::pressStartedHereAndEnabled (const juce::MouseEvent& e) const
{
    // Presses that reach the item from its drag handle carry the handle as originalComponent, so
    // they never count as clicks or press highlights.
    return e.originalComponent == this && isEnabled();
}

void QV_ListPanel::Item::mouseDown (const juce::MouseEvent& e)
{
    if (pressStartedHereAndEnabled (e) && owner.highlightOnPress)
        highlight();
}

void QV_ListPanel::Item::mouseDrag (const juce::MouseEvent& e)
{
    if (! owner.reorderEnabled)
        return;

    // With a handle set, only drags that began on the handle start a reorder; without one, any
    // drag the item receives does.
    if (auto* handle = dragHandle.get(); handle != nullptr && e.originalComponent != handle)
        return;

    auto* container = owner.dragContainer.get();

    if (container == nullptr || container->isDragAndDropActive())
        return;

    // Drags shorter than 6 pixels are ignored, so a click that wobbles slightly does not start a
    // reorder.
    if (e.getDistanceFromDragStart() < minimumReorderDragDistance)
        return;

    owner.dragAndDropHandler.beginDrag (*this);
}

void QV_ListPanel::Item::mouseUp (const juce::MouseEvent& e)
{
    if (! pressStartedHereAndEnabled (e) || e.getDistanceFromDragStart() > maximumClickDistance)
        return;

    auto& list = owner;
    // The checker notices when the selection or a listener deletes this item. After that, neither
    // the remaining listeners nor onItemClicked are reached, since they would be handed a freed
    // item.
    const BailOutChecker checker (this);

    // Clicking the item that is already selected does not select it again, so selectedItemChanged
    // fires only on a real change.
    if (list.selectionEnabled && selectable && list.selectedItem.get() != this)
    {
        select();

        if (checker.shouldBailOut())
            return;
    }

    list.listeners.callChecked (checker, [&list, this] (Listener& l) { l.itemClicked (list, *this); });

    if (checker.shouldBailOut())
        return;

    if (list.onItemClicked)
        list.onItemClicked (list, *this);
}

void QV_ListPanel::Item::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! pressStartedHereAndEnabled (e) || e.getDistanceFromDragStart() > maximumClickDistance)
        return;

    auto& list = owner;
    const BailOutChecker checker (this);
    list.listeners.callChecked (checker, [&list, this] (Listener& l) { l.itemDoubleClicked (list, *this); });
}

void QV_ListPanel::Item::select()
{
    auto& list = owner;
    // The previous item is kept weakly, so it is repainted unselected only if it still exists.
    const juce::WeakReference<Item> previous = list.selectedItem;
    list.selectedItem = this;

    if (auto* previousItem = previous.get())
        showSelectionOn (*previousItem, false);

    showSelectionOn (*this, true);

    const BailOutChecker checker (this);
    list.listeners.callChecked (checker, [&list] (Listener& l) { l.selectedItemChanged (list); });
}

//==============================================================================
void QV_ListPanel::Item::paint (juce::Graphics& g)
{
    // The press highlight shows only while highlightOnPress is on, so turning that off also hides
    // a highlight whose clear is still pending.
    if (owner.selectedItem.get() == this || (highlighted && owner.highlightOnPress))
        g.fillAll (highlightColour);
}

void QV_ListPanel::Item::resized()
{
    if (content == nullptr)
        return;

    // With a border of 2 on the left and 3 on the right in a 100-pixel item, the content is 95
    // pixels wide and starts at x = 2.
    const auto horizontalBorder = border.getLeft() + border.getRight();
    const auto verticalBorder = border.getTop() + border.getBottom();

    content->setBounds (juce::roundToInt (border.getLeft()), juce::roundToInt (border.getTop()),
                        juce::roundToInt ((float) getWidth() - horizontalBorder),
                        juce::roundToInt ((float) getHeight() - verticalBorder));
}
