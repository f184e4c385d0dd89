/*
 * Keeps one card's job state behind a mutex. `after` is a pure step: it turns an event into new
 * busy, queued and installing flags and a new caption, and leaves the progress alone. `record`
 * applies one live event under the lock. `resume` replays the events of a job already running,
 * moving both the flags and the progress, because the progress handlers never saw those events.
 * The two setters write the progress and return the value it had before.
 */
#include "app/pages/VEXO_ProductCardJob.h"

namespace
{
void startJob (VEXO_ProductCardJob::Snapshot& state, const char* caption)
{
    // The caption is set only by starting events. Ending events clear busy but keep the last
    // caption, for example "Updating..." after downloadEnded.
    state.caption = caption;
    state.busy = true;
}
} // namespace

VEXO_ProductCardJob::Snapshot VEXO_ProductCardJob::after (Snapshot state, Event event)
{
    switch (event)
    {
        case Event::addedToQueue:
            state.queued = true;
            startJob (state, "Waiting...");
            break;
        case Event::downloadStarted:
            state.queued = false;
            startJob (state, "Updating...");
            break;
        case Event::downloadRunning:
            // A running download only leaves the queue. busy and the caption stay as
            // downloadStarted left them.
            state.queued = false;
            break;
        case Event::downloadEnded:
            state.queued = false;
            // Ending a download clears busy but not installing. Only installerEnded clears
            // installing.
            state.busy = false;
            break;
        case Event::installationStarted:
            state.installing = true;
            startJob (state, "Installing...");
            break;
        case Event::uninstallationStarted:
            state.installing = true;
            startJob (state, "Uninstalling...");
            break;
        case Event::installerEnded:
            state.installing = false;
            state.busy = false;
            break;
    }

    return state;
}

// The details panel's progress as the card's handlers leave it after a job's starting event.
VEXO_ProductCardJob::Progress VEXO_ProductCardJob::progressAfter (Progress progress, Event event)
{
    switch (event)
    {
        case Event::addedToQueue:
            progress.waiting = true;
            progress.updating = false;
            progress.updatingFraction = 0.0f;
            break;
        case Event::downloadStarted:
            progress.waiting = false;
            progress.updating = true;
            progress.updatingFraction = 0.0f;
            break;
        case Event::installationStarted:
        case Event::uninstallationStarted:
            progress.installing = true;
            progress.installingFraction = -1.0f;
            break;
        case Event::downloadRunning:
        case Event::downloadEnded:
        case Event::installerEnded:
            break;
    }

    return progress;
}

VEXO_ProductCardJob::Snapshot VEXO_ProductCardJob::snapshot() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return state;
}

VEXO_ProductCardJob::Snapshot VEXO_ProductCardJob::record (Event event)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Only the flags and caption change here. The progress is left for setDownloadProgress and
    // setInstallerProgress.
    state = after (state, event);
    return state;
}

VEXO_ProductCardJob::Snapshot VEXO_ProductCardJob::resume (const std::function<std::vector<Event>()>& eventsSoFar)
{
    const std::lock_guard<std::mutex> guard (lock);

    // `eventsSoFar` is called while the lock is held, so a live `record` from another thread waits
    // and applies after the replay.
    for (const auto event : eventsSoFar())
    {
        state = after (state, event);
        state.progress = progressAfter (state.progress, event);
    }

    return state;
}

VEXO_ProductCardJob::Progress VEXO_ProductCardJob::setDownloadProgress (bool waiting, bool updating, float fraction)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The progress before the write is taken under the same lock, so the caller can compare old
    // and new without a race.
    const auto before = state.progress;
    state.progress.waiting = waiting;
    state.progress.updating = updating;
    state.progress.updatingFraction = fraction;
    return before;
}

VEXO_ProductCardJob::Progress VEXO_ProductCardJob::setInstallerProgress (bool installing, float fraction)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto before = state.progress;
    state.progress.installing = installing;
    state.progress.installingFraction = fraction;
    return before;
}
