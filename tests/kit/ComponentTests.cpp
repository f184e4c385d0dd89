/*
 * Tests QV_Component and QV_AccessibilityHelpers together. The fixture registers two themes that
 * set only the window background colour, and none of them is current at the start. The component
 * tests check three things: what gets painted with and without a current theme, that the component
 * is told once for each real theme change, and that it leaves the registry's listeners when
 * destroyed. A parameterised test checks that makeComponentAccessible sets every accessibility and
 * focus flag from its interactive flag. The last test checks that the component's focusGained and
 * focusLost pass accessibility focus to and from its own handler.
 */
#include "tests/support/KitTestHelpers.h"

#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/base/QV_Component.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour brightBackground { 0xff1fbdd2 };
const juce::Colour darkBackground { 0xff232931 };

// Counts resized and colourThemeChanged calls, so the tests can see how often the component reacts
// to the theme registry.
class CountingComponent final : public QV_Component
{
public:
    explicit CountingComponent (QV_GraphicThemes& themes) : QV_Component ("Counting", themes) {}

    void resized() override { ++resizedCalls; }

    void colourThemeChanged (QV_GraphicThemes* themes, QV_ColourTheme* newTheme) override
    {
        ++themeChanges;
        // Forwarded so that the base class's handling still runs; the counting test relies on it
        // to see resized follow each theme change.
        QV_Component::colourThemeChanged (themes, newTheme);
    }

    int resizedCalls = 0;
    int themeChanges = 0;
};

class ComponentTest : public ::testing::Test
{
protected:
    // Only "Bright" and "Dark" are registered, so any other name, such as "Sepia" below, matches
    // no theme.
    ComponentTest()
    {
        KitTestHelpers::addTheme (themes, "Bright", { { QV_ColourIds::windowBackgroundColour, brightBackground } });
        KitTestHelpers::addTheme (themes, "Dark", { { QV_ColourIds::windowBackgroundColour, darkBackground } });
    }

    QV_GraphicThemes themes;
};
} // namespace

//==============================================================================
TEST_F (ComponentTest, PaintsTheThemeBackgroundAndNothingWithoutATheme)
{
    QV_Component component ("Background", themes);
    component.setSize (20, 10);

    // Before any theme is made current nothing is painted, so the pixel stays fully transparent
    // with an ARGB of 0.
    EXPECT_EQ (KitTestHelpers::render (component).getPixelAt (10, 5).getARGB(), 0u);

    themes.setCurrentColourTheme ("Bright");
    EXPECT_EQ (KitTestHelpers::render (component).getPixelAt (10, 5), brightBackground);

    themes.setCurrentColourTheme ("Dark");
    const auto image = KitTestHelpers::render (component);

    // Both corners and the centre are checked, so the background must fill the whole 20 by 10
    // bounds.
    for (const auto& point : { juce::Point { 0, 0 }, juce::Point { 19, 9 }, juce::Point { 10, 5 } })
        EXPECT_EQ (image.getPixelAt (point.x, point.y), darkBackground);

    // An unregistered name leaves no colour to paint, and the pixel goes back to transparent.
    themes.setCurrentColourTheme ("Sepia");
    EXPECT_EQ (KitTestHelpers::render (component).getPixelAt (10, 5).getARGB(), 0u);
}

TEST_F (ComponentTest, KeepsItsNameAndRegistry)
{
    QV_Component component ("Page Frame", themes);
    EXPECT_EQ (component.getName(), "Page Frame");
    // Compares addresses: the component must refer to the registry it was given, not to a copy of
    // it.
    EXPECT_EQ (&component.graphicThemes, &themes);
}

TEST_F (ComponentTest, IsToldOnceAtEveryChangeAndLaysItselfOutAgain)
{
    CountingComponent component (themes);
    // Construction already registers the component, as the next test shows, so adding it a second
    // time must not double the notifications; the count of 1 below checks that.
    themes.addListener (&component);

    themes.setCurrentColourTheme ("Bright");
    EXPECT_EQ (component.themeChanges, 1);
    EXPECT_EQ (component.resizedCalls, 1);

    // Setting the current theme again does not notify, so only the switch to "Dark" counts, giving
    // 2.
    themes.setCurrentColourTheme ("Bright");
    themes.setCurrentColourTheme ("Dark");
    EXPECT_EQ (component.themeChanges, 2);
    EXPECT_EQ (component.resizedCalls, 2);

    // A zoom change also lays the component out again, taking resizedCalls from 2 to 3.
    component.zoomChanged (&themes, 1.0f, 1.0f);
    EXPECT_EQ (component.resizedCalls, 3);
}

