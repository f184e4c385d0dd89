/*
 * Shows one page of a list at a time and slides between pages, by dragging to a neighbour or by an
 * animation toward any page. The pages are entries that may become empty, and the panel listens to
 * each one's mouse. A slide is the state fromIndex, toIndex and progress (0 to 1): mouseDrag or
 * the animator's callbacks move it, and resized turns it into page positions.
 * resetOngoingTransition ends any slide and leaves only the current page shown, and listeners hear
 * of the page count, the current page and each slide's start and end.
 */
#include "kit/lists/QV_CarouselPanel.h"

#include "kit/images/QV_Icons.h"

#include <cmath>

QV_CarouselPanel::QV_CarouselPanel (QV_GraphicThemes& themes, float threshold, int transitionDurationMs)
    : flickThreshold (threshold),
      leftDragHandle (QV_Icons::getEditIcon(), 0.4f, juce::Colours::grey, themes),
      rightDragHandle (QV_Icons::getEditIcon(), 0.4f, juce::Colours::grey, themes),
      animationDuration (transitionDurationMs)
{
    animator.onValue = [this] (double value) { animatorValueChanged (value); };
    animator.onFinished = [this] { animatorFinished(); };

    if (dragHandlesEnabled)
    {
        addChildComponent (leftDragHandle, 2);
        addChildComponent (rightDragHandle, 2);
    }
}

QV_CarouselPanel::~QV_CarouselPanel()
{
    animator.clear();

    // The pages outlive the carousel in their owners' hands: they must not keep calling it.
    for (auto& item : items)
        if (auto* page = item.get())
            page->removeMouseListener (this);
}

//==============================================================================
void QV_CarouselPanel::insertItem (int, juce::Component& item, bool)
{
    // The index and flag are ignored: each page is appended at the end, and the first one added
    // becomes current without a slide.
    items.add (&item);
    item.addMouseListener (this, false);
    listeners.call ([] (Listener& l) { l.numberOfItemsChanged(); });

    if (items.size() == 1)
        setCurrentItem (item, false);

    updateDragHandlesVisibility (false);
    resized();
}

void QV_CarouselPanel::removeItem (juce::Component& item)
{
    // Any slide is ended first, since removing an entry shifts the indices that fromIndex and
    // toIndex refer to.
    resetOngoingTransition();

    // Removing the current page leaves no current page rather than picking a neighbour; listeners
    // get -1 as the new index.
    if (currentItem.get() == &item)
    {
        const auto formerIndex = getIndexOfItem (item);
        removeChildComponent (&item);
        currentItem = nullptr;
        listeners.call ([formerIndex] (Listener& l) { l.currentItemChanged (-1, formerIndex); });
    }

    if (const auto index = getIndexOfItem (item); index >= 0)
    {
        items.remove (index);
        item.removeMouseListener (this);
    }

    listeners.call ([] (Listener& l) { l.numberOfItemsChanged(); });
    resized();
}

void QV_CarouselPanel::setCurrentItem (juce::Component& item, bool animate)
{
    if (currentItem.get() == &item)
        return;

    // The slide runs from progress 0 toward 1 while currentItem already points at the new page, so
    // listeners below hear the new index as the slide begins.
    if (currentItem != nullptr && animate)
    {
        startSlide (indexOfCurrentItem(), getIndexOfItem (item));
        animator.start (progress, 1.0, animationDuration);
        listeners.call ([] (Listener& l) { l.transitionStarted(); });
    }

    const auto formerIndex = indexOfCurrentItem();
    currentItem = &item;
    updateDragHandlesVisibility (false);

    const auto newIndex = getIndexOfItem (item);
    listeners.call ([newIndex, formerIndex] (Listener& l) { l.currentItemChanged (newIndex, formerIndex); });

    if (animate)
        addAndMakeVisible (item);
    else
        onlyMakeVisibleItemsInRange (newIndex, newIndex);

    // The new page is placed before the first step of a slide, or at once without one.
    resized();
}

