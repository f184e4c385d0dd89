/*
 * Tests QV_PageFrame, which lays out the header, footer, content and side-panel slots it is given,
 * slides the panel in and out over a dimming overlay, and tells its listeners when the panel
 * closes. The frame's slides and notifications arrive through the message loop, so each test
 * drives them with TestSupport::pumpUntil or pumpFor rather than checking straight after the call.
 * RecordingPanel sits in the side-panel slot and keeps a Step for every move, so a slide can be
 * checked afterwards as a list of positions, bounds and times. slideHasEnded combines the frame's
 * reported position with that record, so a slide counts as finished only once its last move has
 * been seen.
 */
#include "tests/support/KitViewsTestSupport.h"

#include "kit/themes/VEXO_LookAndFeel.h"
#include "kit/views/QV_PageFrame.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ThemedContext.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
class PageFrameTest : public ::testing::Test,
                      protected ThemedContext
{
};

// Returns the first child, in child order, that is a QV_RectangleComponent, or nullptr when there
// is none; the tests read nullptr as "no overlay".
QV_RectangleComponent* findOverlay (QV_PageFrame& frame)
{
    for (auto* child : frame.getChildren())
        if (auto* overlay = dynamic_cast<QV_RectangleComponent*> (child))
            return overlay;

    return nullptr;
}

/** A side panel that notes the frame's slide position, its own bounds and the overlay's
    width at every step, and can act at a chosen position. */
struct RecordingPanel final : public juce::Component
{
    struct Step
    {
        float position;
        juce::Rectangle<int> bounds;
        // -1 when the frame had no overlay at the moment of this step.
        int overlayWidth;
        // High-resolution millisecond counter, compared against a start time taken just before the
        // slide.
        double timeMs;
    };

    // Wanting keyboard focus lets the panel take the focus once fully shown, which the
    // accessibility test waits for.
    explicit RecordingPanel (QV_PageFrame& frameToWatch) : frame (frameToWatch) { setWantsKeyboardFocus (true); }

    // JUCE calls moved() whenever the panel's position changes, so each slide step yields one
    // Step; the first placement by setSidePanel also counts, which is why several tests clear
    // steps right after it.
    void moved() override
    {
        auto* overlay = findOverlay (frame);
        steps.push_back ({ frame.getSidePanelPosition(), getBounds(), overlay != nullptr ? overlay->getWidth() : -1,
                           juce::Time::getMillisecondCounterHiRes() });

        // Called after the Step is stored, so a test acting here sees the step already recorded.
        if (onStep)
            onStep (frame.getSidePanelPosition());
    }

    std::vector<float> positions() const
    {
        std::vector<float> result;

        for (const auto& step : steps)
            result.push_back (step.position);

        return result;
    }

    // Exact float comparison is enough because the slide positions are multiples of 1/8 or 1/16,
    // which floats hold exactly; returns the first matching step.
    const Step* stepAt (float position) const
    {
        for (const auto& step : steps)
            if (step.position == position)
                return &step;

        return nullptr;
    }

    QV_PageFrame& frame;
    std::vector<Step> steps;
    std::function<void (float)> onStep;
};

// Appends its name to a shared log on each notification, so the log shows both how many
// notifications came and in what order the listeners got them.
struct ClosingListener final : public QV_PageFrame::Listener
{
    ClosingListener (juce::String listenerName, juce::StringArray& sharedLog) : name (listenerName), log (sharedLog) {}
    void sidePanelClosed() override { log.add (name); }

    juce::String name;
    // Held by reference: the log must outlive the listener.
    juce::StringArray& log;
};

// Both must hold: the frame's own position at the target, and a recorded step at it too. The
// non-empty check stops a frame that has not moved at all (still at 0 before any step) from
// counting as having ended a slide to 0.
bool slideHasEnded (const QV_PageFrame& frame, float target, const RecordingPanel& panel)
{
    return frame.getSidePanelPosition() == target && ! panel.steps.empty() && panel.steps.back().position == target;
}
} // namespace

