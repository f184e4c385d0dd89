/*
 * Checks how the callout presenter places, replaces, hides and closes its box over a 1024 by 768
 * window, with plain probe components as content. Each test shows content with an optional anchor
 * and a dismissible flag, then reads the box, the transparent layer under it and the listener's
 * log. Ownership runs through several tests: showing new content deletes the old only once the new
 * box exists, hiding removes box and layer but keeps the content, and destroying the presenter
 * removes everything. Notifications are posted, so the log is read only after
 * deliverNotifications.
 */
#include "tests/kit/CalloutPresenterFixture.h"
#include "tests/support/KitTestHelpers.h"

#include <new>

namespace
{
using namespace DialogTestSupport;
using ListPanelTestSupport::coloursMatch;
using juce::Rectangle;

// Compares each of the four edges separately, so a rectangle off by one pixel from centring on
// either side still matches.
bool near (Rectangle<int> actual, Rectangle<int> expected, int tolerance = 1)
{
    return std::abs (actual.getX() - expected.getX()) <= tolerance
           && std::abs (actual.getY() - expected.getY()) <= tolerance
           && std::abs (actual.getRight() - expected.getRight()) <= tolerance
           && std::abs (actual.getBottom() - expected.getBottom()) <= tolerance;
}

//==============================================================================
TEST_F (CalloutPresenterTest, CentresABoxWithoutAnchorOverItsLayer)
{
    auto* content = new Probe ("Content", 500, 300);
    presenter.showCallout (content, nullptr, false, false);

    auto* box = presenter.getCurrentCalloutBox();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (presenter.hasCurrentCallout());
    EXPECT_EQ (presenter.getCurrentContent(), content);
    EXPECT_EQ (box->getName(), "CalloutBox");
    EXPECT_TRUE (box->isVisible());
    EXPECT_TRUE (box->isAlwaysOnTop());

    // The framework's border of 20 around the content, no arrow.
    EXPECT_TRUE (near (inWindow (*content), { 261, 234, 500, 300 })) << inWindow (*content).toString();
    // Centring gives (1024 − 500) / 2 = 262 and (768 − 300) / 2 = 234; the tolerance of one lets
    // the 261 written here match.
    EXPECT_EQ (content->getParentComponent(), box);

    // The layer lies under the box and covers the whole window.
    const auto children = desktop.window.getChildren();
    // The layer comes first among the window's children and the box second, so the box is drawn
    // above the layer.
    ASSERT_EQ (children.size(), 2);
    EXPECT_EQ (children[0], &presenter.getTransparentLayer());
    EXPECT_EQ (children[1], box);
    EXPECT_EQ (presenter.getTransparentLayer().getBounds(), Rectangle<int> (0, 0, 1024, 768));
    EXPECT_FALSE (presenter.getTransparentLayer().isAccessible());

    const auto image = KitTestHelpers::render (desktop.window);
    // The layer darkens the whole window with black at alpha 0x4c, checked in two opposite
    // corners.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (5, 5), juce::Colours::black.withAlpha ((juce::uint8) 0x4c)));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (1000, 700), juce::Colours::black.withAlpha ((juce::uint8) 0x4c)));
}

TEST_F (CalloutPresenterTest, LimitsTheContentToTheWindowLessForty)
{
    struct Case
    {
        int windowWidth, windowHeight, contentWidth, contentHeight, expectedWidth, expectedHeight;
    };

    // The limit is the window less 40 on each axis: 600 × 500 in 800 × 500 becomes 600 × 460, 1000
    // × 1000 becomes 760 × 460, and in a 30 × 30 window 30 − 40 is below zero, giving 0 × 0.
    const Case cases[] = {
        { 800, 500, 600, 500, 600, 460 },  { 800, 500, 300, 200, 300, 200 }, { 800, 500, 1000, 1000, 760, 460 },
        { 800, 500, 760, 460, 760, 460 },  { 30, 30, 100, 100, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.contentWidth) + " x " + juce::String (c.contentHeight) + " in "
                      + juce::String (c.windowWidth) + " x " + juce::String (c.windowHeight));
        // Each case resizes the same window and shows new content, which replaces the previous
        // case's box.
        desktop.window.setSize (c.windowWidth, c.windowHeight);

        auto* content = new Probe ("Content", c.contentWidth, c.contentHeight);
        presenter.showCallout (content, nullptr, false, false);

        EXPECT_EQ (content->getWidth(), c.expectedWidth);
        EXPECT_EQ (content->getHeight(), c.expectedHeight);
    }
}

