#include "kit/lists/QV_ListPanel.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

namespace
{
// The shortest length given to the layout along the scrolling axis. A list whose items need
// more gets their length instead (see lengthNeededBy), so no item is ever shrunk to fit.
constexpr float layoutLength = 50000.0f;

QV_ViewportInertialHandler::Axis inertialAxisFor (QV_ListPanel::Axis axis)
{
    return axis == QV_ListPanel::Axis::vertical ? QV_ViewportInertialHandler::Axis::vertical
                                                : QV_ViewportInertialHandler::Axis::horizontal;
}

/** The extent of laid-out flex or grid items along the axis: from the smallest start to the
    largest end, plus the start margin and the end margin of the items that have them. */
template <typename LayoutItems>
float measureExtent (const LayoutItems& layoutItems, bool vertical)
{
    if (layoutItems.isEmpty())
        return 0.0f;

    auto smallestStart = std::numeric_limits<float>::max(), startMargin = 0.0f;
    auto largestEnd = 0.0f, endMargin = 0.0f;

    for (const auto& layoutItem : layoutItems)
    {
        const auto& bounds = layoutItem.currentBounds;
        const auto start = vertical ? bounds.getY() : bounds.getX();
        const auto end = vertical ? bounds.getBottom() : bounds.getRight();

        if (start < smallestStart)
        {
            smallestStart = start;
            startMargin = vertical ? layoutItem.margin.top : layoutItem.margin.left;
        }

        if (end > largestEnd)
        {
            largestEnd = end;
            endMargin = vertical ? layoutItem.margin.bottom : layoutItem.margin.right;
        }
    }

    return (largestEnd - smallestStart) + startMargin + endMargin;
}

/** The length that flex items need along the axis when none of them shrinks: their preferred
    sizes (flex-basis along the flex direction, otherwise the size or the minimum size) with
    their margins, one after the other. */
float lengthNeededBy (const juce::Array<juce::FlexItem>& flexItems, bool flexDirectionAlongAxis, bool vertical)
{
    auto length = 0.0f;

    for (const auto& flexItem : flexItems)
    {
        const auto size = vertical ? flexItem.height : flexItem.width;
        const auto minimum = vertical ? flexItem.minHeight : flexItem.minWidth;
        auto preferred = size != juce::FlexItem::notAssigned ? size : minimum;

        if (flexDirectionAlongAxis && flexItem.flexBasis > 0.0f)
            preferred = flexItem.flexBasis;

        const auto margins = vertical ? flexItem.margin.top + flexItem.margin.bottom
                                      : flexItem.margin.left + flexItem.margin.right;
        length += juce::jmax (preferred, minimum, 0.0f) + margins;
    }

    return length;
}

bool isAlongVerticalAxis (juce::FlexBox::Direction direction)
{
    return direction == juce::FlexBox::Direction::column || direction == juce::FlexBox::Direction::columnReverse;
}

/** Whether a flex layout puts each item right after the one before it along the axis, in the
    order of the items, wherever the items after it go: one line in the scrolling direction,
    packed at its start, nothing reordered and nothing growing into spare length (nothing
    shrinks either, as the layout is given all the length its items need). Appending items to
    such a layout moves none of those already placed, so the new ones can be placed alone. */
bool placesItemsOneAfterAnother (const juce::FlexBox& flexBox, bool vertical)
{
    const auto along = vertical ? juce::FlexBox::Direction::column : juce::FlexBox::Direction::row;

    if (flexBox.flexDirection != along || flexBox.flexWrap != juce::FlexBox::Wrap::noWrap
        || flexBox.justifyContent != juce::FlexBox::JustifyContent::flexStart)
        return false;

    return std::all_of (flexBox.items.begin(), flexBox.items.end(),
                        [] (const juce::FlexItem& item) { return item.flexGrow == 0.0f && item.order == 0; });
}

/** Hides a component while a batch of changes to its children runs. A hidden component's
    descendants are known not to be showing without asking their window: on X11 that question
    (is the window minimised?) is a round trip to the server, asked at every move, resize and
    removal of a showing component, so tens of thousands of them in a long list stall the
    message thread. Hiding takes the keyboard focus away, so a component that holds it stays
    shown unless what holds it is going anyway. A component that is not showing anyway (its
    page has left the window) is left as it is: hiding it would only walk all it holds. */
class HiddenWhileChanging
{
public:
    enum class Focus
    {
        keep,
        isGoing
    };

