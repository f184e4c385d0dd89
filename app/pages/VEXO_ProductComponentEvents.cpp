// The card's handlers of the installation queue's events. They run on the thread that raises
// each event, so they only record it in the card's job state, start or stop the spinner
// (which hands that to the message thread) and post updates.

#include "app/pages/VEXO_ProductComponent.h"

#include "services/Product.h"

using Event = VEXO_ProductCardJob::Event;

//==============================================================================
void VEXO_ProductComponent::recordJobEvent (Event event)
{
    const auto state = job.record (event);

    // On another thread the posted update sets the button; waiting for the message thread
    // here could wait for ever while it waits for this thread to end.
    if (juce::MessageManager::existsAndIsCurrentThread())
        applyDownloadButtonState (! state.busy);

    if (state.busy)
        spinner.startSpinning();
    else
        spinner.stopSpinning();

    triggerAsyncUpdate();
}

bool VEXO_ProductComponent::isAbout (const Product* eventProduct) const
{
    return eventProduct != nullptr && eventProduct->id == product->id;
}

namespace
{
/** The starting event of the furthest job, as the card would have heard it. */
std::vector<Event> startingEventsOf (const ProductsInstallerManager::ProductJobs& running)
{
    if (running.installing > 0)
        return { Event::installationStarted };

    if (running.uninstalling > 0)
        return { Event::uninstallationStarted };

    if (running.downloading > 0)
        return { Event::downloadStarted };

    if (running.queued > 0)
        return { Event::addedToQueue };

    return {};
}
} // namespace

void VEXO_ProductComponent::takeUpRunningJob (const ProductsInstallerManager& queue)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto state = job.resume ([&] { return startingEventsOf (queue.getJobsOf (product->id)); });

    if (! state.busy)
        return;

    applyDownloadButtonState (false);
    spinner.startSpinning();
    detailsPanel.postUpdate();
    triggerAsyncUpdate();
}

//==============================================================================
void VEXO_ProductComponent::downloadAddedToQueue (Product* p)
{
    if (! isAbout (p))
        return;

    recordJobEvent (Event::addedToQueue);
    detailsPanel.setUpdatingFlag (false, 0.0f, true);
}

void VEXO_ProductComponent::downloadStarted (Product* p)
{
    if (! isAbout (p))
        return;

    recordJobEvent (Event::downloadStarted);
    detailsPanel.setUpdatingFlag (true, 0.0f, false);
}

void VEXO_ProductComponent::downloadProgress (Product* p, float fraction, int)
{
    if (! isAbout (p))
        return;

    job.record (Event::downloadRunning);
    detailsPanel.setUpdatingFlag (true, fraction, false);
}

void VEXO_ProductComponent::downloadFinished (Product* p, bool success, int)
{
    if (! isAbout (p))
        return;

    // A failed download installs nothing, so no later event would end the job.
    if (success)
        job.record (Event::downloadRunning);
    else
        recordJobEvent (Event::downloadEnded);

    detailsPanel.setUpdatingFlag (false, 0.0f, false);
}

void VEXO_ProductComponent::downloadInvalid (Product* p)
{
    if (! isAbout (p))
        return;

    recordJobEvent (Event::downloadEnded);
    detailsPanel.setUpdatingFlag (false, 0.0f, false);
}

void VEXO_ProductComponent::downloadCanceled (Product* p)
{
    if (! isAbout (p))
        return;

    detailsPanel.setUpdatingFlag (false, 0.0f, false);
    recordJobEvent (Event::downloadEnded);
}

void VEXO_ProductComponent::installationStarted (Product* p)
{
    if (! isAbout (p))
        return;

    recordJobEvent (Event::installationStarted);
    detailsPanel.setInstallingFlag (true, -1.0f);
}

void VEXO_ProductComponent::uninstallationStarted (Product* p)
{
    if (! isAbout (p))
        return;

    recordJobEvent (Event::uninstallationStarted);
    detailsPanel.setInstallingFlag (true, -1.0f);
}

void VEXO_ProductComponent::installationFinished (Product* p)
{
    if (! isAbout (p))
        return;

    detailsPanel.setInstallingFlag (false, -1.0f);
    recordJobEvent (Event::installerEnded);
}

void VEXO_ProductComponent::uninstallationFinished (Product* p)
{
    installationFinished (p);
}
