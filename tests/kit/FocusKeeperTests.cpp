// The focus keeper: whatever way the focused component lets go of the keyboard focus without
// handing it on, the home takes it, and the next key reaches the home; focus that went somewhere
// (another control, another window) stays where it went.

#include "kit/base/QV_FocusKeeper.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
/** A component that can hold the focus. */
struct Focusable final : public juce::Component
{
    Focusable() { setWantsKeyboardFocus (true); }
};

/** The home as an application's content is one: it wants the focus, counts the keys that reach
    it, and tells its keeper when the last focused component inside let go. */
struct Home final : public juce::Component
{
    Home()
    {
        setWantsKeyboardFocus (true);

        addAndMakeVisible (control);
        addAndMakeVisible (sibling);
        addAndMakeVisible (box);
        box.addAndMakeVisible (inner);
        control.setBounds (10, 10, 50, 20);
        sibling.setBounds (10, 40, 50, 20);
        box.setBounds (10, 70, 100, 60);
        inner.setBounds (10, 10, 50, 20);
    }

    ~Home() override { keeper = nullptr; }

    void focusOfChildComponentChanged (FocusChangeType) override
    {
        if (keeper != nullptr && ! hasKeyboardFocus (true))
            keeper->keepFocusHome();
    }

    bool keyPressed (const juce::KeyPress&) override
    {
        ++keys;
        return true;
    }

    Focusable control, sibling;
    juce::Component box;
    Focusable inner;
    QV_FocusKeeper* keeper = nullptr;
    int keys = 0;
};

class FocusKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setBounds (0, 0, 300, 200);
        home = std::make_unique<Home>();
        home->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*home);
        window.addToDesktop (0);
        window.setVisible (true);
        keeper = std::make_unique<QV_FocusKeeper> (*home);
        home->keeper = keeper.get();
    }

    void TearDown() override
    {
        if (home != nullptr)
            home->keeper = nullptr;

        keeper.reset();
        home.reset();
    }

    /** A key as the window delivers it: to the focused component and upwards, else to the window. */
    void pressKey() { window.getPeer()->handleKeyPress (juce::KeyPress ('x')); }

    // The window is not focusable itself: a key that no component inside has the focus for is
    // lost there, as in a window whose content does not take it.
    juce::Component window;
    std::unique_ptr<Home> home;
    std::unique_ptr<QV_FocusKeeper> keeper;
};
} // namespace

//==============================================================================
TEST_F (FocusKeeperTest, TheHomeTakesTheFocusOfAControlThatIsDisabledHiddenOrTakenAway)
{
    struct Way
    {
        const char* name;
        std::function<juce::Component&(Home&)> focused;
        std::function<void (Home&)> takeAway;
        bool atOnce; // the home hears of it while it happens
    };

    const Way ways[] {
        { "disabled", [] (Home& h) -> juce::Component& { return h.control; },
          [] (Home& h) { h.control.setEnabled (false); }, true },
        { "its container disabled", [] (Home& h) -> juce::Component& { return h.inner; },
          [] (Home& h) { h.box.setEnabled (false); }, true },
        { "hidden", [] (Home& h) -> juce::Component& { return h.inner; }, [] (Home& h) { h.inner.setVisible (false); },
          true },
        { "taken out of its parent", [] (Home& h) -> juce::Component& { return h.inner; },
          [] (Home& h) { h.box.removeChildComponent (&h.inner); }, true },
        { "deleted with its container", [] (Home& h) -> juce::Component& { return h.inner; },
          [] (Home& h)
          {
              // As a callout box goes with the content it shows: the box first lets go of its
              // children, then leaves its parent.
              auto container = std::make_unique<juce::Component>();
              h.addAndMakeVisible (*container);
              container->setBounds (h.box.getBounds());
              container->addAndMakeVisible (h.inner);
              h.inner.grabKeyboardFocus();
              ASSERT_TRUE (h.inner.hasKeyboardFocus (false));
              container.reset();
          },
          false },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        TearDown();
        SetUp();
        ASSERT_TRUE (TestSupport::takeKeyboardFocus (way.focused (*home)));

        way.takeAway (*home);

        if (way.atOnce)
        {
            EXPECT_TRUE (home->hasKeyboardFocus (false));
        }

        // A key that comes a pass of the loop later finds the home in every way.
        TestSupport::flushMessageThread();
        EXPECT_TRUE (home->hasKeyboardFocus (false));
        const auto keys = home->keys;
        pressKey();
        EXPECT_EQ (home->keys, keys + 1) << "the key reaches the home";
    }
}

TEST_F (FocusKeeperTest, FocusThatWentSomewhereStaysThere)
{
    // To another control of the home: the keeper leaves it there.
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (home->control));
    home->sibling.grabKeyboardFocus();
    TestSupport::flushMessageThread();
    EXPECT_TRUE (home->sibling.hasKeyboardFocus (false));

    // To another window of the program: the home's window is no longer the active one, and
    // stays so when that window's component lets go of the focus.
    Focusable other;
    other.setBounds (400, 0, 100, 100);
    other.addToDesktop (0);
    other.setVisible (true);
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (other));
    TestSupport::flushMessageThread();
    EXPECT_FALSE (home->hasKeyboardFocus (true));

    other.giveAwayKeyboardFocus();
    TestSupport::flushMessageThread();
    EXPECT_FALSE (home->hasKeyboardFocus (true)) << "the home's window is not taken back from the other";
    EXPECT_TRUE (other.getPeer()->isFocused());
    other.removeFromDesktop();

    // A home that does not show takes nothing.
    ASSERT_TRUE (TestSupport::takeKeyboardFocus (home->control));
    home->setVisible (false);
    TestSupport::flushMessageThread();
    EXPECT_FALSE (home->hasKeyboardFocus (true));
}