    HiddenWhileChanging (juce::Component& componentToHide, Focus focus)
        : component (componentToHide),
          hidden (component.isShowing() && (focus == Focus::isGoing || ! component.hasKeyboardFocus (true)))
    {
        if (hidden)
            component.setVisible (false);
    }

    ~HiddenWhileChanging()
    {
        if (hidden)
            component.setVisible (true);
    }

private:
    juce::Component& component;
    const bool hidden;

    JUCE_DECLARE_NON_COPYABLE (HiddenWhileChanging)
};

} // namespace

//==============================================================================
QV_ListPanel::QV_ListPanel (LayoutDescriptor layout, Axis scrollAxis)
    : layoutDescriptor (std::move (layout)),
      axis (scrollAxis),
      content (*this),
      viewport (*this),
      inertialHandler (viewport, content, inertialAxisFor (scrollAxis)),
      dragAndDropHandler (*this)
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarThickness (-1);
    viewport.setWantsKeyboardFocus (false);
    viewport.setHasFocusOutline (true);
    addAndMakeVisible (viewport);
}

QV_ListPanel::~QV_ListPanel()
{
    cancelPendingUpdate();
    listeners.clear();
    items.clear (true);
    deleteClearedItemsNow();
}

QV_ListPanel::LayoutDescriptor QV_ListPanel::flexList (juce::FlexBox::Direction direction, int itemBasis, float margin)
{
    LayoutDescriptor layout;

    layout.flexBoxGenerator = [direction] (juce::Rectangle<float>)
    {
        juce::FlexBox flexBox;
        flexBox.flexDirection = direction;
        return flexBox;
    };

    layout.flexItemGenerator = [itemBasis, margin] (Item& item, juce::Rectangle<float>)
    {
        return juce::FlexItem (item).withFlex (0.0f, 1.0f, (float) itemBasis).withMargin (margin);
    };

    return layout;
}

void QV_ListPanel::setLayoutDescriptor (LayoutDescriptor newLayout)
{
    layoutDescriptor = std::move (newLayout);
    resized();
}

//==============================================================================
void QV_ListPanel::insertItem (juce::Component* contentToAdd, bool ownsContent, int, bool selectable, bool)
{
    // A new item must show: the cleared ones still in the content leave it first.
    detachClearedItems();

    // Hidden until a layout places it near the view.
    auto* item = items.add (new Item (contentToAdd, ownsContent, *this, selectable));
    content.addChildComponent (item);
    item->border = itemBorder;
    item->resized();

    // Filling a list item by item must not lay all of it out at every insertion.
    triggerAsyncUpdate();
}

void QV_ListPanel::clearAllItems (bool, bool)
{
    deleteClearedItemsNow();

    if (items.isEmpty())
        return;

    // The reorder transaction holds plain pointers to the items.
    dragAndDropHandler.abortTransaction();

    {
        const HiddenWhileChanging offScreen (content, HiddenWhileChanging::Focus::isGoing);
        detachItemsFromContent();
        items.clear (true);
        resized();
    }
}

void QV_ListPanel::clearAllItemsDeletingLater()
{
    if (items.isEmpty())
        return;

    dragAndDropHandler.abortTransaction();
    selectedItem = nullptr;

    // The items stay in the content, out of sight, and leave it one by one as they are deleted:
    // taking them all out now would walk every component they hold, twice.
    keepClearedItemsOutOfSight();

    // Appended after any still waiting: all are deleted last first, the newest first. Those
    // still in the content are therefore always the last ones.
    clearedItems.ensureStorageAllocated (clearedItems.size() + items.size());

    for (auto* item : items)
        clearedItems.add (item);

    attachedClearedItems += items.size();
    items.clear (false);
    resized();

    clearedItemsDeleter.deleteLater();
}

void QV_ListPanel::deleteClearedItemsNow()
{
    clearedItemsDeleter.cancel();
    detachClearedItems();
    clearedItems.clear (true);
}

void QV_ListPanel::keepClearedItemsOutOfSight()
{
    // Outside any window the content shows nothing and nothing reaches it; hiding it would only
    // walk all it holds. Should the list come into a window first, it is hidden then.
    if (contentHiddenForClearedItems || ! content.isVisible() || content.getPeer() == nullptr)
        return;

    content.setVisible (false); // takes the keyboard focus away from any item too
    contentHiddenForClearedItems = true;
}

void QV_ListPanel::parentHierarchyChanged()
{
    if (attachedClearedItems > 0)
        keepClearedItemsOutOfSight();
}

