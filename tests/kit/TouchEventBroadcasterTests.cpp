/*
 * Tests that a touch broadcaster attached to one component turns mouse presses and releases on it
 * into touchDown, tapped, touchUp and doubleTap notifications. The fixture puts the watched
 * component in a desktop window and drives a simulated mouse over it. It replaces the
 * broadcaster's millisecond counter with a field the test advances, so hold times are exact. Every
 * listener appends its calls to one shared string log, and each test compares that log against an
 * expected sequence, which shows both the order of events and the order of listeners.
 */
#include "tests/support/KitViewsTestSupport.h"

#include "kit/lists/QV_TouchEventBroadcaster.h"

#include <gtest/gtest.h>

namespace
{
// Records each callback as text in the shared log, prefixed by the listener's name when it has
// one. It then passes the bare event name to the optional onEvent hook, which lets a test act from
// inside a notification.
struct RecordingTouchListener final : public QV_TouchEventBroadcaster::Listener
{
    RecordingTouchListener (juce::String listenerName, juce::StringArray& sharedLog) : name (listenerName), log (sharedLog) {}

    void tapped (const juce::MouseEvent&) override { note ("tapped"); }
    void doubleTap (const juce::MouseEvent&) override { note ("doubleTap"); }
    void touchDown (const juce::MouseEvent&) override { note ("touchDown"); }
    void touchUp (const juce::MouseEvent&) override { note ("touchUp"); }

    void note (const juce::String& event)
    {
        // An empty name leaves only the event name, so single-listener tests compare against
        // "touchDown" and not " touchDown".
        log.add (name.isEmpty() ? event : name + " " + event);

        // The hook runs after the entry is logged, so the event that triggered an action here,
        // such as deleting the watched component, still shows in the log.
        if (onEvent)
            onEvent (event);
    }

    juce::String name;
    // A reference to the fixture's log, so every listener writes into the same array and the
    // listener must not outlive it.
    juce::StringArray& log;
    std::function<void (const juce::String&)> onEvent;
};

/** A window with one watched component at (10, 10, 200, 100) and a clock the test moves. */
class TouchEventBroadcasterTest : public ::testing::Test
{
protected:
    TouchEventBroadcasterTest()
    {
        watched->setBounds (10, 10, 200, 100);
        window.addAndMakeVisible (*watched);
        // The lambda reads now through this on each call, so later changes to now are seen by the
        // broadcaster without reinstalling it.
        broadcaster.millisecondCounter = [this] { return now; };
    }

    // Presses at (50, 50) in window coordinates, inside the watched bounds, advances the clock by
    // holdMs and releases distance pixels to the right. For example, 100 ms and 4.6 px releases at
    // (54.6, 50) 100 ms later. The final wait keeps the next press from pairing with this one as a
    // double click.
    void pressAndRelease (juce::uint32 holdMs, float distance)
    {
        mouse.press ({ 50.0f, 50.0f });
        now += holdMs;
        mouse.release ({ 50.0f + distance, 50.0f });
        mouse.waitPastDoubleClick();
    }

    KitViewsTestSupport::DesktopWindow window { 300, 200 };
    // Held by pointer so a test can destroy the component while the broadcaster still refers to
    // it.
    std::unique_ptr<juce::Component> watched = std::make_unique<juce::Component>();
    // Declared after watched, so it is built after the component exists and destroyed before the
    // pointer member is.
    QV_TouchEventBroadcaster broadcaster { *watched };
    KitViewsTestSupport::MouseDriver mouse { window };
    // Starts well above zero so the test can move it back by 1000 without wrapping the unsigned
    // value.
    juce::uint32 now = 100000;
    juce::StringArray log;
};
} // namespace

TEST_F (TouchEventBroadcasterTest, ATapIsAReleaseWithin499MillisecondsAndFourPixelsOfThePress)
{
    struct Case
    {
        juce::uint32 holdMs;
        float distance;
        bool tapped;
    };

    // The table puts the distance bound between 4.4 and 4.6 px and the time bound between 499 and
    // 500 ms.
    const Case cases[] = {
        { 0, 0.0f, true },    { 100, 4.0f, true },  { 100, 5.0f, false }, { 100, 4.4f, true },
        { 100, 4.6f, false }, { 499, 0.0f, true },  { 500, 0.0f, false }, { 600, 0.0f, false },
    };

    RecordingTouchListener listener ({}, log);
    broadcaster.addListener (&listener);

    for (const auto& c : cases)
    {
        log.clear();
        pressAndRelease (c.holdMs, c.distance);

        const auto expected = c.tapped ? juce::StringArray ({ "touchDown", "tapped", "touchUp" })
                                       : juce::StringArray ({ "touchDown", "touchUp" });
        EXPECT_EQ (log, expected) << c.holdMs << " ms, " << c.distance << " px: " << log.joinIntoString (", ");
    }

    // A clock that went backwards counts as no time at all.
    log.clear();
    mouse.press ({ 50.0f, 50.0f });
    now -= 1000;
    mouse.release ({ 50.0f, 50.0f });
    EXPECT_TRUE (log.contains ("tapped"));
}

