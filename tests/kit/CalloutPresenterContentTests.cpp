/*
 * Drives the callout presenter with the kit's own contents: a popup menu placed under an anchor,
 * and simple, two-option and waiting message boxes centred over the window. The CalloutMenu
 * fixture builds the menu, shows it, lays it out and clears the log in its constructor, so each of
 * its tests starts from a shown menu and an empty log. Rows are clicked through the mouse driver
 * after waiting past the double-click interval. The Confirm row's action replaces the menu with a
 * message box, and ClosureWatch tells whether the closure running that action was still alive
 * afterwards.
 */
#include "kit/dialogs/QV_WaitingMessageBox.h"
#include "tests/kit/CalloutPresenterFixture.h"

#include <memory>
#include <set>

namespace
{
using namespace DialogTestSupport;
using juce::Rectangle;

/** Keeps the addresses of its live copies in a set, so that a function can tell whether the
    closure it runs in (which holds one copy) was destroyed while it ran. The set lives as
    long as any copy. */
struct ClosureWatch
{
    using LiveCopies = std::set<const ClosureWatch*>;

    // Every construction, copies included, adds its own address and every destruction removes it,
    // so the set holds exactly the copies still alive.
    explicit ClosureWatch (std::shared_ptr<LiveCopies> liveCopies) : live (std::move (liveCopies)) { live->insert (this); }
    ClosureWatch (const ClosureWatch& other) : live (other.live) { live->insert (this); }
    // Assignment is deleted, so an object stays registered under the one address and set it was
    // built with.
    ClosureWatch& operator= (const ClosureWatch&) = delete;
    ~ClosureWatch() { live->erase (this); }

    // Shared ownership keeps the set alive for the copy held in the menu: the presenter, a
    // base-class member, deletes the menu after the derived fixture's own pointer to the set is
    // already destroyed.
    std::shared_ptr<LiveCopies> live;
};

/** A menu under an anchor in the window: "Open" (logs), "Confirm" (opens a message box, as a
    card's "Uninstall" could) and "Inert" (no action). */
class CalloutMenu : public CalloutPresenterTest
{
protected:
    // The anchor spans x 700 to 730, so a menu centred under it has its centre at x 715.
    CalloutMenu()
    {
        desktop.window.addAndMakeVisible (anchor);
        anchor.setBounds (700, 100, 30, 30);

        // The presenter takes the menu; the fixture keeps this raw pointer for reading rows and a
        // SafePointer that turns null once the presenter deletes the menu.
        menu = new QV_PopupMenu (desktop.themes);
        // Logs whether the presenter still reports a callout while the action runs; the tests
        // expect "closed".
        menu->addItem ("Open", nullptr, [this] { log.add (juce::String ("Open, callout ") + (presenter.hasCurrentCallout() ? "showing" : "closed")); });
        menu->addSeparator();
        // The watch is captured by value, so the closure stored in the menu holds its own
        // registered copy.
        menu->addItem ("Confirm", nullptr, [this, watch = ClosureWatch (liveWatches)]
        {
            // Everything this action needs after showing is read first: showing deletes the menu.
            auto& fixture = *this;
            // Only the address is kept, so checking afterwards needs nothing from the closure,
            // which may be gone by then.
            const auto* ownCopy = &watch;

            fixture.presenter.showSimpleMessageBox (new QV_SimpleMessageBox ("Uninstall", "Sure?", "Ok", fixture.desktop.themes),
                                                    {}, false, 0, nullptr, false);
            // The address still being in the set means this closure copy outlived the menu's
            // replacement.
            fixture.actionClosureSurvived = fixture.liveWatches->count (ownCopy) > 0;
        });
        menu->addItem ("Inert", nullptr, {});
        menuWatch = menu;

        presenter.showMenuList (anchor, menu);
        // Laying out now gives the rows their bounds for the clicks; the shown notification from
        // this setup is delivered and then cleared from the log.
        menu->list.flushPendingLayout();
        deliverNotifications();
        log.clear();
    }

    // The separator counts as a row: 0 is Open, 1 the separator, 2 Confirm and 3 Inert.
    QV_ListPanel::Item& item (int row) { return *menu->list.items[row]; }

    void click (int row)
    {
        // Without the wait, a click soon after the previous one could be taken as a double click.
        mouse.waitPastDoubleClick();
        mouse.click (mouse.centreOf (item (row)));
    }