int QV_CarouselPanel::getIndexOfItem (juce::Component& item) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items.getReference (i).get() == &item)
            return i;

    return -1;
}

int QV_CarouselPanel::indexOfCurrentItem() const
{
    if (auto* page = currentItem.get())
        return getIndexOfItem (*page);

    return -1;
}

// Pages between the two indices, both ends included, become children at z-order 1 and all others
// are removed, so a slide from 1 to 4 shows pages 1 to 4; empty entries are skipped.
void QV_CarouselPanel::onlyMakeVisibleItemsInRange (int firstIndex, int secondIndex)
{
    const auto lowest = juce::jmin (firstIndex, secondIndex);
    const auto highest = juce::jmax (firstIndex, secondIndex);

    for (int i = 0; i < items.size(); ++i)
    {
        auto* page = items.getReference (i).get();

        if (page == nullptr)
            continue;

        if (i >= lowest && i <= highest)
            addAndMakeVisible (page, 1);
        else
            removeChildComponent (page);
    }
}

void QV_CarouselPanel::updateDragHandlesVisibility (bool hide)
{
    const auto current = indexOfCurrentItem();
    auto showLeft = false;
    auto showRight = false;

    // With fewer than two pages no handle shows; otherwise the left one shows unless the current
    // page is first, the right one unless it is last.
    if (items.size() >= 2)
    {
        showLeft = current != 0;
        showRight = current == 0 || current != items.size() - 1;
    }

    if (transitionOngoing || hide)
        showLeft = showRight = false;

    leftDragHandle.setVisible (showLeft);
    rightDragHandle.setVisible (showRight);
}

void QV_CarouselPanel::setDragHandleHeight (int newHeight)
{
    dragHandleHeight = newHeight;
    resized();
}

//==============================================================================
void QV_CarouselPanel::startSlide (int fromItem, int toItem)
{
    animator.stopTicking();
    onlyMakeVisibleItemsInRange (fromItem, toItem);
    transitionOngoing = true;
    progress = 0.0f;
    fromIndex = fromItem;
    toIndex = toItem;
    lastProgressDelta = 0.0f;
    resized();
}

void QV_CarouselPanel::startTransitionBasedOnOffset (float offset)
{
    const auto current = indexOfCurrentItem();

    // A current page that is not in the list has no neighbours to slide to.
    if (current < 0)
        return;

    // A negative offset (dragging left) goes to the next page unless it is the last or
    // forwardDragBlocked is set; a positive one goes to the previous page; zero starts nothing.
    if (offset < 0.0f && current < items.size() - 1 && ! forwardDragBlocked)
        startSlide (current, current + 1);
    else if (offset > 0.0f && current > 0)
        startSlide (current, current - 1);
}

void QV_CarouselPanel::resetOngoingTransition()
{
    transitionOngoing = false;
    progress = 0.0f;
    fromIndex = -1;
    toIndex = -1;
    lastProgressDelta = 0.0f;

    // transitionFinished is sent here only when an animation was running and is cleared.
    if (animator.isRunning())
    {
        animator.clear();
        listeners.call ([] (Listener& l) { l.transitionFinished(); });
    }

    // Only the current page stays a child; with no current page, index -1 removes every page.
    const auto current = indexOfCurrentItem();
    onlyMakeVisibleItemsInRange (current, current);
    updateDragHandlesVisibility (false);
    resized();
}

void QV_CarouselPanel::animateProgressTo (double target)
{
    animator.start (progress, target, animationDuration);
}

void QV_CarouselPanel::animatorValueChanged (double value)
{
    lastProgressDelta = std::abs ((float) value - progress);
    progress = (float) value;
    resized();
}

void QV_CarouselPanel::animatorFinished()
{
    resetOngoingTransition();
    listeners.call ([] (Listener& l) { l.transitionFinished(); });
}

