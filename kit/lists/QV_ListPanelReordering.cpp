/*
 * Lets the user reorder the items of one list panel by dragging them. beginDrag snapshots the
 * current order, hides the dragged item and passes a shadowed image of it to the container's drag
 * machinery. While the pointer moves over the content, Content maps the position to an item
 * placement, the handler previews the insertion index, and the viewport autoscrolls near its
 * edges. A drop turns the placement into a new index reported through onItemReordered; an abort or
 * the container's drag-ended notice restores alpha, visibility and inertial scrolling.
 */
#include "kit/lists/QV_ListPanel.h"

namespace
{
// Alpha given to every item while a drag is previewed; items already at this value are not set
// again.
constexpr float previewAlpha = 0.9f;
// Distance in pixels from the visible edge within which the viewport autoscrolls, moving at most
// autoScrollMaximumSpeed pixels per step, with steps repeated every autoScrollRepeatMs.
constexpr int autoScrollBorder = 40;
constexpr int autoScrollMaximumSpeed = 15;
constexpr int autoScrollRepeatMs = 10;
// Extra width and height of the drag image beyond the item, leaving room for the drop shadow drawn
// with radius 8 and offset {2, 2}.
constexpr int dragImageMargin = 10;
} // namespace

//==============================================================================
QV_ListPanel::Content::Content (QV_ListPanel& ownerList) : owner (ownerList) {}

bool QV_ListPanel::Content::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts only items whose owner is this very panel, so a drag coming from another list panel
    // is refused here.
    auto* item = dynamic_cast<Item*> (details.sourceComponent.get());
    return item != nullptr && &item->owner == &owner;
}

void QV_ListPanel::Content::itemDragMove (const SourceDetails& details)
{
    auto& handler = owner.dragAndDropHandler;
    handler.previewInsertionPoint (handler.getItemPlacement (details.localPosition.toFloat()));

    // autoScroll wants the position relative to the visible area, not the content: a content y of
    // 530 with the view at y 500 gives 30, inside the 40 pixel border, so the viewport scrolls.
    const auto inVisibleArea = details.localPosition - owner.viewport.getViewPosition();

    // The auto-repeat keeps drag moves arriving every 10 ms while the pointer stands still, so
    // scrolling goes on near the edge.
    if (owner.viewport.autoScroll (inVisibleArea.x, inVisibleArea.y, autoScrollBorder, autoScrollMaximumSpeed))
        juce::Desktop::getInstance().beginDragAutoRepeat (autoScrollRepeatMs);
}

void QV_ListPanel::Content::itemDropped (const SourceDetails& details)
{
    auto& handler = owner.dragAndDropHandler;
    // The drop's position is mapped the same way as during the moves, so the drop lands where the
    // preview last showed it.
    handler.finaliseTransation (handler.getItemPlacement (details.localPosition.toFloat()));
}

//==============================================================================
QV_ListPanel::ViewportThatNotifies::ViewportThatNotifies (QV_ListPanel& ownerList)
    : juce::Viewport (juce::String()), owner (ownerList)
{
}

void QV_ListPanel::ViewportThatNotifies::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    // A layout of the whole list shows the items near the view once it has placed them all.
    if (! owner.layingOutWholeList)
        owner.showItemsNearView (false);

    if (owner.onVisibleAreaChanged)
        owner.onVisibleAreaChanged (owner, newVisibleArea);
}

void QV_ListPanel::ViewportThatNotifies::setViewPosition (int xPixelsOffset, int yPixelsOffset)
{
    // Forwards to the Point overload, so both ways of moving the view flush the pending layout
    // first.
    setViewPosition ({ xPixelsOffset, yPixelsOffset });
}

void QV_ListPanel::ViewportThatNotifies::setViewPosition (juce::Point<int> newPosition)
{
    // The position is clamped to the content, whose size a pending layout may still change.
    owner.flushPendingLayout();
    juce::Viewport::setViewPosition (newPosition);
}

//==============================================================================
QV_ListPanel::DragAndDropListContainer::~DragAndDropListContainer()
{
    // Clearing the master reference nulls every weak reference to this container, such as the
    // panel's dragContainer, before the members go.
    masterReference.clear();
}