TEST_F (CalloutPresenterTest, PointsAtTheAnchorAndFollowsItWhenItMoves)
{
    juce::Component panel ("Panel");
    desktop.window.addAndMakeVisible (panel);
    panel.setBounds (100, 50, 600, 300);
    Probe anchor ("Anchor", 40, 20);
    panel.addAndMakeVisible (anchor);
    anchor.setTopLeftPosition (20, 30); // (120, 80) to (160, 100) in the window

    auto* content = new Probe ("Content", 200, 100);
    presenter.showCallout (content, &anchor, true, false);

    const auto placed = inWindow (*content);
    // The anchor spans x 120 to 160 in the window, so its centre is 140.
    EXPECT_EQ (placed.getCentreX(), 140) << "centred under the anchor";
    EXPECT_GT (placed.getY(), 100) << "below the anchor, with the arrow between";
    // The anchor's bottom is at 100; the arrow keeps the content below that but within 40 of it.
    EXPECT_LT (placed.getY(), 100 + 40);

    anchor.setTopLeftPosition (320, 30);
    // The anchor moved 300 to the right, from centre 140 to 440, and the content followed while
    // its y stayed.
    EXPECT_EQ (inWindow (*content).getCentreX(), 440);
    EXPECT_EQ (inWindow (*content).getY(), placed.getY());

    anchor.setSize (40, 60);
    // A 60 high anchor has its bottom 40 lower, and the content moves down by the same 40.
    EXPECT_EQ (inWindow (*content).getY(), placed.getY() + 40);

    // Hidden, the box no longer follows; moving the anchor is harmless.
    presenter.hideCurrentCallout();
    // After hiding, moving the anchor must not touch the deleted box.
    anchor.setTopLeftPosition (0, 0);
    EXPECT_FALSE (presenter.hasCurrentCallout());
}

TEST_F (CalloutPresenterTest, ResizingTheWindowResizesTheLayerAndLeavesACentredBoxWhereItWas)
{
    auto* content = new Probe ("Content", 500, 300);
    presenter.showCallout (content, nullptr, false, false);
    const auto boxBounds = presenter.getCurrentCalloutBox()->getBounds();

    desktop.window.setSize (900, 700);

    // The layer follows the window's new size, while a box without anchor keeps the bounds it had.
    EXPECT_EQ (presenter.getTransparentLayer().getBounds(), Rectangle<int> (0, 0, 900, 700));
    EXPECT_EQ (presenter.getCurrentCalloutBox()->getBounds(), boxBounds);
}

//==============================================================================
TEST_F (CalloutPresenterTest, ReplacingDeletesTheOldContentOnlyOnceTheNewBoxExists)
{
    RecordingCalloutListener newest ("newest", log);
    presenter.addListener (&newest);
    // Added twice on purpose: the log below has each of its notifications once, and always before
    // those of the listener added earlier.
    presenter.addListener (&newest);

    auto* first = new Probe ("First", 300, 200);
    auto* second = new Probe ("Second", 300, 200);
    bool newBoxExistedAtDeletion = false;
    // The old content's destructor checks whether the new content already sits in its box.
    first->onDestroyed = [&] { newBoxExistedAtDeletion = second->getParentComponent() != nullptr; };

    presenter.showCallout (first, nullptr, true, false);
    presenter.showCallout (second, nullptr, true, false);

    EXPECT_TRUE (newBoxExistedAtDeletion);
    EXPECT_EQ (presenter.getCurrentContent(), second);
    // The old box is gone, leaving one layer and one box.
    EXPECT_EQ (desktop.window.getNumChildComponents(), 2) << "one layer and one box";

    presenter.hideCurrentCallout();
    deliverNotifications();

    // Replacing posts the old box's hidden notification before the new one's shown, so two shows
    // and one hide give four pairs.
    EXPECT_EQ (log, juce::StringArray ({ "newest shown", "listener shown", "newest hidden", "listener hidden",
                                         "newest shown", "listener shown", "newest hidden", "listener hidden" }));
    presenter.removeListener (&newest);
}