//==============================================================================
namespace
{
struct LayoutCase
{
    const char* name;
    int width, height;
    bool withHeader, withFooter, fullPage;
    // An empty rectangle marks a slot that is not expected to be a child of the frame.
    juce::Rectangle<int> header, footer, content, sidePanel;
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Header and footer each take 80 pixels, clipped to what is left (60 high gives a 60-pixel header
// and an empty footer and content), and content takes the rest. The hidden panel lies just off the
// right edge: 500 wide at x = width. When the frame is narrower than 500, the panel is as wide as
// the frame and centred on a 500-pixel track: width 400 gives a shown x of (400 - 500) / 2 = -50
// and a hidden x of 450.
const LayoutCase layoutCases[] = {
    { "HeaderAndContent", 1024, 768, true, false, false, { 0, 0, 1024, 80 }, {}, { 0, 80, 1024, 688 }, { 1024, 0, 500, 768 } },
    { "FullPage", 1024, 768, true, true, true, {}, {}, { 0, 0, 1024, 768 }, { 1024, 0, 500, 768 } },
    { "HeaderFooterContent", 1024, 768, true, true, false, { 0, 0, 1024, 80 }, { 0, 688, 1024, 80 }, { 0, 80, 1024, 608 }, { 1024, 0, 500, 768 } },
    { "SixtyHigh", 1024, 60, true, true, false, { 0, 0, 1024, 60 }, { 0, 60, 1024, 0 }, { 0, 60, 1024, 0 }, { 1024, 0, 500, 60 } },
    { "FooterTakesWhatIsLeft", 800, 120, true, true, false, { 0, 0, 800, 80 }, { 0, 80, 800, 40 }, { 0, 80, 800, 0 }, { 800, 0, 500, 120 } },
    { "FooterOnly", 300, 200, false, true, false, {}, { 0, 120, 300, 80 }, { 0, 0, 300, 120 }, { 400, 0, 300, 200 } },
    { "NarrowHiddenPanel", 400, 300, true, false, false, { 0, 0, 400, 80 }, {}, { 0, 80, 400, 220 }, { 450, 0, 400, 300 } },
};

class PageFrameLayout : public PageFrameTest, public ::testing::WithParamInterface<LayoutCase>
{
};
} // namespace

TEST_P (PageFrameLayout, PlacesEachSlotWhileItIsAChild)
{
    const auto& c = GetParam();
    QV_PageFrame frame (themes);
    juce::Component header, footer, content, panel;

    frame.setSize (c.width, c.height);

    if (c.withHeader)
        frame.setHeader (&header);

    if (c.withFooter)
        frame.setFooter (&footer);

    frame.setSidePanel (&panel);
    frame.setContent (&content, c.fullPage);

    // Bounds are checked only when the part is expected to be a child; parentage is checked either
    // way.
    const auto expectChild = [&] (juce::Component& part, bool present, juce::Rectangle<int> bounds, const char* what)
    {
        EXPECT_EQ (part.getParentComponent() == &frame, present) << what;

        if (present)
        {
            EXPECT_TRUE (part.isVisible()) << what;
            EXPECT_EQ (part.getBounds(), bounds) << what << ": " << part.getBounds().toString();
        }
    };

    // In full-page mode the header and footer are not children even when they have been set.
    expectChild (header, c.withHeader && ! c.fullPage, c.header, "header");
    expectChild (footer, c.withFooter && ! c.fullPage, c.footer, "footer");
    expectChild (content, true, c.content, "content");
    expectChild (panel, true, c.sidePanel, "side panel");
    EXPECT_EQ (findOverlay (frame), nullptr) << "no overlay while the panel is hidden";
    EXPECT_EQ (frame.getSidePanelPosition(), 0.0f);
}

// Names each instance after its case, e.g. PlacesEachSlotWhileItIsAChild/FullPage.
INSTANTIATE_TEST_SUITE_P (QV_PageFrame, PageFrameLayout, ::testing::ValuesIn (layoutCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (PageFrameTest, ReplacingASlotRemovesThePreviousComponentWithoutDeletingIt)
{
    QV_PageFrame frame (themes);
    frame.setSize (1024, 768);
    juce::Component first, second, header;

    frame.setHeader (&header);
    frame.setContent (&first, false);
    // The first content is removed but not deleted; it is a stack object and must stay valid after
    // the frame lets it go.
    frame.setMainContent (&second);

    EXPECT_EQ (first.getParentComponent(), nullptr);
    EXPECT_EQ (second.getParentComponent(), &frame);
    EXPECT_EQ (frame.getMainContent(), &second);
    // Starts at 80 because the header above it is 80 high.
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 80, 1024, 688));

    frame.setFullPage (true);
    EXPECT_EQ (header.getParentComponent(), nullptr);
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 0, 1024, 768));
    EXPECT_EQ (frame.getMainContent(), &second) << "full-page mode keeps the page";

