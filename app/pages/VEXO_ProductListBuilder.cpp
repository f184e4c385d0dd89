#include "app/pages/VEXO_ProductListBuilder.h"

#include <limits>

VEXO_ProductListBuilder::VEXO_ProductListBuilder (QV_ListPanel& listToFill, std::function<void (const Row&)> append)
    : list (listToFill), appendRow (std::move (append))
{
}

VEXO_ProductListBuilder::~VEXO_ProductListBuilder()
{
    slices.stop();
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

    if (! isBuilding())
        return;

    reserveWholeLength();
    slices.start();
}

void VEXO_ProductListBuilder::cancel()
{
    slices.stop();
    rows.clear();
    next = 0;
    list.reserveLength (0);
}

void VEXO_ProductListBuilder::finishNow()
{
    slices.stop();

    while (isBuilding())
        appendNextRow();

    list.reserveLength (0);
}

void VEXO_ProductListBuilder::reserveWholeLength()
{
    // The content grows once now, not in every slice (each growth repaints the whole visible
    // list and tells every card built so far), and is fitted to the rows once they are all
    // built. Each row left is given the longest pitch of the rows built so far, so that the
    // slices stay within it: a card is never shorter than a header.
    const auto& items = list.items;
    auto longestPitch = 0;

    for (int i = 0; i < items.size(); ++i)
    {
        const auto end = i + 1 < items.size() ? items.getUnchecked (i + 1)->getY() : list.content.getHeight();
        longestPitch = juce::jmax (longestPitch, end - items.getUnchecked (i)->getY());
    }

    const auto length = (double) list.content.getHeight() + (double) longestPitch * (double) (rows.size() - next);
    list.reserveLength ((int) juce::jmin (length, (double) std::numeric_limits<int>::max() / 2));
}

void VEXO_ProductListBuilder::buildSlice()
{
    const auto rowsLeft = LoopPassCaller::runSlice (sliceMs,
                                                    [this]
                                                    {
                                                        appendNextRow();
                                                        return isBuilding();
                                                    });

    // The new rows are laid out within the slice, not by the update the list posts, which
    // would add their layout to whatever the next pass of the loop has to do.
    list.flushPendingLayout();

    if (! rowsLeft)
    {
        slices.stop();
        list.reserveLength (0);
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
