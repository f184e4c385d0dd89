#include "services/Manager.h"

#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/dialogs/QV_SimpleMessageBox.h"

namespace
{
const juce::String signOutRefusedTitle { "Log Out" };
const juce::String signOutRefusedText { "There are actions in progress.\nPlease wait the completion before Log Out" };
const juce::String signOutRefusedButton { "Got it!" };
} // namespace

bool Manager::isBusyForSignOut() const
{
    // A job waiting in the queue, or installing after its download, does not count.
    return productsInstallerManager.getActiveJobs() > 0 || accountManager.isRequestRunning();
}

void Manager::tryToLogOut (QV_CalloutPresenter* presenter, QV_GraphicThemes* themes)
{
    if (isBusyForSignOut())
    {
        if (presenter != nullptr && themes != nullptr)
            presenter->showSimpleMessageBox (
                new QV_SimpleMessageBox (signOutRefusedTitle, signOutRefusedText, signOutRefusedButton, *themes),
                nullptr, false, 0, nullptr, false);

        return;
    }

    if (presenter != nullptr)
        presenter->hideCurrentCallout();

    accountManager.logOut();
}