void QV_ListPanel::detachLastClearedItem()
{
    jassert (attachedClearedItems > 0);
    auto* item = clearedItems.getLast();
    const auto lastChild = content.getNumChildComponents() - 1;

    // They were appended in order, so the last one is almost always the content's last child.
    const auto index = content.getChildComponent (lastChild) == item ? lastChild : content.getIndexOfChildComponent (item);

    if (index >= 0)
        content.removeChildComponent (index);

    if (--attachedClearedItems == 0)
        showContentAgain();
}

void QV_ListPanel::detachClearedItems()
{
    if (attachedClearedItems == 0)
        return;

    const HiddenWhileChanging offScreen (content, HiddenWhileChanging::Focus::isGoing);
    std::unordered_set<juce::Component*> attached (clearedItems.end() - attachedClearedItems, clearedItems.end());
    detachFromContent (attached);
    attachedClearedItems = 0;
    showContentAgain();
}

void QV_ListPanel::showContentAgain()
{
    if (! std::exchange (contentHiddenForClearedItems, false))
        return;

    content.setVisible (true);
}

void QV_ListPanel::ClearedItemsDeleter::deleteSlice()
{
    // About a frame's worth of deleting, then the loop's other messages have their turn.
    constexpr double sliceMs = 8.0;
    auto& cleared = owner.clearedItems;

    const auto itemsLeft = ! cleared.isEmpty()
                           && LoopPassCaller::runSlice (sliceMs,
                                                        [this, &cleared]
                                                        {
                                                            if (owner.attachedClearedItems > 0)
                                                                owner.detachLastClearedItem();

                                                            cleared.removeLast (1, true);
                                                            return ! cleared.isEmpty();
                                                        });

    if (! itemsLeft)
        slices.stop();
}

void QV_ListPanel::detachItemsFromContent()
{
    detachFromContent ({ items.begin(), items.end() });
}

void QV_ListPanel::detachFromContent (const std::unordered_set<juce::Component*>& children)
{
    // Last child first: each removal then finds its child at once, where deleting the items
    // would look each one up among all the others.
    for (int i = content.getNumChildComponents(); --i >= 0;)
        if (children.count (content.getChildComponent (i)) != 0)
            content.removeChildComponent (i);
}

juce::Array<QV_ListPanel::Item*> QV_ListPanel::getItemsToDisplay() const
{
    // Whoever looks at the items looks at their bounds, so a pending layout runs first.
    const_cast<QV_ListPanel*> (this)->flushPendingLayout();

    if (dragAndDropHandler.previewing)
        return dragAndDropHandler.previewOrder;

    return { items.begin(), items.size() };
}

float QV_ListPanel::computeLayout (juce::Rectangle<float> bounds, bool apply)
{
    flushPendingLayout();

    // Laid out elsewhere than resized() puts them, the items no longer end where it left them.
    if (! apply)
        return layOut (bounds, false).extent;

    laidOutEnd = {};
    const auto extent = layOut (bounds, true).extent;
    showItemsNearView (true);
    return extent;
}

QV_ListPanel::LayoutResult QV_ListPanel::layOut (juce::Rectangle<float> bounds, bool apply)
{
    const auto displayed = getItemsToDisplay();
    const auto gapIndex = dragAndDropHandler.insertionIndex;
    const auto areaOfLength = [&] (float length)
    {
        length = juce::jmax (length, layoutLength);
        return (isVertical() ? bounds.withHeight (length) : bounds.withWidth (length)).toNearestInt();
    };

    auto generateItems = [&] (auto& layoutItems, const auto& generator)
    {
        auto generate = [&] (Item& item)
        {
            auto layoutItem = generator (item, bounds);

            if (! apply)
                layoutItem.associatedComponent = nullptr;

            return layoutItem;
        };

        for (auto* item : displayed)
            layoutItems.add (generate (*item));

        if (gapIndex != -1)
            layoutItems.insert (gapIndex, generate (dragAndDropHandler.placeholder));
    };

    if (layoutDescriptor.gridGenerator)
    {
        auto grid = layoutDescriptor.gridGenerator (bounds);
        generateItems (grid.items, layoutDescriptor.gridItemGenerator);
        grid.performLayout (areaOfLength (layoutLength));
        return { measureExtent (grid.items, isVertical()), false };
    }

    if (layoutDescriptor.flexBoxGenerator)
    {
        auto flexBox = layoutDescriptor.flexBoxGenerator (bounds);
        generateItems (flexBox.items, layoutDescriptor.flexItemGenerator);
        const auto needed = lengthNeededBy (flexBox.items, isAlongVerticalAxis (flexBox.flexDirection) == isVertical(),
                                            isVertical());
        flexBox.performLayout (areaOfLength (needed).toFloat());
        const auto extendable = gapIndex == -1 && ! dragAndDropHandler.previewing
                                && placesItemsOneAfterAnother (flexBox, isVertical());
        return { measureExtent (flexBox.items, isVertical()), extendable };
    }

    return {};
}

