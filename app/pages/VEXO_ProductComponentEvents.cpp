// The card's handlers of the installation queue's events. They run on the thread that raises
// each event, so they touch only atomics, the status text under its lock, the spinner (which
// hands its start and stop to the message thread) and posted updates.

#include "app/pages/VEXO_ProductComponent.h"

//==============================================================================
void VEXO_ProductComponent::beginJob()
{
    busy = true;

    // On another thread the posted update disables the button; waiting for the message thread
    // here could wait for ever while it waits for this thread to end.
    if (juce::MessageManager::existsAndIsCurrentThread())
        applyJobStateToDownloadButton();

    spinner.startSpinning();
}

void VEXO_ProductComponent::endJob()
{
    busy = false;

    if (juce::MessageManager::existsAndIsCurrentThread())
        applyJobStateToDownloadButton();

    spinner.stopSpinning();
}

//==============================================================================
void VEXO_ProductComponent::downloadAddedToQueue (Product* p)
{
    if (p != product)
        return;

    setStatusText ("Waiting...");
    queued = true;
    beginJob();
    triggerAsyncUpdate();
    detailsPanel.setUpdatingFlag (false, 0.0f, true);
}

void VEXO_ProductComponent::downloadStarted (Product* p)
{
    if (p != product)
        return;

    queued = false;
    setStatusText ("Updating...");
    beginJob();
    triggerAsyncUpdate();
    detailsPanel.setUpdatingFlag (true, 0.0f, false);
}

void VEXO_ProductComponent::downloadProgress (Product* p, float fraction, int)
{
    if (p != product)
        return;

    queued = false;
    detailsPanel.setUpdatingFlag (true, fraction, false);
}

void VEXO_ProductComponent::downloadFinished (Product* p, bool success, int)
{
    if (p != product)
        return;

    queued = false;

    // A failed download installs nothing, so no later event would end the job.
    if (! success)
    {
        endJob();
        triggerAsyncUpdate();
    }

    detailsPanel.setUpdatingFlag (false, 0.0f, false);
}

void VEXO_ProductComponent::downloadInvalid (Product* p)
{
    if (p != product)
        return;

    queued = false;
    endJob();
    triggerAsyncUpdate();
    detailsPanel.setUpdatingFlag (false, 0.0f, false);
}

void VEXO_ProductComponent::downloadCanceled (Product* p)
{
    if (p != product)
        return;

    queued = false;
    detailsPanel.setUpdatingFlag (false, 0.0f, false);
    endJob();
    triggerAsyncUpdate();
}

void VEXO_ProductComponent::installationStarted (Product* p)
{
    if (p != product)
        return;

    installing = true;
    setStatusText ("Installing...");
    beginJob();
    triggerAsyncUpdate();
    detailsPanel.setInstallingFlag (true, -1.0f);
}

void VEXO_ProductComponent::uninstallationStarted (Product* p)
{
    if (p != product)
        return;

    installing = true;
    setStatusText ("Uninstalling...");
    beginJob();
    triggerAsyncUpdate();
    detailsPanel.setInstallingFlag (true, -1.0f);
}

void VEXO_ProductComponent::installationFinished (Product* p)
{
    if (p != product)
        return;

    installing = false;
    detailsPanel.setInstallingFlag (false, -1.0f);
    endJob();
    triggerAsyncUpdate();
}

void VEXO_ProductComponent::uninstallationFinished (Product* p)
{
    installationFinished (p);
}