void QV_ListPanel::DragAndDropListContainer::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void QV_ListPanel::DragAndDropListContainer::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

void QV_ListPanel::DragAndDropListContainer::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    // Iterates a copy so a listener may add or remove listeners during its call; contains skips
    // any removed meanwhile.
    for (auto* listener : juce::Array<Listener*> (listeners))
        if (listeners.contains (listener))
            listener->dragOperationStarted (details, *this);
}

void QV_ListPanel::DragAndDropListContainer::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details)
{
    for (auto* listener : juce::Array<Listener*> (listeners))
        if (listeners.contains (listener))
            listener->dragOperationEnded (details, *this);
}

//==============================================================================
QV_ListPanel::DragAndDropListHandler::DragAndDropListHandler (QV_ListPanel& ownerList)
    : owner (ownerList), placeholder (new juce::Component ("Header"), true, ownerList, false)
{
    // The placeholder takes no mouse clicks, neither itself nor its children.
    placeholder.setInterceptsMouseClicks (false, false);
}

QV_ListPanel::DragAndDropListHandler::~DragAndDropListHandler()
{
    if (auto* container = owner.dragContainer.get())
        container->removeListener (this);
}

void QV_ListPanel::DragAndDropListHandler::setContainer (DragAndDropListContainer* newContainer)
{
    // The handler stays registered with the panel's current container only; the old one loses it
    // before the pointer changes.
    if (auto* oldContainer = owner.dragContainer.get())
        oldContainer->removeListener (this);

    owner.dragContainer = newContainer;

    if (newContainer != nullptr)
        newContainer->addListener (this);
}

void QV_ListPanel::DragAndDropListHandler::beginDrag (Item& item)
{
    auto* container = owner.dragContainer.get();

    // Without a container no drag can start, and no state is touched.
    if (container == nullptr)
        return;

    // An earlier transaction is cleaned up first, so its dragged item is visible again before this
    // one is hidden.
    abortTransaction();
    transactionActive = true;

    // previewOrder is the order before the dragged item leaves it; formerIndex below is read from
    // it.
    previewOrder = juce::Array<Item*> (owner.items.begin(), owner.items.size());

    if (owner.onReorderDragStarted)
        owner.onReorderDragStarted (owner, item);

    previewing = true;

    for (auto* shown : previewOrder)
        if (shown->getAlpha() != previewAlpha)
            shown->setAlpha (previewAlpha);

    // Kinetic scrolling is off for the whole drag, so the pointer's moves don't also fling the
    // list; stopPreviewingCurrentTransaction turns it back on.
    owner.inertialHandler.enabled = false;
    // Laid out while previewing, so the panel treats the items as possibly out of order while the
    // drag lasts.
    layOutAndRepaintList();

    // The index is taken before the item leaves previewOrder: dragging the third item records
    // formerIndex 2.
    draggedItems.add ({ &item, previewOrder.indexOf (&item) });
    item.setInterceptsMouseClicks (false, false);
    // The item is hidden rather than removed, so it stays the drag's source component.
    item.setVisible (false);
    previewOrder.removeFirstMatchingValue (&item);

    const juce::ScaledImage image (createDragImage (item), 1.0);

    if (auto* handle = item.dragHandle.get())
    {
        const auto handleBounds = handle->getBounds();
        // Centres the drag image on the handle: a handle at (300, 10), 40 wide and 30 high, gives
        // the offset (-320, -25).
        const juce::Point<int> offset (-(handleBounds.getX() + handleBounds.getWidth() / 2),
                                       -(handleBounds.getY() + handleBounds.getHeight() / 2));
        container->startDragging ({}, &item, image, false, &offset);
    }
    else
    {
        container->startDragging ({}, &item, image, false);
    }

    owner.repaint();

    if (auto* parent = owner.getParentComponent())
        parent->repaint();
}