void QV_ListPanel::flushPendingLayout()
{
    handleUpdateNowIfNeeded();
}

void QV_ListPanel::handleAsyncUpdate()
{
    if (canLayOutAppendedItemsAlone())
        layOutAppendedItems();
    else
        resized();
}

bool QV_ListPanel::canLayOutAppendedItemsAlone() const
{
    const auto count = laidOutEnd.count;

    return laidOutEnd.lastItem != nullptr && count < items.size() && items[count - 1] == laidOutEnd.lastItem.get()
        && laidOutEnd.bounds == getLocalBounds() && layoutDescriptor.flexBoxGenerator != nullptr
        && layoutDescriptor.gridGenerator == nullptr && ! dragAndDropHandler.previewing
        && dragAndDropHandler.insertionIndex == -1;
}

void QV_ListPanel::layOutAppendedItems()
{
    cancelPendingUpdate();

    const auto vertical = isVertical();
    const auto bounds = getLocalBounds().toFloat();
    const auto firstNew = items.begin() + laidOutEnd.count;
    auto flexBox = layoutDescriptor.flexBoxGenerator (bounds);

    for (auto it = firstNew; it != items.end(); ++it)
        flexBox.items.add (layoutDescriptor.flexItemGenerator (**it, bounds));

    if (! placesItemsOneAfterAnother (flexBox, vertical))
    {
        resized();
        return;
    }

    // The new items are still hidden (see insertItem), so placing them asks nothing of the window.
    const auto start = laidOutEnd.extent;
    const auto length = juce::jmax (lengthNeededBy (flexBox.items, true, vertical), layoutLength);
    flexBox.performLayout (vertical ? bounds.withY (start).withHeight (length)
                                    : bounds.withX (start).withWidth (length));

    laidOutEnd.extent += measureExtent (flexBox.items, vertical);
    laidOutEnd.count = items.size();
    laidOutEnd.lastItem = items.getLast();

    fitContentTo (laidOutEnd.extent);
    showItemsNearView (false);
}

void QV_ListPanel::fitContentTo (float extent)
{
    const auto length = juce::jmax (extent, (float) reservedLength);

    // Resized in place, not moved: the content's position is the scroll position. A size it
    // has already changes nothing (no repaint, no item told).
    if (isVertical())
        content.setSize (getWidth(), juce::roundToInt (length));
    else
        content.setSize (juce::roundToInt (length), getHeight());

    showScrollingFor (length);
}

void QV_ListPanel::reserveLength (int length)
{
    const auto reserved = juce::jmax (0, length);

    if (reserved == reservedLength)
        return;

    reservedLength = reserved;

    // Items laid out one after another end where the last layout left them: only the
    // content's size changes. Any other list is laid out again as a whole.
    flushPendingLayout();

    if (laidOutEnd.lastItem != nullptr && laidOutEnd.count == items.size() && laidOutEnd.bounds == getLocalBounds())
        fitContentTo (laidOutEnd.extent);
    else
        resized();
}

void QV_ListPanel::showScrollingFor (float extent)
{
    const auto vertical = isVertical();
    viewport.setScrollBarsShown (false, false, vertical && extent > (float) getHeight(),
                                 ! vertical && extent > (float) getWidth());
}

void QV_ListPanel::scrollToMakeVisible (juce::Component& descendant)
{
    if (! content.isParentOf (&descendant))
        return;

    flushPendingLayout();

    auto* shown = &descendant;

    while (shown->getParentComponent() != &content)
        shown = shown->getParentComponent();

    const auto vertical = isVertical();
    const auto view = viewport.getViewArea();
    const auto lengthOf = [vertical] (juce::Rectangle<int> r) { return vertical ? r.getHeight() : r.getWidth(); };
    const auto startOf = [vertical] (juce::Rectangle<int> r) { return vertical ? r.getY() : r.getX(); };

    auto target = shown->getBounds();

    if (lengthOf (target) > lengthOf (view))
        target = content.getLocalArea (&descendant, descendant.getLocalBounds());

    auto start = startOf (view);

    if (startOf (target) < start || lengthOf (target) > lengthOf (view))
        start = startOf (target);
    else if (startOf (target) + lengthOf (target) > start + lengthOf (view))
        start = startOf (target) + lengthOf (target) - lengthOf (view);

    if (start != startOf (view))
        viewport.setViewPosition (vertical ? juce::Point<int> (view.getX(), start) : juce::Point<int> (start, view.getY()));
}

