#pragma once

#include "kit/lists/QV_CarouselPanel.h"

/** A carousel used as a page stack: a pushed page slides in from the right, and popping
    slides back to the previous page and takes the popped page out of the carousel once the
    slide has finished. Pushes and pops during a slide are ignored, and mouse clicks do not
    reach the panel or its pages while a slide runs.

    The panel owns no page. Message thread only.
*/
class QV_CarouselStackPanel final : public juce::Component,
                                    private QV_CarouselPanel::Listener
{
public:
    /** The carousel gets the threshold and duration; it never slides on to a following page. */
    QV_CarouselStackPanel (QV_GraphicThemes& themes, float flickThreshold, int transitionDurationMs = 600);
    ~QV_CarouselStackPanel() override;

    /** Appends the page and makes it current: at once when it is the first page, with a slide
        otherwise. Ignored while a slide is animating. */
    void pushItem (juce::Component& item);

    /** Slides back to the page before the current one (the first page when the current page
        is the first or is not in the stack) and marks the last page for removal when the
        slide ends. Ignored while a slide is animating. */
    void popItem();

    void resized() override;

    //==============================================================================
    /** The carousel that shows the pages; its owner may read it and listen to it. */
    QV_CarouselPanel carousel;

    /** Pages taken out of the carousel when the running slide finishes. */
    juce::Array<juce::WeakReference<juce::Component>> pagesToRemove;

private:
    void currentItemChanged (int newIndex, int oldIndex) override;
    void transitionStarted() override;
    void transitionFinished() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_CarouselStackPanel)
};