    frame.setFullPage (false);
    EXPECT_EQ (header.getParentComponent(), &frame);
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 80, 1024, 688));

    frame.setHeader (nullptr);
    EXPECT_EQ (header.getParentComponent(), nullptr);
    EXPECT_EQ (frame.getHeader(), nullptr);
    // With no header left, the page takes the whole frame straight after setHeader, with no resize
    // needed.
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 0, 1024, 768)) << "laid out again at once";
}

TEST_F (PageFrameTest, PaintsNoBackgroundOfItsOwn)
{
    QV_PageFrame frame (themes);
    frame.setSize (50, 50);
    // The image starts fully transparent, so any painting by the frame would raise the alpha at
    // the centre.
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    juce::Graphics g (image);
    frame.paintEntireComponent (g, false);

    EXPECT_EQ (image.getPixelAt (25, 25).getAlpha(), 0);
    EXPECT_EQ (frame.getName(), "Page Frame");
}

//==============================================================================
TEST_F (PageFrameTest, SlidesThePanelInInEightStepsOfFortyMillisecondsOverTheOverlay)
{
    QV_PageFrame frame (themes);
    frame.setSize (1024, 768);
    juce::Component content;
    RecordingPanel panel (frame);
    frame.setContent (&content, false);
    frame.setSidePanel (&panel);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (1024, 0, 500, 768)) << "hidden beyond the right edge";
    // Drops the move from the initial placement, leaving only the slide's own steps.
    panel.steps.clear();

    // Taken before showSidePanel so that the lower bound on timing below cannot be met too early.
    const auto slideStart = juce::Time::getMillisecondCounterHiRes();
    frame.showSidePanel();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return slideHasEnded (frame, 1.0f, panel); }));

    const std::vector<float> expected { 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f };
    EXPECT_EQ (panel.positions(), expected);

    const auto* half = panel.stepAt (0.5f);
    ASSERT_NE (half, nullptr);
    // At 0.5 the panel has gone half its 500-pixel width in from 1024: 1024 - 250 = 774, and the
    // overlay covers exactly the width to its left.
    EXPECT_EQ (half->bounds, juce::Rectangle<int> (774, 0, 500, 768));
    EXPECT_EQ (half->overlayWidth, 774);

    // Fully shown: 1024 - 500 = 524, with the overlay filling the 524 pixels to its left in
    // translucent black.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (524, 0, 500, 768));
    auto* overlay = findOverlay (frame);
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 524, 768));
    EXPECT_EQ (overlay->getFillColour().getARGB(), 0x66000000u);

    // The page lies below both; the overlay ends where the panel begins.
    EXPECT_EQ (frame.getIndexOfChildComponent (&content), 0);

    // The steps keep to the timer's beat, counted from the slide's start: a step the message
    // thread delivers late does not move the next one's due time, and the first may come at
    // once, so the gap between two steps tells little. No step comes before its beat, though,
    // so the last lies at least seven intervals after the start, however loaded the machine
    // (less one millisecond, as the timer counts whole ones).
    EXPECT_GE (panel.steps.back().timeMs - slideStart, 7 * 40 - 1);

    // A further 150 ms is more than three 40 ms intervals, so a timer still running past 1 would
    // add steps.
    const auto stepsSoFar = panel.steps.size();
    TestSupport::pumpFor (150);
    EXPECT_EQ (panel.steps.size(), stepsSoFar) << "the slide stops at 1";
}

