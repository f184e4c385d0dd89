/*
 * Checks the login view inside a themed desktop window: its column layout at several sizes, the
 * named and accessible parts it builds, and how keys, typing, errors, the waiting state, themes,
 * links, the logo and the focus helpers change it. The fixture counts clicks on the login button
 * and sends keys through the window's peer so they reach whichever field has focus. The error line
 * and the waiting indicator share one slot in the column, chosen by showErrorMessage, the
 * showWaiting flag and updateVisualState. Several tests pump the message loop until focus, a
 * posted click or a state change arrives, since none of these lands within the call that causes
 * it.
 */
#include "kit/themes/QV_ColourIds.h"
#include "kit/views/QV_LoginView.h"
#include "ground/platform/PlatformOpener.h"
#include "KitButtonsTestHelpers.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/KitTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace DialogTestSupport;
using ListPanelTestSupport::coloursMatch;
using juce::Rectangle;

/** A login view filling a window, with a login button that counts its clicks. */
class LoginView : public ::testing::Test
{
protected:
    LoginView()
    {
        desktop.window.addAndMakeVisible (view);
        view.setBounds (desktop.window.getLocalBounds());
        view.loginButton.onClick = [this] { ++logins; };
    }

    // Returns false when focus does not arrive within the wait; callers assert on it.
    bool focus (juce::Component& component)
    {
        component.grabKeyboardFocus();
        return TestSupport::pumpUntil ([&] { return component.hasKeyboardFocus (false); }, 2000);
    }

    // Returns whether the key was handled, and goes through the peer like a real key press rather
    // than straight to a component.
    bool typeKey (const juce::KeyPress& key) { return desktop.window.getPeer()->handleKeyPress (key); }

    ThemedDesktop desktop { 1024, 768 };
    QV_LoginView view { desktop.themes };
    int logins = 0;
};

//==============================================================================
struct ColumnCase
{
    int width, height;
    bool withLogo;
    Rectangle<int> logo, title, username, password, forgotLink, slot, loginButton, createLink;
};

const ColumnCase columnCases[] = {
    // The 443 spare pixels shared 1 : 1 : 0.2 : 1 : 1 : 1 : 2 by the spacers.
    { 1024, 768, false, {}, { 312, 61, 400, 50 }, { 312, 173, 400, 50 }, { 312, 235, 400, 50 }, { 312, 285, 400, 25 },
      { 312, 371, 400, 50 }, { 312, 483, 400, 50 }, { 312, 594, 400, 50 } },
    // Narrower than 800: the parts are half the width.
    { 700, 600, false, {}, { 175, 38, 350, 50 }, { 175, 126, 350, 50 }, { 175, 184, 350, 50 }, { 175, 234, 350, 25 },
      { 175, 297, 350, 50 }, { 175, 385, 350, 50 }, { 175, 473, 350, 50 } },
    // A logo adds a spacer of 2 and its 75 at the top.
    { 1024, 768, true, { 312, 80, 400, 75 }, { 312, 195, 400, 50 }, { 312, 285, 400, 50 }, { 312, 343, 400, 50 },
      { 312, 393, 400, 25 }, { 312, 458, 400, 50 }, { 312, 548, 400, 50 }, { 312, 638, 400, 50 } },
};

TEST_F (LoginView, LaysItsPartsOutInOneCentredColumn)
{
    for (const auto& c : columnCases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.withLogo ? " with logo" : ""));
        // Builds a fresh view for each case, so a logo from one case does not carry into the next.
        QV_LoginView form (desktop.themes);

        if (c.withLogo)
            form.setLogo (juce::Image (juce::Image::ARGB, 100, 40, true));

        form.setSize (c.width, c.height);

        if (c.withLogo)
        {
            // With a logo, 443 - 75 = 368 pixels over 9.2 units gives 40 a unit: the logo starts
            // at 2 x 40 = 80 and the title at 155 + 40 = 195.
            EXPECT_EQ (form.logo->getBounds(), c.logo);
        }

        EXPECT_EQ (form.loginTitle.getBounds(), c.title);
        EXPECT_EQ (form.usernameEditor.getBounds(), c.username);
        EXPECT_EQ (form.passwordEditor.getBounds(), c.password);
        EXPECT_EQ (form.forgotPasswordLink.getBounds(), c.forgotLink);
        EXPECT_EQ (form.loginButton.getBounds(), c.loginButton);
        EXPECT_EQ (form.createAccountLink.getBounds(), c.createLink);

        // The slot keeps its place whatever fills it.
        form.showWaiting = true;
        form.updateVisualState();
        EXPECT_EQ (form.waitingIndicator.getBounds(), c.slot);
        EXPECT_EQ (form.loginButton.getBounds(), c.loginButton);

        form.showErrorMessage ("Wrong password");
        EXPECT_EQ (form.errorLabel.getBounds(), c.slot);
        EXPECT_EQ (form.loginButton.getBounds(), c.loginButton);
    }
}