TEST_F (TouchEventBroadcasterTest, ADoubleClickIsADoubleTap)
{
    RecordingTouchListener listener ({}, log);
    broadcaster.addListener (&listener);

    // No wait between the two clicks, so the second press falls inside the double-click interval.
    mouse.press ({ 50.0f, 50.0f });
    mouse.release ({ 50.0f, 50.0f });
    mouse.press ({ 50.0f, 50.0f });
    mouse.release ({ 50.0f, 50.0f });

    EXPECT_EQ (log.joinIntoString (","), "touchDown,tapped,touchUp,touchDown,tapped,touchUp,doubleTap");
}

TEST_F (TouchEventBroadcasterTest, TellsTheLatestListenerFirstAndEachOnce)
{
    RecordingTouchListener first ("first", log), second ("second", log);
    broadcaster.addListener (&first);
    broadcaster.addListener (&second);
    // Adding first again neither duplicates it nor makes it the latest: the log shows second
    // before first, once each.
    broadcaster.addListener (&first);

    // A 600 ms hold keeps tapped out of the log, leaving only the down and up order.
    pressAndRelease (600, 0.0f);
    EXPECT_EQ (log, juce::StringArray ({ "second touchDown", "first touchDown", "second touchUp", "first touchUp" }));

    broadcaster.removeListener (&second);
    log.clear();
    pressAndRelease (600, 0.0f);
    EXPECT_EQ (log, juce::StringArray ({ "first touchDown", "first touchUp" }));
}

TEST_F (TouchEventBroadcasterTest, StopsWhenAListenerDeletesTheWatchedComponent)
{
    RecordingTouchListener first ("first", log), second ("second", log);
    broadcaster.addListener (&first);
    broadcaster.addListener (&second);
    // Second was added last, so it hears tapped first. Deleting the component there means first
    // never hears tapped and no touchUp follows.
    second.onEvent = [this] (const juce::String& event)
    {
        if (event == "tapped")
            watched.reset();
    };

    pressAndRelease (10, 0.0f);
    EXPECT_EQ (log, juce::StringArray ({ "second touchDown", "first touchDown", "second tapped" }));

    // With the component gone, a direct broadcast calls nobody.
    log.clear();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A hand-built event with the window as its component, so broadcastMessage is reached without
    // any mouse input.
    const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &window, &window, juce::Time(), {},
                                  juce::Time(), 1, false);
    broadcaster.broadcastMessage (event, &QV_TouchEventBroadcaster::Listener::touchDown);
    EXPECT_TRUE (log.isEmpty());
}

TEST_F (TouchEventBroadcasterTest, WatchesTheComponentButNotItsChildrenAndLetsGoWhenDestroyed)
{
    juce::Component child;
    // In window coordinates the child spans (110, 10) to (160, 60), so the press at (120, 20)
    // lands on it and not on the watched component itself.
    child.setBounds (100, 0, 50, 50);
    watched->addAndMakeVisible (child);

    // A second broadcaster on the same component, and the only one with a listener, so the log
    // shows what this one alone sends.
    auto other = std::make_unique<QV_TouchEventBroadcaster> (*watched);
    RecordingTouchListener listener ({}, log);
    other->addListener (&listener);

    mouse.press ({ 120.0f, 20.0f }); // on the child
    mouse.release ({ 120.0f, 20.0f });
    mouse.waitPastDoubleClick();
    EXPECT_TRUE (log.isEmpty());

    pressAndRelease (10, 0.0f);
    // Three entries: touchDown, tapped and touchUp.
    EXPECT_EQ (log.size(), 3);

    // After this broadcaster is gone, presses on the component must no longer reach its former
    // listener.
    other.reset();
    log.clear();
    pressAndRelease (10, 0.0f);
    EXPECT_TRUE (log.isEmpty());
}