TEST_F (PageFrameTest, NarrowFrameCentresThePanelOnTheSameTrack)
{
    QV_PageFrame frame (themes);
    frame.setSize (400, 300);
    RecordingPanel panel (frame);
    frame.setSidePanel (&panel);

    frame.showSidePanel();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return slideHasEnded (frame, 1.0f, panel); }, 3000));

    // The 400-wide panel ends at -50, centred on the 500-pixel track; its left edge lies left of
    // 0, so the overlay has no width.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (-50, 0, 400, 300));
    auto* overlay = findOverlay (frame);
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getWidth(), 0);
}

TEST_F (PageFrameTest, ReversingMidSlideStartsEightNewStepsWhileRepeatingTheTargetDoesNot)
{
    struct Case
    {
        const char* name;
        bool reverse;
        std::vector<float> expected;
    };

    // Reversing at 0.5 starts a new slide of eight equal steps over the remaining 0.5, so 0.0625
    // each. Showing again while already showing continues the running slide without restarting it.
    const Case cases[] = {
        { "reverse at 0.5",
          true,
          { 0.125f, 0.25f, 0.375f, 0.5f, 0.4375f, 0.375f, 0.3125f, 0.25f, 0.1875f, 0.125f, 0.0625f, 0.0f } },
        { "show again at 0.5", false, { 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        QV_PageFrame frame (themes);
        frame.setSize (1024, 768);
        RecordingPanel panel (frame);
        frame.setSidePanel (&panel);
        panel.steps.clear();

        // std::exchange makes the action fire only at the first step that reaches 0.5.
        auto acted = false;
        panel.onStep = [&] (float position)
        {
            // Posted through callAsync so that hide or show runs on the message loop after moved()
            // has returned, not from inside the frame's step.
            if (position == 0.5f && ! std::exchange (acted, true))
                juce::MessageManager::callAsync ([&frame, reverse = c.reverse]
                                                 { reverse ? frame.hideSidePanel() : frame.showSidePanel(); });
        };

        frame.showSidePanel();
        const auto target = c.reverse ? 0.0f : 1.0f;
        // Waits for acted too, so the test cannot pass on a slide that ended without the mid-slide
        // call ever being made.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return acted && slideHasEnded (frame, target, panel); }, 3000)) << c.name;
        // Extra pumping catches any steps that would wrongly follow the end.
        TestSupport::pumpFor (100);

        EXPECT_EQ (panel.positions(), c.expected) << c.name;
        EXPECT_EQ (findOverlay (frame) != nullptr, ! c.reverse) << c.name;
    }
}

//==============================================================================
TEST_F (PageFrameTest, HidingPostsSidePanelClosedToEveryListenerTheLatestFirst)
{
    QV_PageFrame frame (themes);
    juce::StringArray log;
    ClosingListener first ("first", log), second ("second", log);
    frame.addListener (&first);
    frame.addListener (&second);
    // Adding the same listener again neither adds a second entry nor moves it to the front: the
    // log still shows second before first.
    frame.addListener (&first);

    // The panel is already hidden here, yet a closing is still posted.
    frame.hideSidePanel();
    EXPECT_TRUE (log.isEmpty()) << "never from inside hideSidePanel";

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return log.size() >= 2; }, 2000));
    TestSupport::pumpFor (100);
    EXPECT_EQ (log, juce::StringArray ({ "second", "first" })) << "hidden already, still posted; each listener once";

    frame.removeListener (&second);
    log.clear();
    frame.hideSidePanel();
    frame.hideSidePanel();
    TestSupport::pumpFor (100);
    // Two hide calls give two deliveries, not one combined message.
    EXPECT_EQ (log, juce::StringArray ({ "first", "first" })) << "one message per call";
}

TEST_F (PageFrameTest, APostedClosingIsDroppedWhenTheFrameIsGone)
{
    juce::StringArray log;
    // The listener outlives the frame, so a delivery after the frame is gone would still reach a
    // live object and show up in the log.
    ClosingListener listener ("listener", log);

    {
        QV_PageFrame frame (themes);
        frame.addListener (&listener);
        frame.hideSidePanel();
    }

    TestSupport::pumpFor (100);
    EXPECT_TRUE (log.isEmpty());
}

