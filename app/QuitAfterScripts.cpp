/*
 * Drives the application's quit. A close request stops whatever may still stop, then asks which
 * install and uninstall scripts still run. If none run, the run ends at once. Otherwise a waiting
 * box names the products, and a timer re-reads the scripts every checkEveryMs (100 ms) until none
 * are left. A second request during that wait leaves the scripts running and ends the run. Hooks
 * keep this apart from the window; hooksFor binds them to the MainComponent's installer manager
 * and callout presenter.
 */
#include "app/QuitAfterScripts.h"

#include "app/MainComponent.h"
#include "kit/dialogs/QV_WaitingMessageBox.h"

namespace
{
/** "A", "A and B", "A, B and C". */
juce::String listed (const juce::StringArray& names)
{
    // With no names, joinIntoString gives an empty string; with one name it gives just that name,
    // e.g. {"Alpha"} gives "Alpha".
    if (names.size() <= 1)
        return names.joinIntoString ({});

    // For {"A","B","C"} this drops "C", joins "A, B" and appends " and C"; two names give "A and
    // B".
    juce::StringArray allButLast (names);
    allButLast.removeRange (names.size() - 1, 1);
    return allButLast.joinIntoString (", ") + " and " + names[names.size() - 1];
}
} // namespace

QuitAfterScripts::QuitAfterScripts (Hooks hooksToUse)
    : hooks (std::move (hooksToUse))
{
}

QuitAfterScripts::~QuitAfterScripts()
{
    stopTimer();
}

QuitAfterScripts::Hooks QuitAfterScripts::hooksFor (MainComponent& content, std::function<void()> endRun)
{
    // The lambdas capture installer and content by reference, so the returned hooks may only be
    // called while that MainComponent exists.
    auto& installer = content.manager.productsInstallerManager;

    Hooks hooks;
    hooks.stopAllButScripts = [&installer] { installer.stopAllButScripts(); };
    hooks.leaveScriptsRunning = [&installer] { installer.leaveScriptsRunning(); };
    hooks.runningScripts = [&installer]
    {
        std::vector<RunningScript> scripts;

        for (const auto& running : installer.getRunningScripts())
            scripts.push_back ({ running.productName, installer.getJobsOf (running.productId).uninstalling > 0 });

        return scripts;
    };
    hooks.showWaiting = [&content] (const juce::String& title, const juce::String& message)
    {
        // Not dismissible: a click beside it or Escape would leave a window that does nothing.
        content.calloutPresenter.showCallout (new QV_WaitingMessageBox (title, message, content.graphicThemes), nullptr,
                                              false, false);
    };
    hooks.endRun = std::move (endRun);
    return hooks;
}

void QuitAfterScripts::requested()
{
    // After end() every further request, such as a system quit arriving after the window's,
    // returns here.
    if (ended)
        return;

    if (waiting)
    {
        // The user would rather go than wait: the scripts run on by themselves.
        hooks.leaveScriptsRunning();
        end();
        return;
    }

    hooks.stopAllButScripts();
    const auto scripts = hooks.runningScripts();

    if (scripts.empty())
    {
        end();
        return;
    }

    // Set before the box shows, so a request made while it shows takes the leave-running path
    // above.
    waiting = true;
    showWhatItWaitsFor (scripts);
    startTimer (checkEveryMs);
}

void QuitAfterScripts::timerCallback()
{
    const auto scripts = hooks.runningScripts();

    if (scripts.empty())
        end();
    else
        showWhatItWaitsFor (scripts);
}

void QuitAfterScripts::showWhatItWaitsFor (const std::vector<RunningScript>& scripts)
{
    // E.g. Alpha installing gives "Finishing the installation of Alpha..." followed by the hint on
    // a second line.
    const auto message = waitingMessage (scripts) + "\n" + closeAgainHint;

    // Shown anew only when it changes: a new box starts its spinner again.
    if (message != shownMessage)
        hooks.showWaiting (waitingTitle, message);

    shownMessage = message;
}

void QuitAfterScripts::end()
{
    // The timer stops first, so no later poll reaches endRun a second time; ended is set before
    // endRun, so a request made from inside it returns at once.
    stopTimer();
    waiting = false;
    ended = true;
    hooks.endRun();
}

juce::String QuitAfterScripts::waitingMessage (const std::vector<RunningScript>& scripts)
{
    juce::StringArray installing, uninstalling;

    // A product listed twice with the same kind is named once; a product that is both installing
    // and uninstalling is named in both parts.
    for (const auto& script : scripts)
        (script.uninstalling ? uninstalling : installing).addIfNotAlreadyThere (script.productName);

    juce::StringArray parts;

    if (! installing.isEmpty())
        parts.add ("the installation of " + listed (installing));

    if (! uninstalling.isEmpty())
        parts.add ("the uninstallation of " + listed (uninstalling));

    // E.g. Alpha and Beta installing and Gamma uninstalling give "Finishing the installation of
    // Alpha and Beta and the uninstallation of Gamma...".
    return "Finishing " + parts.joinIntoString (" and ") + "...";
}
