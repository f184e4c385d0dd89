#pragma once

#include "kit/buttons/QV_ImageButton.h"
#include "kit/themes/QV_GraphicThemes.h"
#include "services/Manager.h"

/** The account picture of an image button, the same for the header, the account callout and
    the General page, so that each shows it by the same rules: nothing is read on the message
    thread, and a picture never shows for a user other than the one signed in.

    Message thread only. The button must not outlive the Manager's message loop; a download
    that arrives after the button was deleted is dropped.
*/
struct VEXO_AccountPicture
{
    /** With a user: the user's picture, cached under the user name as typed at sign-in, at
        once; otherwise the generic picture until the user's arrives, which then shows only
        while that same user is still signed in and only when it decodes. Without a user: the
        generic picture alone. The generic picture is the cached one at once, or a null image
        until its download arrives, which shows only when the button has no picture by then.
    */
    static void show (QV_ImageButton& button, QV_GraphicThemes& themes, Manager& manager, const User* user);
};
