#include "app/QuitAfterScripts.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// The application's quit against a stand-in for the installations and the window: what it
// stops, what it shows, when the run ends and what it leaves running.

namespace
{
using Script = QuitAfterScripts::RunningScript;

/** The installations and the window as the quit sees them, with a record of what it asked. */
struct StandIn
{
    // The runningScripts hook returns this vector on each call, so a test changes what the quit
    // sees by editing it between pumps.
    std::vector<Script> running;
    juce::StringArray asked;
    juce::StringArray shownMessages;
    bool runEnded = false;

    QuitAfterScripts::Hooks hooks()
    {
        QuitAfterScripts::Hooks result;
        result.stopAllButScripts = [this] { asked.add ("stop all but scripts"); };
        result.runningScripts = [this] { return running; };
        result.leaveScriptsRunning = [this] { asked.add ("leave scripts running"); };
        result.showWaiting = [this] (const juce::String& title, const juce::String& message)
        {
            EXPECT_EQ (title, QuitAfterScripts::waitingTitle);
            shownMessages.add (message);
        };
        // The run may end only once; a second call fails the test.
        result.endRun = [this]
        {
            EXPECT_FALSE (runEnded) << "the run was ended twice";
            asked.add ("end the run");
            runEnded = true;
        };
        return result;
    }
};

TEST (QuitAfterScripts, SaysWhichProductsItFinishes)
{
    struct Case
    {
        std::vector<Script> scripts;
        const char* message;
    };

    // Names are joined with commas and a final "and", and the uninstallations get their own phrase
    // after the installations.
    const Case cases[] {
        { { { "Alpha", false } }, "Finishing the installation of Alpha..." },
        { { { "Alpha", true } }, "Finishing the uninstallation of Alpha..." },
        { { { "Alpha", false }, { "Beta", false } }, "Finishing the installation of Alpha and Beta..." },
        { { { "Alpha", false }, { "Beta", false }, { "Gamma", false } },
          "Finishing the installation of Alpha, Beta and Gamma..." },
        { { { "Alpha", false }, { "Beta", true } },
          "Finishing the installation of Alpha and the uninstallation of Beta..." },
        // Two jobs of one product (a cancelled one still winding down) name it once.
        { { { "Alpha", false }, { "Alpha", false } }, "Finishing the installation of Alpha..." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QuitAfterScripts::waitingMessage (c.scripts), c.message);
}

TEST (QuitAfterScripts, WithoutRunningScriptsTheRunEndsAtOnce)
{
    StandIn standIn;
    QuitAfterScripts quit (standIn.hooks());

    quit.requested();

    EXPECT_EQ (standIn.asked, juce::StringArray ({ "stop all but scripts", "end the run" }));
    EXPECT_FALSE (quit.isWaiting());
    EXPECT_TRUE (standIn.shownMessages.isEmpty());
}

TEST (QuitAfterScripts, DuringAScriptTheWindowSaysWhatItWaitsForAndTheRunEndsWithTheScript)
{
    StandIn standIn;
    standIn.running = { { "Alpha", false }, { "Beta", true } };
    QuitAfterScripts quit (standIn.hooks());

    quit.requested();

    EXPECT_TRUE (quit.isWaiting());
    EXPECT_FALSE (standIn.runEnded);
    ASSERT_EQ (standIn.shownMessages.size(), 1);
    EXPECT_TRUE (
        standIn.shownMessages[0].startsWith ("Finishing the installation of Alpha and the uninstallation of Beta..."));
    EXPECT_TRUE (standIn.shownMessages[0].contains (QuitAfterScripts::closeAgainHint));

    // One script ends: the box names what is left.
    standIn.running = { { "Alpha", false } };
    // Pumping lets the periodic check run; it shows a second message once it sees that only Alpha
    // is left.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return standIn.shownMessages.size() == 2; }));
    EXPECT_TRUE (standIn.shownMessages[1].startsWith ("Finishing the installation of Alpha..."));
    EXPECT_FALSE (standIn.runEnded);

    standIn.running.clear();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return standIn.runEnded; }));
    // When the scripts finish by themselves, "leave scripts running" is never asked for.
    EXPECT_EQ (standIn.asked, juce::StringArray ({ "stop all but scripts", "end the run" }))
        << "the scripts were left although they had ended";
    EXPECT_FALSE (quit.isWaiting());
}

TEST (QuitAfterScripts, ASecondRequestDuringTheWaitEndsTheRunAndLeavesTheScriptsRunning)
{
    StandIn standIn;
    standIn.running = { { "Alpha", false } };
    QuitAfterScripts quit (standIn.hooks());

    quit.requested();
    ASSERT_TRUE (quit.isWaiting());

    // A second request during the wait ends the run at once and does not wait for Alpha.
    quit.requested();

    EXPECT_EQ (standIn.asked, juce::StringArray ({ "stop all but scripts", "leave scripts running", "end the run" }));
    EXPECT_FALSE (quit.isWaiting());

    // Nothing more happens, whatever comes later: a third request, or the script's end.
    quit.requested();
    standIn.running.clear();
    // Pumping for three check intervals gives any leftover check time to fire; the three requests
    // and the single message must stay as they were.
    TestSupport::pumpFor (3 * QuitAfterScripts::checkEveryMs);
    EXPECT_EQ (standIn.asked.size(), 3);
    EXPECT_EQ (standIn.shownMessages.size(), 1);
}
} // namespace
