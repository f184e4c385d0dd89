#pragma once

#include "ground/GuardedListenerList.h"
#include "services/Product.h"
#include "services/ScriptRecord.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

/** One uninstallation: runs the uninstaller script that lies in the installed product's
    folder, <install folder>/uninstall.app/Contents/MacOS/installbuilder.sh, unattended.

    The install folder is taken from the product when the job is made. Without an existing
    install folder there is no script to run; the events are reported all the same, and the
    exit code of the script is not looked at: the product's version file tells afterwards
    whether the product is gone. Both events come on the job's thread.

    The script runs unattended (ProcessRunner) and is never ended by the job; the job waits
    for the script itself, not for what it leaves running, and its ScriptRecord tells a later
    start of the program about it while it runs. Only leaveScriptRunning() ends that wait early.
*/
class UninstallThread final : public juce::Thread
{
public:
    //==============================================================================
    /** Observer of one uninstallation: the queue that owns it. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void uninstallationStarted (Product*) = 0;
        virtual void uninstallationFinished (Product*) = 0;
    };

    //==============================================================================
    /** A job for the product, which it holds until it is deleted; its thread is not started. */
    explicit UninstallThread (Product* product);

    /** Waits for run() to end, without a time limit: for the script too, unless
        leaveScriptRunning() was called. */
    ~UninstallThread() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    Product* getProduct() const noexcept { return product; }

    /** True until the job is about to report its end (any thread). */
    bool isUninstalling() const noexcept { return uninstalling.load(); }

    /** From now on the job does not wait for its script: a wait under way ends at once. The
        script runs on to its own end and its record stays for a later start. Any thread. */
    void leaveScriptRunning() noexcept { uninstallerRun.leaveRunning(); }

    /** Whether the job's thread waits for its script right now (any thread). */
    bool isRunningScript() const noexcept { return uninstallerRun.isRunning(); }

    void run() override;

private:
    Product* const product;
    const Product::Ptr productHold; // keeps the product alive as long as the job: a refresh may replace it
    const juce::File installFolder;
    std::atomic<bool> uninstalling { true };
    ScriptRecord uninstallerRun;

    GuardedListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UninstallThread)
};
