/*
 * Tests for QV_ValueAnimator, QV_CarouselPanel and QV_CarouselStackPanel. The animator tests
 * replace its millisecondCounter with a clock the test sets, and read the first value it reports
 * to check the easing curve and when a 600 ms run ends. The carousel tests attach a CarouselLog to
 * record notifications in order, and use Page components that log their x position at every move.
 * With these they check slide direction, bounds, blocked clicks during slides, the removal of
 * popped pages only after the slide, and the visibility of the drag handles. A parameterised suite
 * drags through a desktop window with a MouseDriver and checks whether release completes or
 * cancels the slide. Waiting is done with pumpUntilIdle, which gives animations up to 5 s.
 */
#include "tests/support/KitViewsTestSupport.h"

#include "kit/lists/QV_CarouselStackPanel.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Turns each listener notification into a short string, so that a whole sequence can be compared
// at once; for example, moving from index 0 to index 1 is logged as "current 1 from 0".
struct CarouselLog final : public QV_CarouselPanel::Listener
{
    void currentItemChanged (int newIndex, int oldIndex) override
    {
        events.add ("current " + juce::String (newIndex) + " from " + juce::String (oldIndex));
    }

    void numberOfItemsChanged() override { events.add ("count"); }
    void transitionStarted() override { events.add ("started"); }
    void transitionFinished() override { events.add ("finished"); }

    juce::StringArray events;
};

/** A page that notes its x position at every move. */
struct Page final : public juce::Component
{
    explicit Page (const juce::String& name) : juce::Component (name) {}
    // Every position change is appended, so a slide leaves a trail of x values that can be checked
    // for direction.
    void moved() override { xs.push_back (getX()); }
    std::vector<int> xs;
};

class CarouselTest : public ::testing::Test,
                     protected ThemedContext
{
protected:
    bool pumpUntilIdle (QV_CarouselPanel& carousel)
    {
        // Returns false if the carousel is still animating after 5000 ms, so callers can fail with
        // ASSERT_TRUE instead of hanging.
        return TestSupport::pumpUntil ([&] { return ! carousel.isAnimating(); }, 5000);
    }

    /** Sizes the carousel to 300 x 200 and makes it hold the first page and, in front of it,
        the second, made current (sliding there when asked). */
    void showTheSecondOfTwoPages (QV_CarouselPanel& carousel, bool slide)
    {
        carousel.setSize (300, 200);
        carousel.insertItem (0, first, false);
        carousel.insertItem (0, second, false);
        carousel.setCurrentItem (second, slide);
    }

    Page first { "first" }, second { "second" }, third { "third" };
};

// A 100 ms slide keeps the tests that must wait for slides quick.
constexpr int shortSlideMs = 100;

/** Whether the component takes clicks, for itself and for its children. */
bool takesClicks (const juce::Component& component)
{
    bool self = false, children = false;
    component.getInterceptsMouseClicks (self, children);
    // A component counts as clickable only if it takes clicks for itself and for its children.
    return self && children;
}
} // namespace