//==============================================================================
QV_ListPanel::FocusFollower::FocusFollower (QV_ListPanel& ownerList) : owner (ownerList)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

QV_ListPanel::FocusFollower::~FocusFollower()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void QV_ListPanel::FocusFollower::globalFocusChanged (juce::Component* focusedComponent)
{
    if (focusedComponent != nullptr)
        owner.scrollToMakeVisible (*focusedComponent);
}

//==============================================================================
void QV_ListPanel::setDragContainer (DragAndDropListContainer* container)
{
    dragAndDropHandler.setContainer (container);
}

void QV_ListPanel::addListener (Listener* listener)
{
    listeners.add (listener);
}

void QV_ListPanel::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

QV_ViewportInertialHandler* QV_ListPanel::getInertiaHandler()
{
    return &inertialHandler;
}

//==============================================================================
void QV_ListPanel::resized()
{
    // This is the layout that any pending insertion waits for.
    cancelPendingUpdate();
    const HiddenWhileChanging offScreen (content, HiddenWhileChanging::Focus::keep);
    const juce::ScopedValueSetter<bool> wholeList (layingOutWholeList, true);

    const auto vertical = isVertical();
    savedScrollPosition = vertical ? viewport.getViewPositionY() : viewport.getViewPositionX();

    const auto layout = layOut (getLocalBounds().toFloat(), true);
    const auto extent = layout.extent;
    const auto length = juce::jmax (extent, 0.0f, (float) reservedLength);

    if (layout.extendable && ! items.isEmpty())
        laidOutEnd = { items.getLast(), items.size(), extent, getLocalBounds() };
    else
        laidOutEnd = {};

    const auto contentBounds = vertical ? juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), length)
                                        : juce::Rectangle<float> (0.0f, 0.0f, length, (float) getHeight());
    content.setBounds (contentBounds.toNearestInt());

    showScrollingFor (length);
    viewport.setBounds (getLocalBounds());
    viewport.setViewPosition (vertical ? juce::Point<int> (0, savedScrollPosition)
                                       : juce::Point<int> (savedScrollPosition, 0));

    // Any item may have moved: each one is looked at, as the layout just did.
    showItemsNearView (true);
}

void QV_ListPanel::paint (juce::Graphics&)
{
    // Painted before the items, so they are drawn where they belong.
    flushPendingLayout();
}

bool QV_ListPanel::keyPressed (const juce::KeyPress& key)
{
    flushPendingLayout();

    const auto up = key.isKeyCode (juce::KeyPress::upKey);
    const auto down = key.isKeyCode (juce::KeyPress::downKey);

    if (arrowKeysSelectItems && juce::Component::getCurrentlyFocusedComponent() != &viewport)
        return (up || down) && moveSelectionRequest (up);

    if (up)
        scrollByTenth (0, -1);
    else if (down)
        scrollByTenth (0, 1);
    else if (key.isKeyCode (juce::KeyPress::leftKey))
        scrollByTenth (-1, 0);
    else if (key.isKeyCode (juce::KeyPress::rightKey))
        scrollByTenth (1, 0);
    else
        return false;

    return true;
}

bool QV_ListPanel::moveSelectionRequest (bool towardsStart)
{
    auto* selected = selectedItem.get();
    const auto index = items.indexOf (selected);
    Item* target = nullptr;

    if (towardsStart)
        target = index <= 0 ? items.getFirst() : items[index - 1];
    else if (index < 0)
        target = items.getFirst();
    else
        target = index == items.size() - 1 ? items.getLast() : items[index + 1];

    if (target != nullptr && target != selected)
    {
        const juce::Component::BailOutChecker checker (target);
        listeners.callChecked (checker, [this, target] (Listener& l)
                               { l.listPanelWantsToSelectItemFromKeyPress (*this, *target); });
    }

    return true;
}

void QV_ListPanel::scrollByTenth (int dx, int dy)
{
    const auto position = viewport.getViewPosition();
    const auto x = (int) (position.x + dx * 0.1 * viewport.getWidth());
    const auto y = (int) (position.y + dy * 0.1 * viewport.getHeight());
    viewport.setViewPosition (x, y);
}
