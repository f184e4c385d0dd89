#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <vector>

/** What the installation queue has said about one product card's product, and the progress
    its details panel draws: the one place a card keeps its job state.

    Every event of the queue records its whole change here at once, under one lock, from
    whichever thread raises it; readers take a snapshot, so they never see half of an event.
    Any thread.
*/
class VEXO_ProductCardJob final
{
public:
    //==============================================================================
    /** The installation queue's events as the card tells them apart. */
    enum class Event
    {
        addedToQueue,          ///< downloadAddedToQueue
        downloadStarted,       ///< downloadStarted
        downloadRunning,       ///< downloadProgress, and downloadFinished with success
        downloadEnded,         ///< downloadInvalid, downloadCanceled, downloadFinished without success
        installationStarted,   ///< installationStarted
        uninstallationStarted, ///< uninstallationStarted
        installerEnded         ///< installationFinished, uninstallationFinished
    };

    /** The details panel's progress, as its setUpdatingFlag and setInstallingFlag last set it. */
    struct Progress
    {
        bool waiting = false;            ///< the job waits in the queue
        bool updating = false;           ///< the download runs
        float updatingFraction = 0.0f;   ///< 0 to 1
        bool installing = false;         ///< an installation or uninstallation runs
        float installingFraction = 0.0f; ///< -1 for none
    };

    struct Snapshot
    {
        bool busy = false;       ///< a job of the product is queued or running
        bool queued = false;     ///< the job waits in the installation queue
        bool installing = false; ///< the installer or uninstaller script runs
        juce::String caption;    ///< the status line the last starting event gave the job: "Waiting...", ...
        Progress progress;
    };

    //==============================================================================
    VEXO_ProductCardJob() = default;

    Snapshot snapshot() const;

    /** Records the event and gives the state it leaves. */
    Snapshot record (Event event);

    /** Takes up a job that was running before the card was made: records the events that
        `eventsSoFar` gives, asking it under the lock, so that an event of the job raised while
        it is asked is recorded after them. Gives the state they leave. */
    Snapshot resume (const std::function<std::vector<Event>()>& eventsSoFar);

    /** Sets the waiting and download parts of the progress; gives the progress before. */
    Progress setDownloadProgress (bool waiting, bool updating, float fraction);

    /** Sets the installation part of the progress; gives the progress before. */
    Progress setInstallerProgress (bool installing, float fraction);

    /** The state an event leaves behind it. */
    static Snapshot after (Snapshot state, Event event);

private:
    static Progress progressAfter (Progress progress, Event event);

    mutable std::mutex lock;
    Snapshot state; // guarded by lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_ProductCardJob)
};