TEST_F (CalloutPresenterTest, HidingDeletesTheBoxButKeepsTheContentUntilTheNextOne)
{
    // Hiding with no box posts nothing.
    presenter.hideCurrentCallout();
    deliverNotifications();
    EXPECT_TRUE (log.isEmpty()) << "no box, nothing posted";

    bool contentDeleted = false;
    auto* content = new Probe ("Content", 300, 200);
    content->onDestroyed = [&] { contentDeleted = true; };
    presenter.showCallout (content, nullptr, false, false);

    presenter.hideCurrentCallout();

    EXPECT_FALSE (presenter.hasCurrentCallout());
    EXPECT_EQ (desktop.window.getNumChildComponents(), 0) << "box and layer are gone";
    EXPECT_FALSE (contentDeleted);
    EXPECT_EQ (presenter.getCurrentContent(), content);
    // Hiding removes the content from the box but keeps it alive and owned.
    EXPECT_EQ (content->getParentComponent(), nullptr);

    presenter.showCallout (new Probe ("Next", 10, 10), nullptr, false, false);
    EXPECT_TRUE (contentDeleted);
}

TEST_F (CalloutPresenterTest, ShowingTheOwnedContentAgainKeepsIt)
{
    bool contentDeleted = false;
    auto* content = new Probe ("Content", 300, 200);
    content->onDestroyed = [&] { contentDeleted = true; };

    presenter.showCallout (content, nullptr, false, false);
    // Showing the current content again, while it shows and after it was hidden, must not delete
    // it.
    presenter.showCallout (content, nullptr, true, false); // while it shows
    ASSERT_FALSE (contentDeleted);

    presenter.hideCurrentCallout();
    presenter.showCallout (content, nullptr, false, false); // after it was hidden
    ASSERT_FALSE (contentDeleted);

    EXPECT_EQ (presenter.getCurrentContent(), content);
    EXPECT_EQ (content->getParentComponent(), presenter.getCurrentCalloutBox());
    EXPECT_TRUE (content->isShowing());
    content->onDestroyed = nullptr; // it goes with the presenter, after this test's flag
}

//==============================================================================
TEST_F (CalloutPresenterTest, AClickOnTheLayerClosesOnlyADismissibleBox)
{
    Probe underneath ("Underneath", 50, 50);
    // Any click reaching this probe would show that the layer let a click pass through.
    desktop.window.addAndMakeVisible (underneath);

    for (const bool dismissible : { false, true })
    {
        SCOPED_TRACE (dismissible ? "dismissible" : "not dismissible");
        auto* content = new Probe ("Content", 300, 200);
        presenter.showCallout (content, nullptr, dismissible, false);

        mouse.waitPastDoubleClick();
        mouse.click (mouse.centreOf (*content));
        EXPECT_TRUE (presenter.hasCurrentCallout()) << "a click inside the box";
        // A click inside the box goes to the content and leaves the callout open.
        EXPECT_EQ (content->presses, 1);

        mouse.waitPastDoubleClick();
        mouse.click ({ 10.0f, 10.0f });
        EXPECT_EQ (underneath.presses, 0) << "the layer takes every click outside the box";
        // A click on the layer closes only the dismissible box, together with the layer.
        EXPECT_EQ (presenter.hasCurrentCallout(), ! dismissible);
        EXPECT_EQ (layerIsShown(), ! dismissible);
    }
}

TEST_F (CalloutPresenterTest, EscapeClosesADismissibleBoxOnlyAfterTwoHundredMilliseconds)
{
    presenter.showCallout (new Probe ("Fixed", 300, 200), nullptr, false, false);
    // Returning false leaves the key to other components.
    EXPECT_FALSE (presenter.getCurrentCalloutBox()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)))
        << "a box that is not dismissible leaves Escape to others";

    presenter.showCallout (new Probe ("Dismissible", 300, 200), nullptr, true, false);
    auto* box = presenter.getCurrentCalloutBox();
    // Return is not used by a box with plain content.
    EXPECT_FALSE (box->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    // Within the first 200 ms after showing, Escape is used but does not close the box.
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    TestSupport::pumpFor (50);
    EXPECT_TRUE (box->isVisible()) << "too early: the key is used but the box stays";

    // 50 + 200 ms have now passed since showing, so the next Escape closes the box.
    TestSupport::pumpFor (200);
    // Drops the shown notifications, so the check below sees only what closing posts.
    log.clear();
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! box->isVisible(); }, 2000));

    EXPECT_FALSE (layerIsShown());
    // Escape only hides the box; the presenter keeps it, and no hidden notification follows until
    // hideCurrentCallout.
    EXPECT_TRUE (presenter.hasCurrentCallout()) << "the closed box stays until the next show or hide";
    deliverNotifications();
    EXPECT_TRUE (log.isEmpty()) << log.joinIntoString (", ");

    presenter.hideCurrentCallout();
    deliverNotifications();
    EXPECT_EQ (log, juce::StringArray ("listener hidden"));
}