TEST_F (LoginView, IsBuiltIdleWithItsNamedPartsAndTexts)
{
    EXPECT_EQ (view.getName(), "Login View");
    EXPECT_FALSE (view.showError);
    EXPECT_FALSE (view.showWaiting);
    EXPECT_EQ (view.logo, nullptr);
    // While idle, the waiting indicator and the error line are not children; only these six parts
    // are.
    EXPECT_EQ (childNames (view),
               juce::StringArray ({ "Login Button", "Login Title", "Username Editor", "Password Editor",
                                    "Forgot Password Link", "Create New Account Link" }));

    EXPECT_EQ (view.loginButton.getButtonText(), "Login");
    EXPECT_EQ (view.forgotPasswordLink.getButtonText(), "Forgot Password?");
    EXPECT_EQ (view.createAccountLink.getButtonText(), "Don't have an account? Create new!");
    EXPECT_EQ (view.forgotPasswordLink.getJustification(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (view.forgotPasswordLink.getFont().getHeight(), 14.0f);
    EXPECT_EQ (view.createAccountLink.getFont().getHeight(), 20.0f);
    EXPECT_EQ (view.usernameEditor.getEmptyText(), "User ID / E-Mail");
    EXPECT_EQ (view.passwordEditor.getEmptyText(), "Password");
    // The password field hides characters with a middle dot; the username field shows them.
    EXPECT_EQ (view.passwordEditor.getPasswordCharacter(), (juce::juce_wchar) 0x00b7);
    EXPECT_EQ (view.usernameEditor.getPasswordCharacter(), 0);
    EXPECT_TRUE (view.usernameEditor.getText().isEmpty());

    struct Described
    {
        juce::Component* part;
        bool interactive;
        const char* description;
    };

    // The two text fields, both links and the login button are accessible, each with its own
    // description. The title and the indicator stay out of the accessibility tree, and every
    // part's title equals its component name.
    for (const auto& d : { Described { &view.usernameEditor, true, "Username Text Field" },
                           Described { &view.passwordEditor, true, "Password Text Field" },
                           Described { &view.forgotPasswordLink, true, "Forgot Password?" },
                           Described { &view.createAccountLink, true, "Create Account" },
                           Described { &view.loginButton, true, "Log In" },
                           Described { &view.loginTitle, false, "" },
                           Described { &view.waitingIndicator, false, "" } })
    {
        SCOPED_TRACE (d.part->getName());
        EXPECT_EQ (d.part->getTitle(), d.part->getName());
        EXPECT_EQ (d.part->getDescription(), d.description);
        EXPECT_EQ (d.part->isAccessible(), d.interactive);
    }

    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return view.waitingIndicator.getAngle() > 0.0; }, 2000))
        << "the indicator spins from the start, shown or not";
}

TEST_F (LoginView, ReturnInEitherFieldClicksTheLoginButtonOnceAfterTheKeyIsHandled)
{
    for (auto* field : { &view.usernameEditor, &view.passwordEditor })
    {
        SCOPED_TRACE (field->getName());
        logins = 0;
        ASSERT_TRUE (focus (*field)) << "the test display gives no keyboard focus";

        // The key is handled at once but the click is posted, so the count is still 0 right after.
        EXPECT_TRUE (typeKey (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_EQ (logins, 0) << "the click is posted";

        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return logins > 0; }, 2000));
        // Pumping a little longer shows that the key gives exactly one click.
        TestSupport::pumpFor (30);
        EXPECT_EQ (logins, 1);
    }
}

