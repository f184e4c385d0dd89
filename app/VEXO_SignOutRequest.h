#pragma once

#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/themes/QV_GraphicThemes.h"
#include "services/Manager.h"

/** The user's request to sign out, the same from the account callout, the General page and
    the keyboard shortcut: Manager either signs out, closing the callout that shows, or
    refuses with its "Log Out" message box shown through the window's callout presenter.
*/
struct VEXO_SignOutRequest
{
    static void send (Manager& manager, QV_CalloutPresenter& presenter, QV_GraphicThemes& themes)
    {
        manager.tryToLogOut (&presenter, &themes);
    }
};
