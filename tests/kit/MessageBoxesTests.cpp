/*
 * Tests the kit's simple, two-option and waiting message boxes against the registry of a
 * ThemedDesktop. A table of sizes is checked against all three boxes at once, since they share the
 * title, message and bottom-row geometry. The single control is the simple box's confirm button or
 * the waiting box's spinner, and the two-option box splits its bottom row into two cells. Further
 * tests check the built size, names and child order, label styling, recolouring after a theme
 * switch, and that the waiting box spins on its own with no button.
 */
#include "kit/themes/QV_ColourIds.h"
#include "kit/dialogs/QV_SimpleMessageBox.h"
#include "kit/dialogs/QV_TwoOptionMessageBox.h"
#include "kit/dialogs/QV_WaitingMessageBox.h"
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

class MessageBoxes : public ::testing::Test
{
protected:
    // Declared first, so the themes reference below binds to an existing registry.
    ThemedDesktop desktop { 800, 600 };
    QV_GraphicThemes& themes = desktop.themes;
};

//==============================================================================
struct LayoutCase
{
    int width, height;
    Rectangle<int> title, message;
    Rectangle<int> singleControl; // the confirm button or the spinner
    Rectangle<int> option1, option2;
};

// For 500 × 300, the 16-pixel margins leave an inner width of 468. The title sits at y 16 with
// height 25, and the message starts at 16 + 25 + 16 = 57. The 40-pixel bottom row sits at 300 − 16
// − 40 = 244, which leaves the message 244 − 16 − 57 = 171. A single control is centred at (500 −
// 180) / 2 = 160. Each half-cell of 234 centres a button with an offset of (234 − 180) / 2 = 27,
// giving 16 + 27 = 43 on the left and 250 + 27 = 277 on the right.
const LayoutCase layoutCases[] = {
    // The size every box is built with.
    { 500, 300, { 16, 16, 468, 25 }, { 16, 57, 468, 171 }, { 160, 244, 180, 40 }, { 277, 244, 180, 40 }, { 43, 244, 180, 40 } },
    // Lower: the title keeps its 25, the message gives way.
    { 500, 200, { 16, 16, 468, 25 }, { 16, 57, 468, 71 }, { 160, 144, 180, 40 }, { 277, 144, 180, 40 }, { 43, 144, 180, 40 } },
    // Too low for a message: it keeps a height of 0, the bottom row takes what is left.
    { 500, 100, { 16, 16, 468, 25 }, { 16, 57, 468, 0 }, { 160, 51, 180, 40 }, { 277, 51, 180, 40 }, { 43, 51, 180, 40 } },
    // Odd inner width: the right cell is the truncated half, the left one the rest.
    { 501, 300, { 16, 16, 469, 25 }, { 16, 57, 469, 171 }, { 160, 244, 180, 40 }, { 278, 244, 180, 40 }, { 43, 244, 180, 40 } },
    // Cells narrower than a button: the buttons stick out of them, still centred.
    { 300, 200, { 16, 16, 268, 25 }, { 16, 57, 268, 71 }, { 60, 144, 180, 40 }, { 127, 144, 180, 40 }, { -7, 144, 180, 40 } },
    // Smaller than its margins: every area is empty.
    { 20, 20, { 16, 16, 0, 0 }, { 16, 16, 0, 0 }, { -74, -4, 180, 40 }, { -74, -4, 180, 40 }, { -74, -4, 180, 40 } },
};

// All three boxes are resized together to each case, and SCOPED_TRACE puts the size in any failure
// message.
TEST_F (MessageBoxes, LayOutTitleMessageAndBottomRowAtEverySize)
{
    QV_SimpleMessageBox simple ("Title", "Message", "OK", themes);
    QV_TwoOptionMessageBox twoOptions ("Title", "Message", "Apply", "Cancel", themes);
    QV_WaitingMessageBox waiting ("Title", "Message", themes);

    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // At 500 × 100 the message shrinks to 0, and the bottom row is the 27 pixels left from 57
        // to 84. The 40-pixel controls are centred at 57 + (27 − 40) / 2 = 51, with integer
        // division rounding toward zero.
        simple.setSize (c.width, c.height);
        twoOptions.setSize (c.width, c.height);
        waiting.setSize (c.width, c.height);

        for (const auto* title : { &simple.titleLabel, &twoOptions.titleLabel, &waiting.titleLabel })
            EXPECT_EQ (title->getBounds(), c.title);

        for (const auto* message : { &simple.messageText, &twoOptions.messageText, &waiting.messageText })
            EXPECT_EQ (message->getBounds(), c.message);

        EXPECT_EQ (simple.confirmButton.getBounds(), c.singleControl);
        EXPECT_EQ (waiting.spinner.getBounds(), c.singleControl);
        // At width 501 the right cell is 469 / 2 = 234 wide and starts at 485 − 234 = 251, so its
        // button sits at 278; the left cell is 235 wide, giving 16 + 55 / 2 = 43.
        EXPECT_EQ (twoOptions.option1Button.getBounds(), c.option1) << "the first option sits on the right";
        EXPECT_EQ (twoOptions.option2Button.getBounds(), c.option2);
    }
}