//==============================================================================
TEST (QV_ValueAnimator, EasesOutAlongAQuarterCircleAndFinishesJustAfterItsDuration)
{
    struct Case
    {
        juce::uint32 elapsed;
        double from, to, expected;
        bool running;
    };

    // The expected values follow sqrt(1 - (1 - t)²) with t the elapsed fraction of 600 ms. At 150
    // ms t is 0.25, giving sqrt(1 - 0.5625), about 0.661; at 300 ms the value is about 0.866. The
    // value is scaled into [from, to].
    const Case cases[] = {
        { 0, 0.0, 1.0, 0.0, true },
        { 150, 0.0, 1.0, std::sqrt (1.0 - 0.75 * 0.75), true },
        { 300, 0.0, 1.0, std::sqrt (0.75), true }, // 0.866 at half the duration
        { 450, 0.0, 1.0, std::sqrt (1.0 - 0.25 * 0.25), true },
        { 600, 0.0, 1.0, 1.0, true },   // the target, but not yet over
        { 601, 0.0, 1.0, 1.0, false },  // over strictly after the duration
        { 300, 1.0, 0.0, 1.0 - std::sqrt (0.75), true },
        { 300, 0.25, 0.75, 0.25 + 0.5 * std::sqrt (0.75), true },
    };

    for (const auto& c : cases)
    {
        QV_ValueAnimator animator;
        juce::uint32 now = 5000;
        animator.millisecondCounter = [&now] { return now; };

        std::vector<double> values;
        auto finished = 0;
        animator.onValue = [&values] (double v) { values.push_back (v); };
        animator.onFinished = [&finished] { ++finished; };

        animator.start (c.from, c.to, 600);
        // The clock is advanced before any tick is pumped, so the first value reported reflects
        // exactly c.elapsed.
        now += c.elapsed;
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! values.empty(); }, 2000));

        // The expected value is rounded through float first, matching the precision the animator
        // reports.
        EXPECT_EQ (values.front(), (double) (float) c.expected) << c.elapsed << " ms from " << c.from;
        EXPECT_EQ (animator.isRunning(), c.running) << c.elapsed << " ms";
        EXPECT_EQ (finished, c.running ? 0 : 1) << c.elapsed << " ms";

        if (! c.running)
        {
            // Once the run is over, further pumping must report no more values and no second
            // finish.
            values.clear();
            TestSupport::pumpFor (60);
            EXPECT_TRUE (values.empty()) << "no value after the end";
            EXPECT_EQ (finished, 1);
        }
    }
}

TEST (QV_ValueAnimator, AClockBehindTheStartCountsAsNoTimeAndClearingEndsTheRunSilently)
{
    QV_ValueAnimator animator;
    juce::uint32 now = 5000;
    animator.millisecondCounter = [&now] { return now; };
    std::vector<double> values;
    auto finished = false;
    animator.onValue = [&values] (double v) { values.push_back (v); };
    animator.onFinished = [&finished] { finished = true; };

    animator.start (2.0, 4.0, 600);
    // The clock now reads 100 ms before the start. This must count as no elapsed time, so the
    // first value is the start value, 2.0.
    now -= 100;
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! values.empty(); }, 2000));
    EXPECT_EQ (values.front(), 2.0);

    // clear must stop the run without calling onFinished, even when the clock then jumps far past
    // the duration.
    animator.clear();
    values.clear();
    now += 10000;
    TestSupport::pumpFor (60);
    EXPECT_FALSE (animator.isRunning());
    EXPECT_TRUE (values.empty());
    EXPECT_FALSE (finished);
}

//==============================================================================
TEST_F (CarouselTest, PushingOntoAnEmptyStackShowsThePageAtOnce)
{
    QV_CarouselStackPanel stack (themes, 0.03f);
    stack.setSize (500, 400);
    CarouselLog log;
    stack.carousel.addListener (&log);

    stack.pushItem (first);

    // A first push onto an empty stack reports no "started": there is nothing to slide from.
    EXPECT_EQ (log.events, juce::StringArray ({ "count", "current 0 from -1" }));
    EXPECT_EQ (stack.carousel.getCurrentItem(), &first);
    EXPECT_EQ (first.getParentComponent(), &stack.carousel);
    EXPECT_TRUE (first.isVisible());
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 500, 400));
    EXPECT_FALSE (stack.carousel.isTransitionOngoing());
    EXPECT_EQ (stack.carousel.getBounds(), stack.getLocalBounds());
}