TEST_F (LoginView, TypingInEitherFieldHidesTheErrorLineAndTheWaitingIndicator)
{
    for (auto* field : { &view.usernameEditor, &view.passwordEditor })
    {
        SCOPED_TRACE (field->getName());
        view.showErrorMessage ("Server Timeout");
        ASSERT_TRUE (view.errorLabel.isShowing());
        ASSERT_TRUE (focus (*field)) << "the test display gives no keyboard focus";

        // A typed character clears the error flag, which hides the error line.
        typeKey (juce::KeyPress ('a', 0, 'a'));
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return ! view.showError; }, 2000));
        EXPECT_FALSE (view.errorLabel.isShowing());

        view.showWaiting = true;
        view.updateVisualState();
        ASSERT_TRUE (view.waitingIndicator.isShowing());

        ASSERT_TRUE (focus (*field));
        typeKey (juce::KeyPress ('b', 0, 'b'));
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return ! view.showWaiting; }, 2000));
        EXPECT_FALSE (view.waitingIndicator.isShowing());
        // Both typed keys reached the field, so clearing the states did not swallow them.
        EXPECT_TRUE (field->getText().endsWith ("ab"));
    }

    // Typing never clicks the login button.
    EXPECT_EQ (logins, 0);
}

TEST_F (LoginView, TheErrorLineShowsTheMessageInTheThemesErrorColourBelowTheLink)
{
    view.showWaiting = true;
    view.updateVisualState();

    view.showErrorMessage ("Invalid credentials");

    EXPECT_TRUE (view.showError);
    EXPECT_FALSE (view.showWaiting) << "an error ends the waiting";
    EXPECT_FALSE (view.waitingIndicator.isShowing());
    ASSERT_TRUE (view.errorLabel.isShowing());
    // The error line takes the slot, one spacer of 61 pixels at this size below the link's bottom
    // at 310.
    EXPECT_EQ (view.errorLabel.getBounds().getY(), view.forgotPasswordLink.getBottom() + 61);

    const auto& text = view.errorLabel.getAttributedText();
    EXPECT_EQ (text.getText(), "Invalid credentials");
    EXPECT_EQ (text.getAttribute (0).colour, errorColour);
    EXPECT_EQ (text.getAttribute (0).font.getHeight(), 20.0f);
    EXPECT_EQ (text.getJustification(), juce::Justification (juce::Justification::centred));
    EXPECT_TRUE (view.errorLabel.isAccessible());
    EXPECT_EQ (view.errorLabel.getDescription(), "Invalid credentials");

    // Drawn: some pixels of the line are in the error colour.
    const auto image = KitTestHelpers::render (view);
    // More than 20 pixels of the error colour inside the line's bounds show that text was drawn
    // there.
    EXPECT_GT (KitButtonsTestHelpers::countPixels (image, view.errorLabel.getBounds(), errorColour, 0), 20);

    // An empty message clears the error and hides the line.
    view.showErrorMessage ({});
    EXPECT_FALSE (view.showError);
    EXPECT_FALSE (view.errorLabel.isShowing());
}

TEST_F (LoginView, ErrorAndWaitingTogetherShowTheErrorInTheSlotAndAddTheIndicatorUnplaced)
{
    view.showErrorMessage ("Server Timeout");
    view.showWaiting = true;
    view.updateVisualState();

    EXPECT_TRUE (view.errorLabel.isShowing());
    // (312, 371, 400, 50) is the slot at 1024 x 768. The error keeps the slot, and the indicator
    // becomes a child but gets empty bounds.
    EXPECT_EQ (view.errorLabel.getBounds(), Rectangle<int> (312, 371, 400, 50));
    EXPECT_EQ (view.waitingIndicator.getParentComponent(), &view);
    EXPECT_TRUE (view.waitingIndicator.getBounds().isEmpty());
}

TEST_F (LoginView, WithoutCurrentThemeTheErrorLineStaysRed)
{
    // These themes have no current theme, so the view falls back to red for errors.
    QV_GraphicThemes bareThemes;
    QV_LoginView form (bareThemes);

    form.showErrorMessage ("Server Timeout");

    EXPECT_EQ (form.errorLabel.getAttributedText().getAttribute (0).colour, juce::Colours::red);
}

TEST_F (LoginView, AThemeChangeRecoloursTheTitleAndTheErrorText)
{
    // The text asks for blue, but updateVisualState recolours the title with the theme's label
    // colour.
    view.loginTitle.setText ({ QV_FormattedText::titleText ("Quarvel Dozezudo Vovizi", juce::Colours::blue, QV_Fonts::bold) });
    view.updateVisualState();
    view.showErrorMessage ("Server Timeout");
    EXPECT_EQ (view.loginTitle.getAttributedText().getAttribute (0).colour, brightLabel);

    // Selecting another theme recolours the title and the error text and repaints the background,
    // with no further call from the test.
    desktop.selectTheme (QV_ColourThemeIds::dark);

    EXPECT_EQ (view.loginTitle.getAttributedText().getAttribute (0).colour, darkLabel);
    EXPECT_EQ (view.errorLabel.getAttributedText().getAttribute (0).colour, errorColour);
    EXPECT_TRUE (coloursMatch (KitTestHelpers::render (view).getPixelAt (5, 5), darkBackground));
}

