#pragma once

#include "kit/base/QV_ValueAnimator.h"
#include "kit/images/QV_IconComponent.h"
#include "kit/themes/QV_GraphicThemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows one page (any component) at a time out of an ordered list, and changes the current
    page at once or with a horizontal slide eased out over the transition duration, in 16 ms
    steps. It can also follow a horizontal drag and complete or cancel the slide on release
    (off by default), and show two drag handles at its edges (no height by default).

    The carousel never owns its pages: it holds them by weak reference, so a page deleted by
    its owner drops out of lookups (its entry stays until removeItem). Only the pages of a
    running slide, or the current page, are children of the carousel.

    Message thread only.
*/
class QV_CarouselPanel final : public juce::Component
{
public:
    /** Hears the carousel's changes; called the most recently added first. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The current page changed; indices into the page list, -1 for none. Heard at the
            start of a slide. */
        virtual void currentItemChanged (int newIndex, int oldIndex) = 0;
        virtual void numberOfItemsChanged() {}

        /** An animated slide began (a dragged slide reports no start). */
        virtual void transitionStarted() {}

        /** An animated slide ended, or was ended by removeItem. */
        virtual void transitionFinished() {}
    };

    using ItemList = juce::Array<juce::WeakReference<juce::Component>>;

    /** A slide released after a drag completes when its last step moved it by more than the
        flick threshold (a share of the width) or it had gone beyond a third. */
    QV_CarouselPanel (QV_GraphicThemes& themes, float flickThreshold, int transitionDurationMs = 600);
    ~QV_CarouselPanel() override;

    //==============================================================================
    /** Appends the page (the index and the flag are not used), listens to its mouse events,
        and makes it current at once when it is the only page. */
    void insertItem (int index, juce::Component& item, bool unused);

    /** Ends any slide; when the page is current, detaches it and leaves no page current;
        then drops it from the list. The page is not deleted. */
    void removeItem (juce::Component& item);

    /** Makes the page current: with a slide when animate is true and a page is current, at
        once otherwise. Nothing happens when it already is the current page. */
    void setCurrentItem (juce::Component& item, bool animate);

    /** The page's position in the list, -1 when absent. */
    int getIndexOfItem (juce::Component& item) const;

    /** Makes the pages between the two indices (either order) visible children and detaches
        every other page. */
    void onlyMakeVisibleItemsInRange (int firstIndex, int secondIndex);

    /** Shows the handles that lead to a neighbouring page; hides both while a slide runs or
        when asked to. */
    void updateDragHandlesVisibility (bool hide);

    /** Starts a dragged slide toward the next page (negative offset) or the previous one
        (positive offset), when there is one. */
    void startTransitionBasedOnOffset (float offset);

    /** Ends any slide at once and shows only the current page. */
    void resetOngoingTransition();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    const ItemList& getItems() const noexcept { return items; }
    int getNumItems() const noexcept { return items.size(); }
    juce::Component* getCurrentItem() const noexcept { return currentItem.get(); }

    /** Whether a slide, animated or dragged, is being shown. */
    bool isTransitionOngoing() const noexcept { return transitionOngoing; }

    /** Whether the slide animation is running; pushes and pops of a stack are ignored then. */
    bool isAnimating() const noexcept { return animator.isRunning(); }

    float getProgress() const noexcept { return progress; }
    int getAnimationDuration() const noexcept { return animationDuration; }

    /** Replaces the clock that times the slides, in milliseconds; for tests. */
    void setMillisecondCounter (std::function<juce::uint32()> counter)
    {
        animator.millisecondCounter = std::move (counter);
    }

    /** Dragging is off by default. */
    void setDragDisabled (bool shouldBeDisabled) noexcept { dragDisabled = shouldBeDisabled; }
    bool isDragDisabled() const noexcept { return dragDisabled; }

    /** A blocked forward drag never starts a slide toward the next page. */
    void setForwardDragBlocked (bool shouldBeBlocked) noexcept { forwardDragBlocked = shouldBeBlocked; }

    void setDragHandleHeight (int newHeight);

    //==============================================================================
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void resized() override;

    static constexpr int dragHandleMaxWidth = 40;
    static constexpr float dragCompletionProgress = 0.33f;

private:
    int indexOfCurrentItem() const;
    void startSlide (int fromItem, int toItem);
    void animateProgressTo (double target);
    void animatorValueChanged (double value);
    void animatorFinished();

    juce::WeakReference<juce::Component> currentItem;
    ItemList items;
    float flickThreshold;
    bool transitionOngoing = false;
    float progress = 0.0f;
    int fromIndex = -1;
    int toIndex = -1;
    float lastProgressDelta = 0.0f;
    QV_ValueAnimator animator;
    QV_IconComponent leftDragHandle;
    QV_IconComponent rightDragHandle;
    bool dragHandlesEnabled = true;
    int dragHandleHeight = 0;
    int animationDuration;
    bool forwardDragBlocked = false;
    bool dragDisabled = true;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_CarouselPanel)
};