TEST_F (CarouselTest, PushingASecondPageSlidesItInFromTheRightForTheWholeDuration)
{
    QV_CarouselStackPanel stack (themes, 0.03f);
    stack.setSize (500, 400);
    stack.pushItem (first);

    CarouselLog log;
    stack.carousel.addListener (&log);
    // Clearing the log drops the moves made by the first push, so only the slide's moves are kept.
    second.xs.clear();

    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    stack.pushItem (second);

    EXPECT_EQ (log.events, juce::StringArray ({ "count", "started", "current 1 from 0" }));
    EXPECT_TRUE (stack.carousel.isAnimating());
    EXPECT_FALSE (takesClicks (stack)) << "no clicks during a slide";
    EXPECT_EQ (first.getParentComponent(), &stack.carousel);
    EXPECT_EQ (second.getParentComponent(), &stack.carousel);
    // The incoming page starts one full width to the right, at x = 500, before the animation takes
    // its first step.
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (500, 0, 500, 400)) << "placed before the first step";

    // At every step the two pages lie side by side.
    std::vector<std::pair<int, int>> pairs;
    // Both x positions are sampled on every pump until the slide ends.
    ASSERT_TRUE (TestSupport::pumpUntil (
        [&]
        {
            pairs.emplace_back (first.getX(), second.getX());
            return ! stack.carousel.isAnimating();
        },
        3000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - startedAt;

    // The stack was built without a slide length, and the slide must take at least 600 ms.
    EXPECT_GE (elapsed, 600.0) << "a 600 ms slide";
    EXPECT_EQ (log.events, juce::StringArray ({ "count", "started", "current 1 from 0", "finished" }));

    for (const auto& [firstX, secondX] : pairs)
    {
        if (first.getParentComponent() != nullptr)
        {
            EXPECT_EQ (secondX - firstX, 500);
        }
    }

    ASSERT_GE (second.xs.size(), 3u);
    // Reading the log in reverse must give an ascending sequence, so the page's x never increased
    // during the slide.
    EXPECT_TRUE (std::is_sorted (second.xs.rbegin(), second.xs.rend())) << "moves left only";
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 0, 500, 400));
    // When the slide ends, the page that was left is detached, and only the current page remains a
    // child.
    EXPECT_EQ (first.getParentComponent(), nullptr) << "only the current page stays a child";
    EXPECT_TRUE (takesClicks (stack));
    EXPECT_FALSE (stack.carousel.isTransitionOngoing());
}

TEST_F (CarouselTest, PoppingSlidesBackAndRemovesThePoppedPageOnlyAfterTheSlide)
{
    QV_CarouselStackPanel stack (themes, 0.03f, shortSlideMs);
    stack.setSize (300, 200);
    stack.pushItem (first);
    stack.pushItem (second);
    ASSERT_TRUE (pumpUntilIdle (stack.carousel));

    CarouselLog log;
    stack.carousel.addListener (&log);
    stack.popItem();

    EXPECT_EQ (log.events, juce::StringArray ({ "started", "current 0 from 1" }));
    EXPECT_EQ (stack.carousel.getNumItems(), 2) << "still there while sliding";
    EXPECT_TRUE (stack.pagesToRemove.contains (&second));
    // Popping slides back, so the page revealed starts one width to the left, at -300.
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (-300, 0, 300, 200));

    ASSERT_TRUE (pumpUntilIdle (stack.carousel));
    // "count" comes after "finished" because the popped page is removed only once the slide is
    // over.
    EXPECT_EQ (log.events, juce::StringArray ({ "started", "current 0 from 1", "finished", "count" }));
    EXPECT_EQ (stack.carousel.getNumItems(), 1);
    EXPECT_EQ (stack.carousel.getIndexOfItem (second), -1);
    EXPECT_EQ (second.getParentComponent(), nullptr);
    EXPECT_TRUE (stack.pagesToRemove.isEmpty());
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
}