    Probe anchor { "Options", 30, 30 };
    QV_PopupMenu* menu = nullptr;
    juce::Component::SafePointer<QV_PopupMenu> menuWatch;
    // Member initialisers run before the constructor body, so the set exists when the Confirm
    // closure registers its copy.
    std::shared_ptr<ClosureWatch::LiveCopies> liveWatches = std::make_shared<ClosureWatch::LiveCopies>();
    bool actionClosureSurvived = false;
};

//==============================================================================
TEST_F (CalloutMenu, IsShownTwoHundredFiftyWideWithFortyHighRowsUnderItsAnchor)
{
    EXPECT_EQ (presenter.getCurrentContent(), menu);
    EXPECT_EQ (menu->getWidth(), 250);
    // Each row is 40 high plus 16 of margin and the separator 1 plus 16: 3 × 56 + 17 = 185.
    EXPECT_EQ (menu->getHeight(), 3 * (40 + 16) + (1 + 16)) << "three rows and a separator with their margins";
    // The first row is inset by 8 on each side: 250 − 16 = 234 wide.
    EXPECT_EQ (item (0).getBounds(), Rectangle<int> (8, 8, 234, 40));

    const auto placed = inWindow (*menu);
    // The anchor's centre: 700 + 30 / 2 = 715.
    EXPECT_EQ (placed.getCentreX(), 715);
    // 130 is the anchor's bottom edge, 100 + 30.
    EXPECT_GT (placed.getY(), 130) << "below the anchor";
    EXPECT_TRUE (layerIsShown());
}

TEST_F (CalloutMenu, ChoosingARowClosesTheCalloutBeforeItsAction)
{
    click (0);
    EXPECT_EQ (log, juce::StringArray ("Open, callout closed"));
    EXPECT_FALSE (presenter.hasCurrentCallout());
    EXPECT_EQ (presenter.getCurrentContent(), menu) << "the menu stays owned until the next callout";

    // The hidden notification is posted, so it follows the action's line as the log's second
    // entry.
    deliverNotifications();
    EXPECT_EQ (log[1], "listener hidden");
}

TEST_F (CalloutMenu, ARowWithoutActionLeavesTheMenuOpen)
{
    // Row 3, Inert, has no action: the callout stays and nothing is logged or posted.
    click (3);
    deliverNotifications();

    EXPECT_TRUE (presenter.hasCurrentCallout());
    EXPECT_TRUE (log.isEmpty()) << log.joinIntoString (", ");
}

TEST_F (CalloutMenu, ARowThatOpensAnotherCalloutRunsSafelyWhileTheMenuIsDeleted)
{
    click (2);

    // Showing the message box deleted the menu, yet the action's closure must still have been
    // alive after that call.
    EXPECT_EQ (menuWatch.getComponent(), nullptr) << "the message box replaced the menu";
    EXPECT_TRUE (actionClosureSurvived) << "the action ran in a closure that was deleted under it";
    ASSERT_NE (dynamic_cast<QV_SimpleMessageBox*> (presenter.getCurrentContent()), nullptr);
    EXPECT_TRUE (presenter.getCurrentContent()->isShowing());

    deliverNotifications();
    // The menu's hidden notification comes before the box's shown one.
    EXPECT_EQ (log, juce::StringArray ({ "listener hidden", "listener shown" }));
}

TEST_F (CalloutMenu, ReturnOnARowThatOpensAnotherCalloutRunsSafelyToo)
{
    // Return goes through the window's peer to the focused row, the path a keyboard user takes.
    auto& row = *item (2).content;
    row.grabKeyboardFocus();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return row.hasKeyboardFocus (false); }, 2000))
        << "the test display gives no keyboard focus";

    EXPECT_TRUE (desktop.window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));

    EXPECT_EQ (menuWatch.getComponent(), nullptr);
    EXPECT_TRUE (actionClosureSurvived);
    EXPECT_NE (dynamic_cast<QV_SimpleMessageBox*> (presenter.getCurrentContent()), nullptr);
}

