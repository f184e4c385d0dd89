/*
 * Uses a carousel as a page stack. Pushing appends a page and slides to it. Popping slides back
 * and queues the last page, which leaves the carousel only when the carousel reports that the
 * slide finished. Clicks are switched off between the start and finish reports, and both
 * operations return early while the carousel animates.
 */
#include "kit/lists/QV_CarouselStackPanel.h"

#include <utility>

QV_CarouselStackPanel::QV_CarouselStackPanel (QV_GraphicThemes& themes, float flickThreshold, int transitionDurationMs)
    : carousel (themes, flickThreshold, transitionDurationMs)
{
    // Forward drags would reveal pages beyond the current one, which a stack never shows.
    carousel.setForwardDragBlocked (true);
    addAndMakeVisible (carousel);
    carousel.addListener (this);
}

QV_CarouselStackPanel::~QV_CarouselStackPanel()
{
    carousel.removeListener (this);
}

void QV_CarouselStackPanel::pushItem (juce::Component& item)
{
    if (carousel.isAnimating())
        return;

    // Read before inserting: with no current page, setCurrentItem switches at once instead of
    // sliding.
    const auto hadPages = carousel.getNumItems() > 0;
    carousel.insertItem (carousel.getNumItems(), item, false);
    carousel.setCurrentItem (item, hadPages);
}

void QV_CarouselStackPanel::popItem()
{
    if (carousel.isAnimating())
        return;

    const auto& items = carousel.getItems();

    if (items.isEmpty())
        return;

    // The popped page stays shown during the slide back, so it is removed in transitionFinished;
    // the contains check queues it once across repeated pops.
    if (auto* last = items.getLast().get(); last != nullptr && ! pagesToRemove.contains (last))
        pagesToRemove.add (last);

    auto previousIndex = 0;

    // For example, current index 2 gives 1; index 0 or absent (-1) stays at 0 through jmax.
    if (auto* current = carousel.getCurrentItem())
        previousIndex = juce::jmax (0, carousel.getIndexOfItem (*current) - 1);

    if (auto* previous = items[previousIndex].get())
        carousel.setCurrentItem (*previous, true);
}

void QV_CarouselStackPanel::resized()
{
    carousel.setBounds (getLocalBounds());
}

//==============================================================================
void QV_CarouselStackPanel::currentItemChanged (int, int)
{
}

void QV_CarouselStackPanel::transitionStarted()
{
    setInterceptsMouseClicks (false, false);
}

void QV_CarouselStackPanel::transitionFinished()
{
    setInterceptsMouseClicks (true, true);

    // Emptied before removing, so a finish reported again by removeItem finds nothing queued.
    const auto toRemove = std::exchange (pagesToRemove, {});

    for (const auto& page : toRemove)
        if (auto* component = page.get())
            carousel.removeItem (*component);
}
