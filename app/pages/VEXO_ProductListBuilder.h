#pragma once

#include "ground/platform/LoopPassCaller.h"
#include "kit/lists/QV_ListPanel.h"

#include <functional>
#include <vector>

class Product;

/** Fills the products page's list in slices across turns of the message loop, so that the
    window stays responsive while thousands of cards are built.

    It is given the rows of the list in their final order (a section header or a product's
    card each) and appends them in that order: at once as many as fill the list's visible
    length (the first screen, shown straight away, and at least one row), then a slice of a
    few milliseconds' worth in each later turn, after whatever the loop has waiting (the new
    cards' own updates, the list's layout, painting, input). The list's order is therefore
    the final one at every moment; only its end is still missing.

    The slices come one in each pass of the message loop (see LoopPassCaller), so the
    window's input, painting and the slices' own updates get in between any two of them,
    however long those take.

    While rows wait, the list's content keeps about the length all the rows will take, so
    that it is not resized (and the whole visible list repainted) by every slice; it is fitted
    to the rows when the last one is built, finishNow() is called or the build is cancelled.

    start() and cancel() drop the rows not yet built. The owner keeps every product of the
    rows alive until it has called cancel() or start() again, or destroyed the builder.

    Message thread only.
*/
class VEXO_ProductListBuilder final
{
public:
    /** One row of the list: a product's card, or a section header when product is null. */
    struct Row
    {
        Product* product = nullptr;
        juce::String title; // a header's title
        int key = 0;        // a header's sort key
    };

    /** Appends rows to the list through `appendRow`, which builds the row's header or card. */
    VEXO_ProductListBuilder (QV_ListPanel& list, std::function<void (const Row&)> appendRow);
    ~VEXO_ProductListBuilder();

    /** Drops any rows still waiting, builds the first screen of these rows now and the rest in
        later turns. The list is expected to be empty. */
    void start (std::vector<Row> rows);

    /** Drops the rows not yet built. */
    void cancel();

    /** Whether rows are still waiting to be built. */
    bool isBuilding() const noexcept { return next < rows.size(); }

    /** Builds every waiting row now. */
    void finishNow();

    /** The time a later slice builds for, at least one row. */
    static constexpr double sliceMs = 10.0;

private:
    void buildSlice();
    void reserveWholeLength();
    void appendNextRow();
    bool firstScreenIsFilled() const;
    int visibleLength() const;

    QV_ListPanel& list;
    std::function<void (const Row&)> appendRow;
    std::vector<Row> rows;
    size_t next = 0;
    LoopPassCaller slices { [this] { buildSlice(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_ProductListBuilder)
};