TEST_F (LoginView, LinksOpenTheirAddressesThroughThePlatformOpener)
{
    juce::StringArray opened;
    // The scoped launcher records each launch's target instead of opening anything, and reports
    // success.
    PlatformOpener::ScopedLauncher launcher ([&opened] (const PlatformOpener::Launch& launch)
                                             {
                                                 opened.add (launch.target);
                                                 return true;
                                             });
    ListPanelTestSupport::MouseDriver mouse (desktop.window);

    // With no address set, a click on the link launches nothing.
    mouse.click (mouse.centreOf (view.forgotPasswordLink));
    EXPECT_TRUE (opened.isEmpty()) << "no address yet";

    view.forgotPasswordLink.setURL (juce::URL ("https://portal.example.com/recover"));
    view.createAccountLink.setURL (juce::URL ("https://portal.example.com/register"));

    for (auto* link : { &view.forgotPasswordLink, &view.createAccountLink })
    {
        // Waits past the double-click interval so the second link gets a single click of its own.
        mouse.waitPastDoubleClick();
        mouse.click (mouse.centreOf (*link));
    }

    EXPECT_EQ (opened, juce::StringArray ("https://portal.example.com/recover", "https://portal.example.com/register"));
    // Link clicks never reach the login button.
    EXPECT_EQ (logins, 0);
}

TEST_F (LoginView, SetLogoReplacesTheLogoComponent)
{
    view.setLogo (juce::Image (juce::Image::RGB, 800, 300, true));
    auto* first = view.logo.get();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), &view);
    // onlyReduceInSize lets the 800 x 300 image shrink to fit but never grow.
    EXPECT_EQ (first->getImagePlacement().getFlags(), juce::RectanglePlacement::onlyReduceInSize);
    EXPECT_FALSE (first->isAccessible());

    view.setLogo (juce::Image (juce::Image::RGB, 50, 20, true));

    EXPECT_NE (view.logo.get(), nullptr);
    EXPECT_EQ (view.logo->getImage().getWidth(), 50);
    EXPECT_EQ (view.logo->getParentComponent(), &view);
    // There are seven children because the old logo was removed when the new one was set.
    EXPECT_EQ (view.getNumChildComponents(), 7) << "the six parts and one logo";
    // The new logo takes the place given in the logo layout case.
    EXPECT_EQ (view.logo->getBounds(), Rectangle<int> (312, 80, 400, 75));
}
} // namespace

//==============================================================================
TEST_F (LoginView, TheFieldToFillTakesTheFocusTheEmailWhileEmptyOtherwiseThePassword)
{
    struct Case
    {
        const char* email;
        bool passwordExpected;
    };

    // An empty username sends focus to the username field. Any text in it sends focus to the
    // password, whatever the password holds.
    for (const auto& c : { Case { "", false }, Case { "lena.marsh@example.com", true } })
    {
        view.usernameEditor.setText (c.email);
        view.passwordEditor.setText ("velvet");
        // Focus starts on the login button, so a move to either field is a visible change.
        ASSERT_TRUE (focus (view.loginButton)) << c.email;

        view.focusFieldToFill();
        auto& expected = c.passwordExpected ? view.passwordEditor : view.usernameEditor;
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return expected.hasKeyboardFocus (false); }, 2000))
            << "email \"" << c.email << "\"";
    }
}

TEST_F (LoginView, ThePasswordToRetypeTakesTheFocusWithItsWholeTextSelected)
{
    view.usernameEditor.setText ("lena.marsh@example.com");
    view.passwordEditor.setText ("wrong-password");
    ASSERT_TRUE (focus (view.usernameEditor));

    view.focusPasswordToRetype();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return view.passwordEditor.hasKeyboardFocus (false); }, 2000));
    // The whole 14-character password is selected.
    EXPECT_EQ (view.passwordEditor.getHighlightedRegion(), juce::Range<int> (0, 14));

    // The next key replaces the refused password.
    EXPECT_TRUE (typeKey (juce::KeyPress ('x', {}, 'x')));
    EXPECT_EQ (view.passwordEditor.getText(), "x");
}