TEST_F (CalloutPresenterTest, EscapeTypedInTheWindowReachesTheBoxThroughTheFocus)
{
    auto* box = new QV_SimpleMessageBox ("Ops..", "Not valid", "Ok", desktop.themes);
    presenter.showSimpleMessageBox (box, {}, true, 0, nullptr, false);
    auto* calloutBox = presenter.getCurrentCalloutBox();

    const auto focusIsInTheBox = [&] { return calloutBox->hasKeyboardFocus (true); };
    ASSERT_TRUE (TestSupport::pumpUntil (focusIsInTheBox, 2000)) << "the test display gives no keyboard focus";
    TestSupport::pumpFor (250);

    // Windows of other test processes on the same display may have taken the focus meanwhile.
    calloutBox->grabKeyboardFocus();
    ASSERT_TRUE (TestSupport::pumpUntil (focusIsInTheBox, 2000));
    // The key goes through the window's peer, so it reaches the box only by the keyboard focus.
    EXPECT_TRUE (desktop.window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return ! calloutBox->isVisible(); }, 2000));
}

TEST_F (CalloutPresenterTest, ReturnTypedInTheWindowPressesTheSimpleBoxsButtonWhereverTheFocusIsInTheBox)
{
    for (const bool dismissible : { true, false })
    {
        SCOPED_TRACE (dismissible ? "dismissible" : "not dismissible");
        int confirmations = 0;
        auto* box = new QV_SimpleMessageBox ("Ops..", "Not valid", "Ok", desktop.themes);
        presenter.showSimpleMessageBox (
            box, [&] { ++confirmations; }, dismissible, 0, nullptr, false);
        // A SafePointer, because confirming deletes the callout box and the focus check below must
        // then read null rather than a deleted object.
        juce::Component::SafePointer<juce::Component> calloutBox (presenter.getCurrentCalloutBox());

        const auto focusIsInTheBox = [&] { return calloutBox != nullptr && calloutBox->hasKeyboardFocus (true); };
        ASSERT_TRUE (TestSupport::pumpUntil (focusIsInTheBox, 2000)) << "the test display gives no keyboard focus";
        calloutBox->grabKeyboardFocus();
        ASSERT_TRUE (TestSupport::pumpUntil (focusIsInTheBox, 2000));
        // Return must press the button even while the focus is on the box's text.
        ASSERT_FALSE (box->confirmButton.hasKeyboardFocus (false)) << "the box starts with the focus on its text";

        EXPECT_TRUE (desktop.window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_TRUE (
            TestSupport::pumpUntil ([&] { return confirmations == 1 && ! presenter.hasCurrentCallout(); }, 2000));
    }
}

//==============================================================================
TEST_F (CalloutPresenterTest, DestroyingThePresenterWhileABoxShowsRemovesEverythingAndPostsNothingToIt)
{
    // The presenter lives in storage of its own, so that a second presenter can take its
    // place: a notification that refers to the destroyed one would reach the second one's
    // listener.
    alignas (QV_CalloutPresenter) unsigned char storage[sizeof (QV_CalloutPresenter)];
    // Built in place, so the successor below takes the same address.
    auto* doomed = new (storage) QV_CalloutPresenter (desktop.window);

    bool contentDeleted = false;
    auto* content = new Probe ("Content", 300, 200);
    content->onDestroyed = [&] { contentDeleted = true; };
    doomed->showCallout (content, nullptr, true, false);
    ASSERT_EQ (desktop.window.getNumChildComponents(), 2);

    // Destroyed explicitly, as placement new calls for, while its box still shows.
    doomed->~QV_CalloutPresenter();

    EXPECT_TRUE (contentDeleted);
    EXPECT_EQ (desktop.window.getNumChildComponents(), 0);

    // The successor's address equals the destroyed presenter's, so a notification still posted for
    // that address would reach the successor's listener.
    auto* successor = new (storage) QV_CalloutPresenter (desktop.window);
    juce::StringArray successorLog;
    RecordingCalloutListener successorListener ("successor", successorLog);
    successor->addListener (&successorListener);

    deliverNotifications();
    // Nothing from the destroyed presenter arrives here.
    EXPECT_TRUE (successorLog.isEmpty()) << successorLog.joinIntoString (", ");

    successor->~QV_CalloutPresenter();
}
} // namespace
