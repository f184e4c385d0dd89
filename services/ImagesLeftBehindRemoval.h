#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Removes what jobs of an earlier run left in the temporary downloads folder
    (DownloadAndInstallThread::removeImagesLeftBehind) on a thread of its own, so that a start
    never waits for it on the message thread, however much was left.

    A job's number restarts with every run, so a job of this run may get the very names of a
    leftover: every job waits, on its own thread, until no removal runs before it writes a
    file (waitUntilNoneRuns).

    Threads: start() and destruction on the owner's thread (the message thread);
    waitUntilNoneRuns() on any other.
*/
class ImagesLeftBehindRemoval final : private juce::Thread
{
public:
    ImagesLeftBehindRemoval();

    /** Asks a removal under way to stop (it stops between two folders) and waits for it. */
    ~ImagesLeftBehindRemoval() override;

    /** Starts the removal; once only. */
    void start();

    /** Waits until no removal of this process runs, asking `shouldStop` every tenth of a second:
        true when none runs, false when `shouldStop` returned true first. */
    static bool waitUntilNoneRuns (const std::function<bool()>& shouldStop);

private:
    void run() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImagesLeftBehindRemoval)
};
