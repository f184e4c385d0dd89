/*
 * Runs one product's uninstaller on the job's own thread. The constructor copies the product's
 * name, id and install folder, so run() only passes the product pointer on. run() reports the
 * start, then waits in uninstallerRun for the script with the silent-mode arguments. It then
 * clears the uninstalling flag and reports the end, with the listeners called on this thread.
 */
#include "services/UninstallThread.h"

#include "services/Product.h"
#include "services/SystemHelpers.h"

//==============================================================================
UninstallThread::UninstallThread (Product* productToUninstall)
    : juce::Thread ((productToUninstall != nullptr ? productToUninstall->name : juce::String()) +
                    " Uninstallation Thread"),
      product (productToUninstall),
      productHold (productToUninstall),
      installFolder (productToUninstall != nullptr ? productToUninstall->installFolder : juce::File()),
      uninstallerRun (productToUninstall != nullptr ? productToUninstall->id : 0,
                      productToUninstall != nullptr ? productToUninstall->name : juce::String(),
                      ScriptRecord::Kind::uninstall)
{
}

UninstallThread::~UninstallThread()
{
    stopThread (-1);
}

void UninstallThread::addListener (Listener* listener)
{
    listeners.add (listener);
}

void UninstallThread::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void UninstallThread::run()
{
    if (product == nullptr)
    {
        // A job without a product reports neither event; its listeners learn of it only through
        // isUninstalling() turning false.
        uninstalling = false;
        return;
    }

    listeners.call ([this] (Listener& l) { l.uninstallationStarted (product); });

    // An empty file when the product has no install folder: runScript then starts nothing.
    uninstallerRun.run (SystemHelpers::uninstallerScript (installFolder), SystemHelpers::silentModeArguments());

    // Left before the report, so that whoever asks the queue on hearing it finds it ended.
    uninstalling = false;
    listeners.call ([this] (Listener& l) { l.uninstallationFinished (product); });
}