//==============================================================================
TEST_F (CalloutPresenterTest, AMessageBoxButtonRunsItsActionThenClosesTheBoxWhichStaysOwned)
{
    for (const bool withAction : { false, true })
    {
        SCOPED_TRACE (withAction ? "with an action" : "without action");
        auto* box = new QV_SimpleMessageBox ("Log Out", "Please wait", "Got it!", desktop.themes);
        juce::Component::SafePointer<juce::Component> boxWatch (box);
        int confirmations = 0;
        bool shownDuringAction = false;

        std::function<void()> onConfirm;

        // Records whether the box still counts as current while the action runs, which shows the
        // action runs before the box closes.
        if (withAction)
            onConfirm = [&] { ++confirmations; shownDuringAction = presenter.hasCurrentCallout(); };

        presenter.showSimpleMessageBox (box, onConfirm, false, 0, nullptr, false);
        EXPECT_TRUE (presenter.getTransparentLayer().isShowing());

        box->confirmButton.triggerClick();
        // The box closes asynchronously, so the messages are pumped until it has.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! presenter.hasCurrentCallout(); }, 2000));

        EXPECT_EQ (confirmations, withAction ? 1 : 0);
        EXPECT_EQ (shownDuringAction, withAction);
        EXPECT_EQ (presenter.getCurrentContent(), box);

        // Only the next callout deletes the closed box; hiding afterwards leaves no callout for
        // the next iteration.
        presenter.showCallout (new Probe ("Next", 10, 10), nullptr, false, false);
        EXPECT_EQ (boxWatch.getComponent(), nullptr) << "deleted by the next callout";
        presenter.hideCurrentCallout();
    }
}

TEST_F (CalloutPresenterTest, AHeightArgumentReplacesOnlyTheBoxHeight)
{
    auto* box = new QV_SimpleMessageBox ("Title", "Message", "OK", desktop.themes);
    box->setTopLeftPosition (3, 4);
    // A height of 200 replaces the default height, while the width stays 500 and the box is
    // centred, so the position set above is not kept.
    presenter.showSimpleMessageBox (box, {}, false, 200, nullptr, false);

    EXPECT_EQ (box->getWidth(), 500);
    EXPECT_EQ (box->getHeight(), 200);
    // The button is centred, (500 − 180) / 2 = 160, and its bottom at 184 leaves 16 to the box's
    // bottom at 200.
    EXPECT_EQ (box->confirmButton.getBounds(), Rectangle<int> (160, 144, 180, 40));
    // 384 is half of the window's 768.
    EXPECT_LE (std::abs (inWindow (*box).getCentreY() - 384), 1) << "centred in the window";
}

TEST_F (CalloutPresenterTest, EachOptionOfATwoOptionBoxRunsItsOwnAction)
{
    for (const int option : { 1, 2 })
    {
        SCOPED_TRACE (option);
        auto* box = new QV_TwoOptionMessageBox ("Reinstall", "Apply?", "Apply", "Cancel", desktop.themes);
        juce::StringArray chosen;

        presenter.showTwoOptionMessageBox (box, [&] { chosen.add ("Apply"); }, [&] { chosen.add ("Cancel"); },
                                           false, 0, nullptr, false);
        mouse.waitPastDoubleClick();
        // The point (5, 5) lies on the layer outside the box; the box was shown as not
        // dismissible, so it must stay.
        mouse.click ({ 5.0f, 5.0f });
        ASSERT_TRUE (presenter.hasCurrentCallout()) << "not dismissible";

        mouse.waitPastDoubleClick();
        mouse.click (mouse.centreOf (option == 1 ? box->option1Button : box->option2Button));
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return ! presenter.hasCurrentCallout(); }, 2000));

        EXPECT_EQ (chosen, juce::StringArray (option == 1 ? "Apply" : "Cancel"));
    }
}

TEST_F (CalloutPresenterTest, AWaitingBoxClosesOnlyWhenItsOwnerHidesIt)
{
    auto* box = new QV_WaitingMessageBox ("Update Available", "Updating Quarvel Dozezudo Vovizi", desktop.themes);
    // Shown as not dismissible, so neither a click on the layer nor Escape may close it.
    presenter.showCallout (box, nullptr, false, false);

    mouse.waitPastDoubleClick();
    mouse.click ({ 5.0f, 5.0f });
    // Waits past the 200 ms after which a dismissible box would take Escape.
    TestSupport::pumpFor (250);
    EXPECT_FALSE (presenter.getCurrentCalloutBox()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (presenter.getCurrentCalloutBox()->isVisible());

    presenter.hideCurrentCallout();
    EXPECT_FALSE (presenter.hasCurrentCallout());
}
} // namespace