TEST_F (PageFrameTest, ShowingAndHidingWithoutAnySlotFilledDoesNotFail)
{
    QV_PageFrame frame (themes);
    frame.setSize (600, 400);
    juce::Component header;

    frame.hideSidePanel();
    frame.showSidePanel();
    // With no side panel set, showing still runs the position to 1.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return frame.getSidePanelPosition() == 1.0f; }, 3000));

    frame.setHeader (&header);
    frame.hideSidePanel();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return frame.getSidePanelPosition() == 0.0f; }, 3000));
    // The header was set while the panel was open, and hiding makes it accessible again.
    EXPECT_TRUE (header.isAccessible());
}

TEST_F (PageFrameTest, AnOpenPanelHidesTheRestFromAccessibilityAndHoldsTheKeyboardFocus)
{
    // A real desktop window, so that keyboard focus can actually move between components.
    KitViewsTestSupport::DesktopWindow window (1024, 768);
    QV_PageFrame frame (themes);
    frame.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (frame);

    juce::Component header, footer, content;
    content.setWantsKeyboardFocus (true);
    RecordingPanel panel (frame);
    frame.setHeader (&header);
    frame.setFooter (&footer);
    frame.setContent (&content, false);
    frame.setSidePanel (&panel);

    frame.showSidePanel();
    // The other slots lose accessibility as soon as showSidePanel is called, before any pumping.
    for (auto* part : { &header, &footer, &content })
        EXPECT_FALSE (part->isAccessible());

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return slideHasEnded (frame, 1.0f, panel); }, 3000));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return panel.hasKeyboardFocus (false); }, 2000))
        << "the panel takes the focus when fully shown";

    frame.hideSidePanel();
    for (auto* part : { &header, &footer, &content })
        EXPECT_TRUE (part->isAccessible());

    // Hiding gives the focus back to the content, which wants it, and restores accessibility
    // straight away, before the slide back ends.
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return content.hasKeyboardFocus (false); }, 2000));
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return slideHasEnded (frame, 0.0f, panel); }, 3000));
    EXPECT_EQ (findOverlay (frame), nullptr);
}

TEST_F (PageFrameTest, AnyReleaseOnTheOverlayClosesThePanel)
{
    struct Gesture
    {
        const char* name;
        juce::Point<float> press, release;
    };

    // Both gestures press and release inside the overlay, which spans x 0 to 524 once the panel is
    // shown; the drag ends at 300.
    const Gesture gestures[] = {
        { "tap", { 100.0f, 100.0f }, { 100.0f, 100.0f } },
        { "drag", { 100.0f, 100.0f }, { 300.0f, 150.0f } },
    };

    for (const auto& gesture : gestures)
    {
        KitViewsTestSupport::DesktopWindow window (1024, 768);
        QV_PageFrame frame (themes);
        frame.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (frame);

        juce::Component content;
        RecordingPanel panel (frame);
        frame.setContent (&content, false);
        frame.setSidePanel (&panel);

        juce::StringArray log;
        ClosingListener listener ("closed", log);
        frame.addListener (&listener);

        frame.showSidePanel();
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return slideHasEnded (frame, 1.0f, panel); }, 3000)) << gesture.name;

        KitViewsTestSupport::MouseDriver mouse (window);
        mouse.press (gesture.press);
        mouse.release (gesture.release);

        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return log.size() == 1 && slideHasEnded (frame, 0.0f, panel); }, 3000))
            << gesture.name;

        // A press on the panel itself closes nothing.
        log.clear();
        frame.showSidePanel();
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return slideHasEnded (frame, 1.0f, panel); }, 3000));
        // Keeps the next press from being read as a double-click of the last one.
        mouse.waitPastDoubleClick();
        // x = 800 falls on the panel, which spans 524 to 1024.
        mouse.press ({ 800.0f, 100.0f });
        mouse.release ({ 800.0f, 100.0f });
        TestSupport::pumpFor (100);
        EXPECT_EQ (frame.getSidePanelPosition(), 1.0f) << gesture.name;
        EXPECT_TRUE (log.isEmpty()) << gesture.name;
    }
}
