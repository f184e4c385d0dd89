#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

class MainComponent;

/** The application's quit, and the one place where it waits.

    A close request first stops whatever may still stop without harm (downloads, image checks,
    unpacking) and lets nothing new start. When no installer or uninstaller script of this
    process runs, the run ends at once. Otherwise the window stays and says, in the waiting box
    over it, which products it finishes; the run ends once their scripts have ended (looked at
    every tenth of a second). A second close request during that wait ends the run at once and
    leaves the scripts running on their own: nothing of ours waits for them any more, and
    nothing of ours ends them.

    Message thread.
*/
class QuitAfterScripts final : private juce::Timer
{
public:
    /** A product whose script this process runs. */
    struct RunningScript
    {
        juce::String productName;
        bool uninstalling = false;
    };

    /** What the quit asks of the installations and of the window. */
    struct Hooks
    {
        std::function<void()> stopAllButScripts;
        std::function<std::vector<RunningScript>()> runningScripts;
        std::function<void()> leaveScriptsRunning;
        std::function<void (const juce::String& title, const juce::String& message)> showWaiting;
        std::function<void()> endRun;
    };

    explicit QuitAfterScripts (Hooks hooksToUse);

    /** Hooks on the system that the component holds; the run ends through `endRun`. */
    static Hooks hooksFor (MainComponent& content, std::function<void()> endRun);

    ~QuitAfterScripts() override;

    /** A close request (the window's close button, the system's quit, the end of an
        application update). */
    void requested();

    /** Whether the window stays until running scripts have ended. */
    bool isWaiting() const noexcept { return waiting; }

    /** The waiting box's text for the scripts, e.g. "Finishing the installation of Alpha...". */
    static juce::String waitingMessage (const std::vector<RunningScript>& scripts);

    static constexpr const char* waitingTitle = "Quitting";
    static constexpr const char* closeAgainHint = "Close the window again to quit now; it goes on by itself.";

    static constexpr int checkEveryMs = 100;

private:
    void timerCallback() override;
    void showWhatItWaitsFor (const std::vector<RunningScript>& scripts);
    void end();

    Hooks hooks;
    bool waiting = false, ended = false;
    juce::String shownMessage;

    JUCE_DECLARE_NON_COPYABLE (QuitAfterScripts)
};