//==============================================================================
void QV_CarouselPanel::addListener (Listener* listener)
{
    listeners.add (listener);
}

void QV_CarouselPanel::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void QV_CarouselPanel::mouseDown (const juce::MouseEvent&)
{
    if (dragDisabled || animator.isRunning())
        return;

    updateDragHandlesVisibility (true);
}

void QV_CarouselPanel::mouseDrag (const juce::MouseEvent& event)
{
    if (dragDisabled || animator.isRunning() || currentItem == nullptr)
        return;

    const auto dx = (float) juce::roundToInt (event.position.x - event.mouseDownPosition.x);

    if (! transitionOngoing)
    {
        startTransitionBasedOnOffset (dx);
        return;
    }

    const auto slideGoesForward = toIndex > fromIndex;

    // Dragging back across the start point starts a slide the other way; at the first or last page
    // nothing starts and the old slide stays.
    if ((dx < 0.0f) != slideGoesForward)
        startTransitionBasedOnOffset (dx);

    if (getWidth() <= 0)
        return;

    // Progress is the fraction of the width dragged, either way: on a 400-pixel panel a dx of -100
    // gives 0.25, and lastProgressDelta keeps this move's change for mouseUp.
    const auto newProgress = std::abs (dx / (float) getWidth());
    lastProgressDelta = std::abs (newProgress - progress);
    progress = newProgress;
    resized();
}

void QV_CarouselPanel::mouseUp (const juce::MouseEvent& event)
{
    if (dragDisabled || animator.isRunning())
        return;

    // A release within two pixels of the press, or with no slide under way, counts as a tap and
    // puts the current page back.
    if (event.getDistanceFromDragStart() <= 2 || ! transitionOngoing)
    {
        resetOngoingTransition();
        return;
    }

    // A slide short of dragCompletionProgress whose last move changed progress by no more than
    // flickThreshold goes back to its start; a longer drag or a faster last move completes it.
    if (progress <= dragCompletionProgress && lastProgressDelta <= flickThreshold)
    {
        animateProgressTo (0.0);
        return;
    }

    animateProgressTo (1.0);

    // The destination becomes current at once, without a slide of its own, while the animator
    // carries progress on to 1.
    if (juce::isPositiveAndBelow (toIndex, items.size()))
        if (auto* target = items.getReference (toIndex).get())
            setCurrentItem (*target, false);
}

void QV_CarouselPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (transitionOngoing)
    {
        // Pages from fromIndex to toIndex, both included, lie side by side, shifted left by the
        // distance to toIndex times progress: from 2 to 3 on a 100-pixel panel at 0.25, page 2
        // sits at -25 and page 3 at 75.
        const auto step = fromIndex <= toIndex ? 1 : -1;

        for (auto i = fromIndex;; i += step)
        {
            if (juce::isPositiveAndBelow (i, items.size()))
            {
                if (auto* page = items.getReference (i).get())
                {
                    const auto x = (float) ((i - fromIndex) * w) - (float) ((toIndex - fromIndex) * w) * progress;
                    page->setBounds (juce::roundToInt (x), 0, w, h);
                }
            }

            if (i == toIndex)
                break;
        }
    }
    else if (auto* page = currentItem.get())
    {
        page->setBounds (0, 0, w, h);
    }

    // The left handle takes up to dragHandleMaxWidth from the left edge and the right one up to
    // the same from what is left, so they never overlap; a negative height counts as 0.
    const auto leftWidth = juce::jmin (w, dragHandleMaxWidth);
    const auto rightWidth = juce::jmin (w - leftWidth, dragHandleMaxWidth);
    const auto handleHeight = juce::jmax (dragHandleHeight, 0);
    leftDragHandle.setBounds (0, 0, leftWidth, handleHeight);
    rightDragHandle.setBounds (w - rightWidth, 0, rightWidth, handleHeight);
}