juce::Image QV_ListPanel::DragAndDropListHandler::createDragImage (Item& item)
{
    const auto width = item.getWidth();
    const auto height = item.getHeight();

    // Transparent image; the shadow goes under the item's rectangle and the snapshot is drawn over
    // it at the top-left, so the shadow shows only below and to the right.
    juce::Image image (juce::Image::ARGB, width + dragImageMargin, height + dragImageMargin, true);
    juce::Graphics g (image);
    juce::DropShadow (juce::Colours::black, 8, { 2, 2 }).drawForRectangle (g, { 0, 0, width, height });

    const auto snapshot =
        item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    g.drawImageAt (snapshot, 0, 0);
    return image;
}

//==============================================================================
QV_ListPanel::DragAndDropListHandler::ItemPlacement
QV_ListPanel::DragAndDropListHandler::getItemPlacement (juce::Point<float> point) const
{
    // A placementFunction, when set, decides alone.
    const auto displayed = owner.getItemsToDisplay();

    if (placementFunction)
        return placementFunction (draggedItems.isEmpty() ? nullptr : draggedItems.getFirst().item, point, displayed);

    // The point goes before the first displayed item whose vertical centre lies below it: items at
    // y 0 and 50, each 50 high, have centres 25 and 75, so y 60 lands before the second.
    for (auto* item : displayed)
        if ((float) (item->getY() + item->getHeight() / 2) > point.y)
            return { item, true };

    // Past every centre it goes after the last item; with nothing displayed, getLast yields
    // nullptr, which the callers treat as no placement.
    return { displayed.getLast(), false };
}

void QV_ListPanel::DragAndDropListHandler::previewInsertionPoint (ItemPlacement placement)
{
    // Moves are ignored unless a drag started by beginDrag is being previewed.
    if (! previewing)
        return;

    if (placement.item == nullptr)
    {
        insertionIndex = -1;
    }
    else
    {
        // The layout is redone only when the index changes, so repeated moves over the same slot
        // cost nothing.
        const auto index = owner.getItemsToDisplay().indexOf (placement.item) + (placement.insertBefore ? 0 : 1);

        if (index == insertionIndex)
            return;

        insertionIndex = index;
    }

    layOutAndRepaintList();
}

void QV_ListPanel::DragAndDropListHandler::finaliseTransation (ItemPlacement placement)
{
    if (placement.item == nullptr)
    {
        abortTransaction();
        return;
    }

    const auto newIndex = owner.getItemsToDisplay().indexOf (placement.item) + (placement.insertBefore ? 0 : 1);
    // Read before abortTransaction clears draggedItems.
    const auto dragged = draggedItems.isEmpty() ? DraggedItem() : draggedItems.getFirst();

    // The list is restored before the callback runs, so onItemReordered sees opaque, visible,
    // clickable items.
    abortTransaction();

    if (owner.onItemReordered)
        owner.onItemReordered (owner, dragged.item, dragged.formerIndex, newIndex);
}

void QV_ListPanel::DragAndDropListHandler::abortTransaction()
{
    // Cleanup happens once per transaction, even when a drop is followed by the container's
    // drag-ended notice.
    if (! transactionActive)
        return;

    stopPreviewingCurrentTransaction();
    transactionActive = false;
    insertionIndex = -1;
    layOutAndRepaintList();
    previewOrder.clear();
    draggedItems.clear();
}

void QV_ListPanel::DragAndDropListHandler::stopPreviewingCurrentTransaction()
{
    previewing = false;

    // Every item's alpha is reset, not only those in previewOrder.
    for (auto* item : owner.items)
        item->setAlpha (1.0f);

    for (auto& dragged : draggedItems)
    {
        dragged.item->setAlpha (1.0f);
        dragged.item->setInterceptsMouseClicks (true, true);
        dragged.item->setVisible (true);
    }

    insertionIndex = -1;
    layOutAndRepaintList();
    owner.inertialHandler.enabled = true;
    layOutAndRepaintList();
}

void QV_ListPanel::DragAndDropListHandler::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&,
                                                               DragAndDropListContainer&)
{
    // Ends the transaction however the drag ended; after a drop it has already ended, so this does
    // nothing.
    abortTransaction();
}

void QV_ListPanel::DragAndDropListHandler::layOutAndRepaintList()
{
    owner.resized();
    owner.repaint();

    if (auto* parent = owner.getParentComponent())
        parent->repaint();
}