TEST_F (CarouselTest, PushesAndPopsDuringASlideAreIgnored)
{
    QV_CarouselStackPanel stack (themes, 0.03f, shortSlideMs);
    stack.setSize (300, 200);
    stack.pushItem (first);
    stack.pushItem (second);
    ASSERT_TRUE (stack.carousel.isAnimating());

    CarouselLog log;
    stack.carousel.addListener (&log);
    // Both the push and the pop arrive mid-slide and must leave no trace: no events, no new page
    // and nothing marked for removal.
    stack.pushItem (third);
    stack.popItem();

    EXPECT_TRUE (log.events.isEmpty());
    EXPECT_EQ (stack.carousel.getNumItems(), 2);
    EXPECT_TRUE (stack.pagesToRemove.isEmpty());
    EXPECT_EQ (stack.carousel.getCurrentItem(), &second);

    ASSERT_TRUE (pumpUntilIdle (stack.carousel));
    EXPECT_EQ (log.events, juce::StringArray ({ "finished" }));

    stack.pushItem (third);
    EXPECT_EQ (stack.carousel.getIndexOfItem (third), 2) << "accepted again after the slide";
}

TEST_F (CarouselTest, PoppingTheFirstPageChangesNothingAndPoppingToAPageNotInTheStackGoesToTheFirst)
{
    QV_CarouselStackPanel stack (themes, 0.03f, shortSlideMs);
    stack.setSize (300, 200);
    stack.pushItem (first);
    stack.pushItem (second);
    // This push is dropped because the slide is still running, so third is pushed again once the
    // slide is idle.
    stack.pushItem (third); // ignored: sliding
    ASSERT_TRUE (pumpUntilIdle (stack.carousel));
    stack.pushItem (third);
    ASSERT_TRUE (pumpUntilIdle (stack.carousel));

    juce::Component stranger;
    // A component that is not in the list can still be made current; its index is -1.
    stack.carousel.setCurrentItem (stranger, false);
    EXPECT_EQ (stack.carousel.getCurrentItem(), &stranger);
    EXPECT_EQ (stack.carousel.getNumChildComponents(), 2) << "a page that is not in the list shows no page";

    CarouselLog log;
    stack.carousel.addListener (&log);
    stack.popItem();
    // Popping from a page that is not in the list goes to index 0.
    EXPECT_EQ (log.events, juce::StringArray ({ "started", "current 0 from -1" }));
    ASSERT_TRUE (pumpUntilIdle (stack.carousel));
    // Of the three pages pushed, the top one is removed after the slide, leaving two.
    EXPECT_EQ (stack.carousel.getNumItems(), 2) << "the last page left";
    EXPECT_EQ (stack.carousel.getCurrentItem(), &first);
}

//==============================================================================
TEST_F (CarouselTest, RemovingTheCurrentPageLeavesNoPageShown)
{
    QV_CarouselPanel carousel (themes, 0.03f, shortSlideMs);
    showTheSecondOfTwoPages (carousel, false);

    CarouselLog log;
    carousel.addListener (&log);
    carousel.removeItem (second);

    // The change of current page is reported before the change in count.
    EXPECT_EQ (log.events, juce::StringArray ({ "current -1 from 1", "count" }));
    EXPECT_EQ (carousel.getCurrentItem(), nullptr);
    EXPECT_EQ (second.getParentComponent(), nullptr);
    // Neither page stays a child: only the current page is shown, and now there is none.
    EXPECT_EQ (first.getParentComponent(), nullptr);
    EXPECT_EQ (carousel.getNumItems(), 1);
}

TEST_F (CarouselTest, RemovingAPageDuringASlideEndsItWithOneFinish)
{
    QV_CarouselPanel carousel (themes, 0.03f, shortSlideMs);
    showTheSecondOfTwoPages (carousel, true);

    CarouselLog log;
    carousel.addListener (&log);
    // Removing the page being slid away from ends the slide at once, with a single "finished" and
    // no second one later.
    carousel.removeItem (first);

    EXPECT_EQ (log.events, juce::StringArray ({ "finished", "count" }));
    EXPECT_FALSE (carousel.isAnimating());
    EXPECT_FALSE (carousel.isTransitionOngoing());
    EXPECT_EQ (carousel.getIndexOfItem (second), 0);
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));

    TestSupport::pumpFor (shortSlideMs + 100);
    EXPECT_EQ (log.events.size(), 2) << "no second finish";
}

