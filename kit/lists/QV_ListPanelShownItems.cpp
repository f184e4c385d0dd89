#include "kit/lists/QV_ListPanel.h"

#include <algorithm>

// The framework walks through every child of a component at each paint (to clip what covers
// what), each mouse event (to find the component under the pointer) and each search for a
// component to focus, and looks into each visible one. With tens of thousands of items in the
// content those walks held every key and every frame of the window; a hidden item is passed
// at a glance, so only the items near the view are visible.

namespace
{
int startOf (const juce::Component& c, bool vertical)
{
    return vertical ? c.getY() : c.getX();
}

int endOf (const juce::Component& c, bool vertical)
{
    return vertical ? c.getBottom() : c.getRight();
}
} // namespace

//==============================================================================
void QV_ListPanel::showItemsNearView (bool lookAtEveryItem)
{
    const auto toShow = itemsToShow();
    const auto isToShow = [&toShow] (Item* item)
    { return std::find (toShow.begin(), toShow.end(), item) != toShow.end(); };
    const auto hideUnlessToShow = [&] (Item* item)
    {
        if (item != nullptr && item->isVisible() && ! isToShow (item) && ! isDragged (*item))
            item->setVisible (false);
    };

    for (auto& shown : shownItems)
        hideUnlessToShow (shown.get());

    if (lookAtEveryItem)
        for (auto* item : items)
            hideUnlessToShow (item);

    shownItems.clear();

    for (auto* item : toShow)
    {
        if (! isDragged (*item))
            item->setVisible (true);

        shownItems.emplace_back (item);
    }
}

std::vector<QV_ListPanel::Item*> QV_ListPanel::itemsToShow() const
{
    const auto vertical = isVertical();
    const auto view = viewport.getViewArea();
    const auto viewStart = vertical ? view.getY() : view.getX();
    const auto viewLength = vertical ? view.getHeight() : view.getWidth();
    const juce::Range<int> span (viewStart - viewLength, viewStart + 2 * viewLength);

    std::vector<Item*> toShow;
    const auto inOrder = countOfItemsInOrder();

    if (inOrder < 0)
    {
        for (auto* item : items)
            if (isNearView (*item, span))
                toShow.push_back (item);
    }
    else
    {
        // The items placed one after another: their ends grow with their index.
        const auto laidOut = items.begin() + inOrder;
        auto it = std::partition_point (items.begin(), laidOut,
                                        [&] (Item* item) { return endOf (*item, vertical) <= span.getStart(); });

        for (; it != laidOut && startOf (**it, vertical) < span.getEnd(); ++it)
            toShow.push_back (*it);
    }

    // The focused item stays (hiding it would take the focus away), and so do its neighbours,
    // which Tab and Shift-Tab go to next even when the list has been scrolled away from it.
    if (auto* focused = itemWithKeyboardFocus())
    {
        if (const auto index = indexOfItem (*focused, inOrder); index >= 0)
            for (auto* item : { items[index - 1], focused, items[index + 1] })
                if (item != nullptr && std::find (toShow.begin(), toShow.end(), item) == toShow.end())
                    toShow.push_back (item);
    }

    return toShow;
}

bool QV_ListPanel::isNearView (const Item& item, juce::Range<int> span) const
{
    const auto vertical = isVertical();
    return startOf (item, vertical) < span.getEnd() && endOf (item, vertical) > span.getStart();
}

int QV_ListPanel::countOfItemsInOrder() const
{
    // Known from the last layout of the whole list and the appended items placed since: -1
    // when the items may lie anywhere (a grid, a wrapped or reordered layout, a reorder drag).
    const auto count = laidOutEnd.count;

    if (laidOutEnd.lastItem == nullptr || count > items.size() || items[count - 1] != laidOutEnd.lastItem.get() ||
        dragAndDropHandler.previewing || dragAndDropHandler.insertionIndex != -1)
        return -1;

    return count;
}

int QV_ListPanel::indexOfItem (Item& item, int itemsInOrder) const
{
    if (itemsInOrder > 0)
    {
        const auto vertical = isVertical();
        const auto start = startOf (item, vertical);
        const auto laidOut = items.begin() + itemsInOrder;
        auto it = std::partition_point (items.begin(), laidOut,
                                        [&] (Item* other) { return startOf (*other, vertical) < start; });

        for (; it != laidOut && startOf (**it, vertical) == start; ++it)
            if (*it == &item)
                return (int) (it - items.begin());
    }

    return items.indexOf (&item);
}

QV_ListPanel::Item* QV_ListPanel::itemWithKeyboardFocus() const
{
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getParentComponent() == &content)
            if (auto* item = dynamic_cast<Item*> (c); item != nullptr && &item->owner == this)
                return item;

    return nullptr;
}

bool QV_ListPanel::isDragged (const Item& item) const
{
    const auto& dragged = dragAndDropHandler.draggedItems;
    return std::any_of (dragged.begin(), dragged.end(), [&item] (const auto& d) { return d.item == &item; });
}
