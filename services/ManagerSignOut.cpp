#include "services/Manager.h"

#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/dialogs/QV_SimpleMessageBox.h"

namespace
{
const juce::String signOutRefusedTitle { "Log Out" };
const juce::String signOutRefusedText { "There are actions in progress.\nPlease wait the completion before Log Out" };
const juce::String signOutRefusedButton { "Got it!" };

// A click beside the box leaves it, but a keyboard user must not be held in it: Escape closes
// it as it closes the other boxes, and Return presses its focused button.
void showSignOutRefusal (QV_CalloutPresenter& presenter, QV_GraphicThemes& themes)
{
    presenter.showSimpleMessageBox (
        new QV_SimpleMessageBox (signOutRefusedTitle, signOutRefusedText, signOutRefusedButton, themes), nullptr, false,
        0, nullptr, false);

    if (auto* box = presenter.getCurrentCalloutBox())
        box->escapeKeyDismisses = true;
}
} // namespace

bool Manager::isBusyForSignOut() const
{
    // Every job that has not ended counts, installers and uninstallers that run included: a
    // sign-out stops none of them, and the next account must not start under them.
    return productsInstallerManager.hasUnfinishedJobs() || accountManager.isRequestRunning();
}

void Manager::tryToLogOut (QV_CalloutPresenter* presenter, QV_GraphicThemes* themes)
{
    if (isBusyForSignOut())
    {
        if (presenter != nullptr && themes != nullptr)
            showSignOutRefusal (*presenter, *themes);

        return;
    }

    if (presenter != nullptr)
        presenter->hideCurrentCallout();

    accountManager.logOut();
}