TEST_F (CarouselTest, APageDeletedByItsOwnerDropsOutOfLookups)
{
    QV_CarouselPanel carousel (themes, 0.03f, shortSlideMs);
    carousel.setSize (300, 200);
    auto page = std::make_unique<juce::Component>();
    carousel.insertItem (0, first, false);
    carousel.insertItem (0, *page, false);
    carousel.setCurrentItem (*page, false);

    // The owner deletes the current page without removing it; lookups then see no current page,
    // though the entry still counts.
    page.reset();
    EXPECT_EQ (carousel.getCurrentItem(), nullptr);
    EXPECT_EQ (carousel.getNumItems(), 2) << "its entry stays until removed";

    carousel.setSize (400, 200);
    // With no current page there is nothing to slide from, so the change is made at once, even
    // though a slide was asked for.
    carousel.setCurrentItem (first, true);
    EXPECT_FALSE (carousel.isAnimating()) << "no current page: no slide";
    EXPECT_EQ (carousel.getCurrentItem(), &first);
}

//==============================================================================
TEST_F (CarouselTest, DragHandlesShowTheWayToNeighbouringPages)
{
    struct Case
    {
        int numPages, current;
        bool left, right;
    };

    // Each case gives a page count, the current index and which handles should show: left only
    // when there is a page before, right only when there is a page after.
    const Case cases[] = {
        { 1, 0, false, false }, { 3, 0, false, true }, { 3, 1, true, true }, { 3, 2, true, false },
    };

    for (const auto& c : cases)
    {
        QV_CarouselPanel carousel (themes, 0.03f, shortSlideMs);
        carousel.setSize (300, 200);
        carousel.setDragHandleHeight (30);
        Page* pages[] = { &first, &second, &third };

        for (int i = 0; i < c.numPages; ++i)
            carousel.insertItem (i, *pages[i], false);

        carousel.setCurrentItem (*pages[c.current], false);

        std::vector<juce::Component*> handles;
        // The two handles are the carousel's QV_IconComponent children, left first and then right.
        for (auto* child : carousel.getChildren())
            if (dynamic_cast<QV_IconComponent*> (child) != nullptr)
                handles.push_back (child);

        ASSERT_EQ (handles.size(), 2u);
        EXPECT_EQ (handles[0]->isVisible(), c.left) << c.numPages << " pages at " << c.current;
        EXPECT_EQ (handles[1]->isVisible(), c.right) << c.numPages << " pages at " << c.current;
        // Handles are 40 wide and as high as the drag-handle height. The right one sits at 300 -
        // 40 = 260.
        EXPECT_EQ (handles[0]->getBounds(), juce::Rectangle<int> (0, 0, 40, 30));
        EXPECT_EQ (handles[1]->getBounds(), juce::Rectangle<int> (260, 0, 40, 30));

        // Passing true hides both handles, whatever pages there are.
        carousel.updateDragHandlesVisibility (true);
        EXPECT_FALSE (handles[0]->isVisible() || handles[1]->isVisible()) << "hidden on request";
    }
}

