#include "app/pages/VEXO_ProductCardJob.h"

namespace
{
using Job = VEXO_ProductCardJob;

/** What one event does to the job state: it moves the job into or out of one phase (waiting
    in the queue, or the installer or uninstaller running), and it may start the job with the
    status line it gives or end it. */
struct Transition
{
    Job::Event event;
    bool Job::Snapshot::*phase;
    bool inPhase;
    const char* startCaption; // null: the event starts no job
    bool endsJob;
};

constexpr Transition transitions[] = {
    { Job::Event::addedToQueue, &Job::Snapshot::queued, true, "Waiting...", false },
    { Job::Event::downloadStarted, &Job::Snapshot::queued, false, "Updating...", false },
    { Job::Event::downloadRunning, &Job::Snapshot::queued, false, nullptr, false },
    { Job::Event::downloadEnded, &Job::Snapshot::queued, false, nullptr, true },
    { Job::Event::installationStarted, &Job::Snapshot::installing, true, "Installing...", false },
    { Job::Event::uninstallationStarted, &Job::Snapshot::installing, true, "Uninstalling...", false },
    { Job::Event::installerEnded, &Job::Snapshot::installing, false, nullptr, true },
};
} // namespace

VEXO_ProductCardJob::Snapshot VEXO_ProductCardJob::after (Snapshot state, Event event)
{
    for (const auto& transition : transitions)
    {
        if (transition.event != event)
            continue;

        state.*transition.phase = transition.inPhase;

        if (transition.startCaption != nullptr)
        {
            state.caption = transition.startCaption;
            state.busy = true;
        }

        if (transition.endsJob)
            state.busy = false;
    }

    return state;
}

VEXO_ProductCardJob::Snapshot VEXO_ProductCardJob::snapshot() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return state;
}

VEXO_ProductCardJob::Snapshot VEXO_ProductCardJob::record (Event event)
{
    const std::lock_guard<std::mutex> guard (lock);
    state = after (state, event);
    return state;
}

VEXO_ProductCardJob::Progress VEXO_ProductCardJob::setDownloadProgress (bool waiting, bool updating, float fraction)
{
    const std::lock_guard<std::mutex> guard (lock);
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