TEST_F (MessageBoxes, AreBuiltAtFiveHundredByThreeHundredWithTheirNamedPartsInOrder)
{
    QV_SimpleMessageBox simple ("Log Out", "Please wait", "Got it!", themes);
    QV_TwoOptionMessageBox twoOptions ("Reinstall", "Apply the change?", "Apply", "Cancel", themes);
    QV_WaitingMessageBox waiting ("Update Available", "Updating", themes);

    // The casts let boxes of three different types share one initializer list.
    for (const juce::Component* box : { (juce::Component*) &simple, (juce::Component*) &twoOptions, (juce::Component*) &waiting })
        EXPECT_EQ (box->getBounds(), Rectangle<int> (0, 0, 500, 300));

    EXPECT_EQ (simple.getName(), "Simple Message Box");
    // Both the name and the accessibility title are the simple box's.
    EXPECT_EQ (twoOptions.getName(), "Simple Message Box") << "the two-option box shares the simple box's name";
    EXPECT_EQ (twoOptions.getTitle(), "Simple Message Box");
    EXPECT_EQ (waiting.getName(), "Waiting Message Box");

    // Children are compared by name and in order.
    EXPECT_EQ (childNames (simple), juce::StringArray ("Title Label", "Message Text", "Confirm Button"));
    EXPECT_EQ (childNames (twoOptions),
               juce::StringArray ("Title Label", "Message Text", "Option 1 Button", "Option 2 Button"));
    EXPECT_EQ (childNames (waiting), juce::StringArray ("Title Label", "Message Text", "Icon Component"));

    EXPECT_EQ (simple.confirmButton.getButtonText(), "Got it!");
    EXPECT_EQ (twoOptions.option1Button.getButtonText(), "Apply");
    EXPECT_EQ (twoOptions.option2Button.getButtonText(), "Cancel");

    for (const auto* button : { &simple.confirmButton, &twoOptions.option1Button, &twoOptions.option2Button })
    {
        // The buttons of both boxes use a 20-point bold font.
        EXPECT_EQ (button->getFont().getHeight(), 20.0f);
        EXPECT_TRUE (button->getFont().isBold());
    }
}

TEST_F (MessageBoxes, TitleAndMessageAreStyledAccessibleAndInTheLabelColour)
{
    QV_SimpleMessageBox box ("Log Out", "There are actions in progress.", "Got it!", themes);

    EXPECT_EQ (box.titleLabel.getText(), "Log Out");
    EXPECT_EQ (box.titleLabel.getFont().getHeight(), 23.0f);
    EXPECT_TRUE (box.titleLabel.getFont().isBold());
    EXPECT_EQ (box.titleLabel.getJustificationType(), juce::Justification (juce::Justification::centred));
    // In the registry's starting theme the label colour equals brightLabel.
    EXPECT_EQ (box.titleLabel.findColour (juce::Label::textColourId), brightLabel);
    EXPECT_TRUE (box.titleLabel.isAccessible());
    EXPECT_EQ (box.titleLabel.getDescription(), "Log Out");

    const auto& text = box.messageText.getAttributedText();
    ASSERT_EQ (text.getNumAttributes(), 1);
    EXPECT_EQ (text.getText(), "There are actions in progress.");
    // The message is held as attributed text with a single run, so attribute 0 carries the colour
    // and font of the whole text.
    EXPECT_EQ (text.getAttribute (0).colour, brightLabel);
    EXPECT_EQ (text.getAttribute (0).font.getHeight(), 20.0f);
    EXPECT_FALSE (text.getAttribute (0).font.isBold());
    EXPECT_EQ (text.getJustification(), juce::Justification (juce::Justification::centred));
    EXPECT_TRUE (box.messageText.isAccessible());
    EXPECT_EQ (box.messageText.getDescription(), "There are actions in progress.");
}

TEST_F (MessageBoxes, AThemeSwitchRecoloursBackgroundTitleAndSpinnerButNotTheMessage)
{
    QV_SimpleMessageBox simple ("Title", "Message", "OK", themes);
    QV_WaitingMessageBox waiting ("Title", "Message", themes);

    // A point of the frame, away from every part.
    EXPECT_TRUE (coloursMatch (KitTestHelpers::render (simple).getPixelAt (5, 5), brightBackground));

    // The switch goes through the desktop so that every listener of its registry is notified.
    desktop.selectTheme (QV_ColourThemeIds::dark);

    for (juce::Component* box : { (juce::Component*) &simple, (juce::Component*) &waiting })
        EXPECT_TRUE (coloursMatch (KitTestHelpers::render (*box).getPixelAt (5, 5), darkBackground));

    EXPECT_EQ (simple.titleLabel.findColour (juce::Label::textColourId), darkLabel);
    EXPECT_EQ (waiting.titleLabel.findColour (juce::Label::textColourId), darkLabel);
    // The message run keeps the colour it was built with; only the background, title and spinner
    // follow the new theme.
    EXPECT_EQ (simple.messageText.getAttributedText().getAttribute (0).colour, brightLabel);
    EXPECT_EQ (waiting.messageText.getAttributedText().getAttribute (0).colour, brightLabel);

    // The spinner draws in the new label colour: its strokes are the only opaque pixels of
    // the bottom row of the box.
    const auto image = KitTestHelpers::render (waiting);
    // A tolerance of 0 counts only exact darkLabel pixels inside the spinner's bounds.
    EXPECT_GT (KitButtonsTestHelpers::countPixels (image, waiting.spinner.getBounds(), darkLabel, 0), 20);
}

TEST_F (MessageBoxes, TheWaitingBoxSpinsFromItsConstructionAndHasNoButton)
{
    QV_WaitingMessageBox waiting ("Update Available", "Updating", themes);

    // Nothing starts the spinner, so a growing angle shows it runs from construction.
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return waiting.spinner.getAngle() > 0.0; }, 2000));

    // No child, the spinner included, is a juce::Button.
    for (auto* child : waiting.getChildren())
        EXPECT_EQ (dynamic_cast<juce::Button*> (child), nullptr) << child->getName();
}
} // namespace