namespace
{
struct DragCase
{
    const char* name;
    bool dragDisabled;
    float dragTo;       // from x = 250 in a 300-wide carousel
    const char* expectedCurrent;
};

// Progress is the drag distance as a share of the 300-pixel width. From 250 to 120 it is 130 /
// 300, about 0.43, which is past a third, so the slide completes. From 250 to 220 it is 30 / 300 =
// 0.1, slow and short, so it snaps back.
const DragCase dragCases[] = {
    { "disabled", true, 20.0f, "first" },
    { "beyond a third", false, 120.0f, "second" },    // progress 0.43
    { "short and slow", false, 220.0f, "first" },     // progress 0.1
    { "backwards from the first", false, 290.0f, "first" },
    { "a press that hardly moves", false, 248.0f, "first" },
};

class CarouselDrag : public CarouselTest, public ::testing::WithParamInterface<DragCase>
{
};

void PrintTo (const DragCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

TEST_P (CarouselDrag, CompletesOrCancelsTheSlideOnRelease)
{
    const auto& c = GetParam();
    KitViewsTestSupport::DesktopWindow window (300, 200);
    QV_CarouselPanel carousel (themes, 0.5f, shortSlideMs);
    carousel.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (carousel);
    carousel.setDragDisabled (c.dragDisabled);
    carousel.insertItem (0, first, false);
    carousel.insertItem (1, second, false);

    CarouselLog log;
    carousel.addListener (&log);
    KitViewsTestSupport::MouseDriver mouse (window);

    mouse.press ({ 250.0f, 100.0f });

    // Step by step, so that no step moves the slide by more than the flick threshold.
    for (auto x = 250.0f; std::abs (x - c.dragTo) > 0.5f;)
    {
        // Each step moves at most 10 pixels, and never past the target.
        x += (c.dragTo > x ? 1.0f : -1.0f) * juce::jmin (10.0f, std::abs (c.dragTo - x));
        mouse.dragTo ({ x, 100.0f });
    }

    // A final drag at the exact target makes sure the last position reported matches the release
    // point.
    mouse.dragTo ({ c.dragTo, 100.0f });

    if (c.dragDisabled)
    {
        EXPECT_FALSE (carousel.isTransitionOngoing());
    }

    mouse.release ({ c.dragTo, 100.0f });
    ASSERT_TRUE (pumpUntilIdle (carousel));

    EXPECT_EQ (carousel.getCurrentItem()->getName(), c.expectedCurrent) << c.name;
    EXPECT_FALSE (carousel.isTransitionOngoing()) << c.name;
    EXPECT_EQ (carousel.getCurrentItem()->getBounds(), carousel.getLocalBounds()) << c.name;
    // Slides started by a drag never report "started", whether they complete or snap back.
    EXPECT_FALSE (log.events.contains ("started")) << "dragged slides report no start";

    if (c.dragDisabled)
    {
        EXPECT_TRUE (log.events.isEmpty()) << "a disabled carousel changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P (QV_CarouselPanel, CarouselDrag, ::testing::ValuesIn (dragCases),
                          [] (const auto& info)
                          {
                              // Only letters are kept from the case name, since gtest rejects
                              // spaces in parameter names.
                              const auto letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
                              return juce::String (info.param.name).retainCharacters (letters).toStdString();
                          });

TEST_F (CarouselTest, TheStackNeverDragsOnToAFollowingPage)
{
    KitViewsTestSupport::DesktopWindow window (300, 200);
    QV_CarouselStackPanel stack (themes, 0.03f, shortSlideMs);
    stack.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (stack);
    // Dragging is enabled on the stack, so only the stack's own rule can stop the drag onward.
    stack.carousel.setDragDisabled (false);
    stack.pushItem (first);
    // The second page is inserted after the first without being pushed, so a page does follow the
    // current one.
    stack.carousel.insertItem (1, second, false);

    KitViewsTestSupport::MouseDriver mouse (window);
    mouse.press ({ 250.0f, 100.0f });
    // A 50-pixel drag towards the following page must not start a transition.
    mouse.dragTo ({ 200.0f, 100.0f });
    EXPECT_FALSE (stack.carousel.isTransitionOngoing());
    mouse.release ({ 100.0f, 100.0f });
    ASSERT_TRUE (pumpUntilIdle (stack.carousel));
    EXPECT_EQ (stack.carousel.getCurrentItem(), &first);
}
