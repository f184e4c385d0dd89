/*
 * Lays out a header strip, a footer strip, a page between them and a side panel that slides in
 * from the right over a dimming overlay, holding each one by a raw pointer. Each setter swaps a
 * slot through replaceSlot and then calls updateVisualState, which adds or removes children
 * according to the full-page mode and the panel position. resized then places only the components
 * whose parent is this frame. showSidePanel and hideSidePanel set a target through slideTowards
 * and start a 40 ms timer, whose callback steps sidePanelPosition and runs updateVisualState
 * again.
 */
#include "kit/views/QV_PageFrame.h"

#include "kit/base/QV_ChildComponents.h"

QV_PageFrame::QV_PageFrame (QV_GraphicThemes& themes)
    : QV_Component ("Page Frame", themes)
{
    touchBroadcaster.addListener (this);
}

QV_PageFrame::~QV_PageFrame()
{
    touchBroadcaster.removeListener (this);
    listeners.clear();
    stopTimer();
}

//==============================================================================
void QV_PageFrame::setHeader (juce::Component* newHeader)
{
    replaceSlot (header, newHeader);
    updateVisualState();
}

void QV_PageFrame::setFooter (juce::Component* newFooter)
{
    replaceSlot (footer, newFooter);
    updateVisualState();
}

void QV_PageFrame::setSidePanel (juce::Component* newSidePanel)
{
    replaceSlot (sidePanel, newSidePanel);
    updateVisualState();
}

void QV_PageFrame::setContent (juce::Component* newContent, bool isFullPage)
{
    replaceSlot (content, newContent);
    fullPage = isFullPage;
    updateVisualState();
}

void QV_PageFrame::setMainContent (juce::Component* newContent)
{
    setContent (newContent, fullPage);
}

void QV_PageFrame::setFullPage (bool isFullPage)
{
    fullPage = isFullPage;
    updateVisualState();
}

void QV_PageFrame::replaceSlot (juce::Component*& slot, juce::Component* newComponent)
{
    // The old component leaves the children only here, because updateVisualState never removes a
    // slot's earlier occupant; it is not deleted.
    if (slot != nullptr)
    {
        removeChildComponent (slot);
        resized();
    }

    slot = newComponent;
}

//==============================================================================
void QV_PageFrame::showSidePanel()
{
    // Header, footer and page are hidden from accessibility clients while the panel covers them,
    // and hideSidePanel turns them back on.
    for (auto* part : { content, header, footer })
        if (part != nullptr)
            part->setAccessible (false);

    slideTowards (1.0f);
    updateVisualState();
    startTimer (slideStepMs);
}

void QV_PageFrame::hideSidePanel()
{
    // The frame may be closed before any page was put in it.
    if (content != nullptr)
    {
        content->setAccessible (true);

        if (content->isShowing())
            content->grabKeyboardFocus();
    }

    for (auto* strip : { header, footer })
        if (strip != nullptr)
            strip->setAccessible (true);

    // This is posted before the slide begins, so listeners hear it while the panel is still moving
    // out, and also when the panel was already hidden.
    postSidePanelClosed();
    slideTowards (0.0f);
    updateVisualState();
    startTimer (slideStepMs);
}

void QV_PageFrame::postSidePanelClosed()
{
    // The SafePointer turns null if the frame is deleted before the message arrives, and the
    // listeners are then skipped.
    juce::MessageManager::callAsync (
        [frame = juce::Component::SafePointer<QV_PageFrame> (this)]
        {
            if (frame != nullptr)
                frame->listeners.call ([] (Listener& listener) { listener.sidePanelClosed(); });
        });
}

void QV_PageFrame::slideTowards (float target)
{
    // A repeated call for the same target keeps the running slide rather than restarting its
    // steps.
    if (targetPosition == target)
        return;

    if (numSteps >= 1)
    {
        targetPosition = target;
        stepsLeft = numSteps;
        // From 0 towards 1 each tick moves 0.125, while reversing from 0.5 towards 0 gives steps
        // of -0.0625.
        stepDelta = (target - sidePanelPosition) / (float) numSteps;
    }
    else
    {
        sidePanelPosition = target;
        targetPosition = target;
        stepsLeft = 0;
    }
}

void QV_PageFrame::timerCallback()
{
    if (stepsLeft > 0)
    {
        --stepsLeft;
        // The last step snaps to the target, so float error from summing stepDelta never stops
        // short of the exact 0 or 1 that the check below compares with ==.
        sidePanelPosition = stepsLeft == 0 ? targetPosition : sidePanelPosition + stepDelta;
    }

    const auto reached = stepsLeft > 0 ? sidePanelPosition : targetPosition;

    if (reached == 1.0f || reached == 0.0f)
    {
        stopTimer();

        if (reached == 1.0f && sidePanel != nullptr && sidePanel->isShowing())
            sidePanel->grabKeyboardFocus();
    }

    updateVisualState();
}

void QV_PageFrame::touchUp (const juce::MouseEvent&)
{
    hideSidePanel();
}

//==============================================================================
void QV_PageFrame::addListener (Listener* listener)
{
    listeners.add (listener);
}

void QV_PageFrame::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void QV_PageFrame::paint (juce::Graphics&)
{
}

void QV_PageFrame::showAsChild (juce::Component& component)
{
    // A component that already is a child keeps its place in the stacking order.
    addAndMakeVisible (component);
}

bool QV_PageFrame::isChild (const juce::Component* component) const
{
    return component != nullptr && component->getParentComponent() == this;
}

void QV_PageFrame::updateVisualState()
{
    for (auto* strip : { header, footer })
    {
        if (strip == nullptr)
            continue;

        QV_ChildComponents::showOrRemove (*this, *strip, ! fullPage);

        resized();
    }

    if (content != nullptr)
    {
        showAsChild (*content);
        resized();
    }

    // The overlay is a child only while the panel is at least partly out, so it receives touches
    // only then.
    QV_ChildComponents::showOrRemove (*this, overlay, sidePanelPosition > 0.0f);

    resized();

    if (sidePanel != nullptr)
    {
        showAsChild (*sidePanel);
        resized();
    }

    resized();
    repaint();
}

void QV_PageFrame::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    auto top = 0;

    if (isChild (header))
    {
        // The footer takes up to 80 px of what is left, at the bottom, and the page gets the rest,
        // so a 150 px frame gives header 80, footer 70 and page 0.
        top = juce::jmin (h, maxStripHeight);
        header->setBounds (0, 0, w, top);
    }

    auto rest = h - top;

    if (isChild (footer))
    {
        const auto footerHeight = juce::jmin (rest, maxStripHeight);
        footer->setBounds (0, top + rest - footerHeight, w, footerHeight);
        rest -= footerHeight;
    }

    if (isChild (content))
        content->setBounds (0, top, w, rest);

    const auto slid = (float) sidePanelWidth * sidePanelPosition;

    if (isChild (&overlay))
        overlay.setBounds (0, 0, juce::jmax (0, juce::jmin (w, (int) ((float) w - slid))), h);

    if (isChild (sidePanel))
    {
        const auto panelWidth = juce::jmin (w, sidePanelWidth);
        // The panel's centre sits at w + 250 - slid: with w 1000 it starts at x 1000, just past
        // the right edge, and at position 1 it spans 500 to 1000.
        const auto x = (int) ((float) (w + sidePanelWidth / 2) - slid) - panelWidth / 2;
        sidePanel->setBounds (x, 0, panelWidth, h);
    }
}
