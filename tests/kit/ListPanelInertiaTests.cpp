/*
 * Checks the kinetic scrolling of QV_ListPanel's QV_ViewportInertialHandler. The fixture registers
 * the handler as a mouse listener on the list's content and its children, removes it again on
 * destruction, and counts the list's visible-area changes. The tests drive a mouse over the
 * window, pump the message loop until a fling ends and compare the view position with a speed
 * decayed by 0.95 per tick. They also cover a release without movement, a disabled handler and the
 * flag that keeps a component's drags from scrolling.
 */
#include "CardListInWindow.h"

#include "kit/lists/QV_ListPanel.h"
#include "kit/lists/QV_ViewportInertialHandler.h"
#include "tests/support/ListPanelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace ListPanelTestSupport;

// Twenty cards of 100 in a 300 x 300 list whose kinetic handler hears the mouse on the content.
class ListPanelInertia : public ::testing::Test,
                         protected CardListInWindow
{
protected:
    ListPanelInertia() : CardListInWindow (300, 100, 20)
    {
        // True passes the nested children's events too, so a drag that starts on a card reaches
        // the handler.
        list.content.addMouseListener (list.getInertiaHandler(), true);

        list.onVisibleAreaChanged = [this] (QV_ListPanel&, const juce::Rectangle<int>&) { ++viewMoves; };
    }

    ~ListPanelInertia() override { list.content.removeMouseListener (list.getInertiaHandler()); }

    QV_ViewportInertialHandler& handler() { return *list.getInertiaHandler(); }
    int viewY() const { return list.viewport.getViewPositionY(); }

    /** Drags upward from y = 250 in steps of the given size, then releases. */
    void flingUp (int steps, float stepSize)
    {
        auto position = juce::Point<float> (150.0f, 250.0f);
        mouse.press (position);

        for (int i = 0; i < steps; ++i)
        {
            position.y -= stepSize;
            mouse.moveTo (position);
        }

        // Cleared before the release so that only the fling's moves are counted.
        viewMoves = 0;
        mouse.release (position);
    }

    int viewMoves = 0;
};

TEST_F (ListPanelInertia, TheHandlerIsBuiltVerticalOnTheListsViewportAndContent)
{
    EXPECT_EQ (list.getInertiaHandler(), &list.inertialHandler);
    EXPECT_EQ (handler().axis, QV_ViewportInertialHandler::Axis::vertical);
    EXPECT_EQ (handler().viewport, &list.viewport);
    EXPECT_EQ (handler().watchedComponent, &list.content);
    EXPECT_TRUE (handler().enabled);
    EXPECT_FLOAT_EQ (handler().friction, 0.95f);
}

TEST_F (ListPanelInertia, ADragMovesTheViewWithTheMouse)
{
    mouse.press ({ 150.0f, 250.0f });
    mouse.moveTo ({ 150.0f, 250.0f });
    EXPECT_FALSE (handler().moved) << "a drag that has not moved yet";

    mouse.moveTo ({ 150.0f, 180.0f });
    EXPECT_TRUE (handler().dragging && handler().moved);
    // The mouse went up by 70 from the press, so the view moves down by 70, and the velocity is
    // that last move.
    EXPECT_EQ (viewY(), 70);
    EXPECT_FLOAT_EQ (handler().velocity, 70.0f);

    mouse.moveTo ({ 150.0f, 260.0f });
    // Back at 10 below the press, the view would stand at -10.
    EXPECT_EQ (viewY(), 0) << "clamped to the scrollable range";
    mouse.release ({ 150.0f, 260.0f });
}

TEST_F (ListPanelInertia, AFlingAtFiftyPixelsPerTickDecaysAndStopsAfterSeventySevenTicks)
{
    // Two steps of 50 move the view by 100 and leave the speed of the last step, 50.
    flingUp (2, 50.0f);
    ASSERT_EQ (viewY(), 100);
    EXPECT_FLOAT_EQ (handler().speed, 50.0f);
    EXPECT_TRUE (handler().isFlinging());
    EXPECT_FALSE (handler().dragging || handler().moved);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! handler().isFlinging(); }, 5000));

    // Each tick moves by the decayed speed truncated to whole pixels; the 77th tick's speed,
    // 50 x 0.95^77, is below one pixel, so it moves nothing and stops the timer.
    int expectedTravel = 0, movingTicks = 0;
    float speed = 50.0f;

    for (int tick = 1; tick <= 77; ++tick)
    {
        speed *= 0.95f;

        if ((int) speed != 0)
        {
            expectedTravel += (int) speed;
            ++movingTicks;
        }
    }

    EXPECT_LT (speed, 1.0f);
    // The 76th tick still moves, at 50 × 0.95^76 ≈ 1.01, while the 77th, at about 0.96, does not;
    // so 76 ticks move the view and each changes the visible area once.
    EXPECT_GE (50.0f * std::pow (0.95f, 76.0f), 1.0f);
    EXPECT_EQ (movingTicks, 76);
    EXPECT_EQ (viewMoves, movingTicks);
    EXPECT_EQ (viewY(), 100 + expectedTravel);
    EXPECT_LT (std::abs (handler().speed), 1.0f);
}

TEST_F (ListPanelInertia, AReleaseWithoutMovementStopsAtTheFirstTick)
{
    // Without movement the speed is 0: the handler still starts a fling, which stops at its first
    // tick with the view where it was.
    list.viewport.setViewPosition (0, 200);
    mouse.press ({ 150.0f, 150.0f });
    mouse.release ({ 150.0f, 150.0f });

    EXPECT_TRUE (handler().isFlinging());
    EXPECT_FLOAT_EQ (handler().speed, 0.0f);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! handler().isFlinging(); }, 1000));
    EXPECT_EQ (viewY(), 200);
}

TEST_F (ListPanelInertia, ADisabledHandlerIgnoresDragsAndReleases)
{
    handler().enabled = false;
    flingUp (2, 50.0f);

    EXPECT_EQ (viewY(), 0);
    EXPECT_FALSE (handler().isFlinging());
}

TEST_F (ListPanelInertia, AComponentWithTheIgnoreDragFlagOrInsideOneDoesNotScrollTheList)
{
    struct Case
    {
        const char* name;
        bool flagOnContent;
        bool flagOnItem;
        bool scrolls;
    };

    const Case cases[] = {
        { "no flag", false, false, true },
        { "flag on the dragged component", true, false, false },
        { "flag on its parent", false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case rebuilds the list, so the flags set by the case before do not carry over; the
        // press at y 80 falls in the first card, which is 100 long.
        list.clearAllItems (false, false);
        list.insertItem (new Card ("takes clicks", true), true, -1, true, false);
        addCards (list, 19);
        list.flushPendingLayout();

        auto& item = *list.items[0];
        item.content->setViewportIgnoreDragFlag (c.flagOnContent);
        item.setViewportIgnoreDragFlag (c.flagOnItem);

        mouse.waitPastDoubleClick();
        mouse.press ({ 150.0f, 80.0f });
        mouse.moveTo ({ 150.0f, 40.0f });
        EXPECT_EQ (viewY() > 0, c.scrolls);
        mouse.release ({ 150.0f, 40.0f });
        // The fling is let end before the view is put back at the top for the next case.
        TestSupport::pumpUntil ([this] { return ! handler().isFlinging(); });
        list.viewport.setViewPosition (0, 0);
    }
}
} // namespace