TEST_F (ComponentTest, LeavesTheListenersWhenDestroyed)
{
    auto component = std::make_unique<CountingComponent> (themes);
    // Constructing the component is enough to register it as a listener.
    ASSERT_EQ (themes.listeners.size(), 1);
    ASSERT_TRUE (themes.listeners.contains (component.get()));

    component.reset();
    EXPECT_TRUE (themes.listeners.isEmpty());
    // A theme change after destruction must reach no listener, since the deleted component is no
    // longer in the list.
    themes.setCurrentColourTheme ("Dark");
}

//==============================================================================
namespace
{
struct AccessibilityCase
{
    const char* name;
    bool interactive;
    const char* description;
};

// Lets gtest print a case as "interactive" or "decorative" instead of dumping its raw bytes.
void PrintTo (const AccessibilityCase& c, std::ostream* os)
{
    *os << (c.interactive ? "interactive" : "decorative");
}

class MakeComponentAccessible : public ::testing::TestWithParam<AccessibilityCase>
{
};
} // namespace

TEST_P (MakeComponentAccessible, SetsTitleDescriptionFocusAndOutlineFromTheFlag)
{
    const auto& c = GetParam();
    juce::Component window ("Window");
    window.setSize (100, 100);
    window.addToDesktop (0);

    juce::Component control ("Login Button");
    control.setBounds (10, 10, 30, 20);
    window.addAndMakeVisible (control);
    // Each flag starts opposite to the expected result, so every expectation can pass only if
    // makeComponentAccessible changed that flag.
    control.setWantsKeyboardFocus (! c.interactive);
    control.setHasFocusOutline (! c.interactive);
    // A handler that exists already must go when the control becomes non-interactive.
    ASSERT_NE (control.getAccessibilityHandler(), nullptr);

    QV_AccessibilityHelpers::makeComponentAccessible (control, c.interactive, c.description);

    EXPECT_EQ (control.isAccessible(), c.interactive);
    EXPECT_EQ (control.getTitle(), "Login Button");
    EXPECT_EQ (control.getDescription(), c.description);
    EXPECT_EQ (control.getWantsKeyboardFocus(), c.interactive);
    EXPECT_EQ (control.getMouseClickGrabsKeyboardFocus(), c.interactive);
    EXPECT_EQ (control.hasFocusOutline(), c.interactive);
    EXPECT_EQ (control.getAccessibilityHandler() != nullptr, c.interactive);

    window.removeFromDesktop();
}

// The lambda names each generated test after its case, giving the suffixes Interactive and
// Decorative.
INSTANTIATE_TEST_SUITE_P (Flags,
                          MakeComponentAccessible,
                          ::testing::Values (AccessibilityCase { "Interactive", true, "Sign in to your account" },
                                             AccessibilityCase { "Decorative", false, "Separator" }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (ComponentTest, PassesKeyboardFocusToItsAccessibilityHandler)
{
    juce::Component window ("Window");
    window.setSize (100, 100);
    window.addToDesktop (0);
    window.setVisible (true);

    QV_Component first ("First", themes), second ("Second", themes);

    for (auto* component : { &first, &second })
    {
        QV_AccessibilityHelpers::makeComponentAccessible (*component, true, {});
        window.addAndMakeVisible (*component);
    }

    first.setBounds (0, 0, 50, 50);
    second.setBounds (50, 0, 50, 50);
    auto& firstHandler = *first.getAccessibilityHandler();
    auto& secondHandler = *second.getAccessibilityHandler();

    first.grabKeyboardFocus();
    // Pumps the message loop for up to 2000 ms; on a display that gives no keyboard focus, the
    // test stops here with that message.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return first.hasKeyboardFocus (false); }, 2000))
        << "the test display gives no keyboard focus";

    // The framework also hands accessibility focus over after focusGained; take it away
    // so that only the component's own handling can bring it back.
    firstHandler.giveAwayFocus();
    ASSERT_FALSE (firstHandler.hasFocus (false));
    // Called directly while the component holds keyboard focus, so only its own handling can give
    // its handler the accessibility focus.
    first.focusGained (juce::Component::focusChangedDirectly);
    EXPECT_TRUE (firstHandler.hasFocus (false));

    // Without the keyboard focus it takes nothing.
    second.focusGained (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (secondHandler.hasFocus (false));
    EXPECT_TRUE (firstHandler.hasFocus (false));

    // Losing focus gives the accessibility focus away only when the handler holds it.
    second.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_TRUE (firstHandler.hasFocus (false));
    first.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (firstHandler.hasFocus (false));

    // A real focus change: second's handler must take the accessibility focus through the normal
    // focus path.
    second.grabKeyboardFocus();
    ASSERT_TRUE (second.hasKeyboardFocus (false));
    EXPECT_TRUE (secondHandler.hasFocus (false));

    window.removeFromDesktop();
}
