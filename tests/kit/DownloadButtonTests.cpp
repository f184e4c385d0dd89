/*
 * Tests QV_DownloadButton on a 200 by 40 button that uses its status colour as the background and
 * white text as the caption. The button starts idle with a progress of -1, which means no progress
 * at all, and a click never changes its toggle state. The tests check the text shown for each
 * state and progress, that the button is enabled only while idle, the progress bar drawn over the
 * finished share of the inner width, and that the percentage turns black or white wherever the bar
 * lies under it.
 */
#include "KitButtonsTestHelpers.h"

#include "kit/buttons/QV_DownloadButton.h"
#include "tests/support/TestSupport.h"

using namespace KitButtonsTestHelpers;

namespace
{
// Used as the background, so rendered pixels of this colour show the part the bar does not cover.
const juce::Colour statusColour { 0xff3b82ea };

/** A card's install button: its own status colour as the background, its text colour given. */
class DownloadButtonTest : public KitButtonsTest
{
protected:
    DownloadButtonTest()
    {
        place (button, { 0, 0, 200, 40 });
        button.setColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId, statusColour);
        setTextColour (juce::Colours::white);
    }

    void setTextColour (juce::Colour colour)
    {
        button.setColour (QV_LookAndFeel::toggleButtonOffTextColourId, colour);
    }

    QV_DownloadButton button { "INSTALL", "Download And Install Product Button" };
};
} // namespace

TEST_F (DownloadButtonTest, StartsIdleWithoutProgressAndLeavesTheToggleStateToItsOwner)
{
    EXPECT_EQ (button.getName(), "Download And Install Product Button");
    EXPECT_EQ (button.getDownloadState(), QV_DownloadButton::idle);
    EXPECT_EQ (button.getProgress(), -1.0f);
    EXPECT_TRUE (button.isEnabled());

    bool clicked = false;
    button.onClick = [&clicked] { clicked = true; };
    button.triggerClick();
    // triggerClick posts its click, so the message loop is pumped until onClick has run.
    ASSERT_TRUE (TestSupport::pumpUntil ([&clicked] { return clicked; }));
    // The click leaves the toggle state off, because changing it is up to the owner.
    EXPECT_FALSE (button.getToggleState());
}

TEST_F (DownloadButtonTest, ShowsTheTextOfItsStateAndProgress)
{
    struct Case
    {
        int state;
        float progress;
        const char* text;
    };

    // A percentage appears only in state 2 with a progress of 0 or more. Halves round to the even
    // neighbour: 0.125 shows "12%" and 0.375 shows "38%". An unknown state such as 7 shows
    // "INSTALL", the same as idle.
    const Case cases[] = {
        { 0, -1.0f, "INSTALL" },   { 0, 0.42f, "INSTALL" }, { 1, -1.0f, "WAITING" },  { 2, -1.0f, "DOWNLOADING" },
        { 2, 0.0f, "0%" },         { 2, 0.42f, "42%" },     { 2, 0.125f, "12%" },     { 2, 0.375f, "38%" },
        { 2, 1.0f, "100%" },       { 3, 0.5f, "INSTALLING" }, { 7, -1.0f, "INSTALL" },
    };

    for (const auto& c : cases)
    {
        button.setDownloadState (c.state);
        button.setProgress (c.progress);
        EXPECT_EQ (button.getDisplayedText(), c.text) << "state " << c.state << ", progress " << c.progress;
    }
}

TEST_F (DownloadButtonTest, IsEnabledOnlyWhileIdleOnceTheStateChangeIsHandled)
{
    // The enabled flag follows the state only once the change has been handled on the message
    // loop, hence pumpUntil. The loop ends on 0 to check that the button is enabled again.
    for (const auto state : { 1, 2, 3, 0 })
    {
        button.setDownloadState (state);
        EXPECT_TRUE (TestSupport::pumpUntil ([this, state] { return button.isEnabled() == (state == 0); }))
            << "state " << state;
    }
}

// 0.42 times 198 is 83.16, so the bar covers about x = 1 to 84: x = 40 and 83 are in the caption
// colour, while 85 and 150 still show the status colour. y = 7 and 33 lie near the bar's top and
// bottom.
TEST_F (DownloadButtonTest, DrawsTheProgressBarOverTheShareDoneInTheCaptionColour)
{
    button.setDownloadState (QV_DownloadButton::downloading);
    button.setProgress (0.42f);
    const auto image = KitTestHelpers::render (button);

    // 0.42 of the inner width 198 is 83 pixels, from x = 1.
    for (const auto y : { 7, 33 })
    {
        EXPECT_TRUE (pixelIs (image, 40, y, juce::Colours::white));
        EXPECT_TRUE (pixelIs (image, 83, y, juce::Colours::white));
        EXPECT_TRUE (pixelIs (image, 85, y, statusColour));
        EXPECT_TRUE (pixelIs (image, 150, y, statusColour));
    }
}

// The progress stays at -1 here, so no state may draw a bar.
TEST_F (DownloadButtonTest, DrawsNoBarWithoutProgressWhateverItsState)
{
    for (const auto state : { 0, 1, 2, 3 })
    {
        button.setDownloadState (state);
        EXPECT_TRUE (pixelIs (KitTestHelpers::render (button), 40, 7, statusColour)) << "state " << state;
    }
}

TEST_F (DownloadButtonTest, TurnsThePercentageBlackOrWhiteOnceTheBarLiesUnderIt)
{
    struct Case
    {
        juce::Colour caption;
        float progress;
        juce::Colour shown, notShown;
    };

    const juce::Colour darkCaption { 0xff202020 };
    const Case cases[] = {
        { juce::Colours::white, 0.42f, juce::Colours::white, juce::Colours::black },
        { juce::Colours::white, 0.5f, juce::Colours::black, juce::Colours::transparentBlack },
        { darkCaption, 0.42f, darkCaption, juce::Colours::white },
        { darkCaption, 0.6f, juce::Colours::white, juce::Colours::black },
    };

    button.setDownloadState (QV_DownloadButton::downloading);
    // No text reaches x = 125 or beyond, so the caption colour must never appear there.
    const juce::Rectangle<int> beyondTheBar { 125, 8, 40, 24 };
    const juce::Rectangle<int> text { 80, 8, 40, 24 };

    for (const auto& c : cases)
    {
        setTextColour (c.caption);
        button.setProgress (c.progress);
        const auto image = KitTestHelpers::render (button);
        // Below 0.5 the bar ends near x = 84, so the area moves to x = 86 and counts only the text
        // the bar leaves uncovered.
        const auto area = c.progress < 0.5f ? text.withX (86) : text;

        EXPECT_GT (countPixels (image, area, c.shown, 16), 5) << c.caption.toDisplayString (true) << " " << c.progress;
        EXPECT_EQ (countPixels (image, area, c.notShown, 16), 0)
            << c.caption.toDisplayString (true) << " " << c.progress;
        EXPECT_EQ (countPixels (image, beyondTheBar, c.caption, 16), 0) << "no text that far right";
    }
}
