#include "app/pages/VEXO_ProductListBuilder.h"

VEXO_ProductListBuilder::VEXO_ProductListBuilder (QV_ListPanel& listToFill, std::function<void (const Row&)> append)
    : list (listToFill), appendRow (std::move (append))
{
}

VEXO_ProductListBuilder::~VEXO_ProductListBuilder()
{
    stopTimer();
}

void VEXO_ProductListBuilder::start (std::vector<Row> newRows)
{
    cancel();
    rows = std::move (newRows);

    do
        appendNextRow();
    while (isBuilding() && ! firstScreenIsFilled());

    // The first screen is laid out at once, as a list built in one go was.
    list.flushPendingLayout();

    if (isBuilding())
        startTimer (1);
}

void VEXO_ProductListBuilder::cancel()
{
    stopTimer();
    rows.clear();
    next = 0;
}

void VEXO_ProductListBuilder::finishNow()
{
    stopTimer();

    while (isBuilding())
        appendNextRow();
}

void VEXO_ProductListBuilder::timerCallback()
{
    const auto sliceStart = juce::Time::getMillisecondCounterHiRes();

    do
        appendNextRow();
    while (isBuilding() && juce::Time::getMillisecondCounterHiRes() < sliceStart + sliceMs);

    // The new rows are laid out here rather than by the update the list posts: JUCE on Linux runs
    // every queued message, those posted meanwhile included, before it reads the window's
    // events, so work left behind the slice would chain the slices into one long turn and keep a
    // close request, a click or a scroll waiting until the whole list is built.
    list.flushPendingLayout();

    // JUCE's timer thread counts the interval from when it posted this call, before the slice
    // ran; the slice's own time is added so that the queue stays empty for a pause after it.
    if (isBuilding())
    {
        const auto busyMs = juce::Time::getMillisecondCounterHiRes() - sliceStart;
        startTimer (juce::jmax (1, juce::roundToInt (busyMs + juce::jmax (minimumPauseMs, 0.5 * busyMs))));
    }
    else
    {
        stopTimer();
    }
}

void VEXO_ProductListBuilder::appendNextRow()
{
    if (! isBuilding())
        return;

    const auto row = rows[next++]; // a copy: building it must not depend on the vector staying
    appendRow (row);

    if (! isBuilding())
    {
        rows.clear();
        next = 0;
    }
}

bool VEXO_ProductListBuilder::firstScreenIsFilled() const
{
    // Laying out a screenful of rows at each one costs next to nothing.
    list.flushPendingLayout();
    return list.content.getHeight() >= visibleLength();
}

int VEXO_ProductListBuilder::visibleLength() const
{
    if (list.getHeight() > 0)
        return list.getHeight();

    // A list not laid out yet: a screen as high as the main display's fills it whatever its size.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.getHeight();

    return 1024;
}
