/*
 * Shows the waiting box and polls the `hasGone` check on a timer; on its first true answer, it
 * stops polling and calls `openFully`, which may replace and delete this component.
 */
#include "app/EarlierCopyWait.h"

EarlierCopyWait::EarlierCopyWait (std::function<bool()> hasGone, std::function<void()> openFully)
    : earlierCopyHasGone (std::move (hasGone)),
      openTheWindowFully (std::move (openFully))
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (box);
    setSize (box.getWidth(), box.getHeight());
    startTimer (checkEveryMs);
}

EarlierCopyWait::~EarlierCopyWait()
{
    stopTimer();
    // Cleared before the member look-and-feel is destroyed, since this component still points at
    // it.
    setLookAndFeel (nullptr);
}

void EarlierCopyWait::resized()
{
    box.setBounds (getLocalBounds());
}

void EarlierCopyWait::timerCallback()
{
    if (! earlierCopyHasGone())
        return;

    // Stopped before the call, because `openFully` may delete this; the window then opens only
    // once.
    stopTimer();
    openTheWindowFully();
}
