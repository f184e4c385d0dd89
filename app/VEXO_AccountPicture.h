#pragma once

#include "kit/buttons/QV_ImageButton.h"
#include "kit/themes/QV_GraphicThemes.h"
#include "services/Manager.h"

/** The account picture of an image button, the same for the header, the account callout and
    the General page, so that each shows it by the same rules: nothing is read or decoded on the
    message thread, and a picture never shows for a user other than the one signed in.

    The picture is read from the image cache (or downloaded into it first) and decoded on the
    cache's workers, reduced to the size of the largest place it is shown, display scale
    included (pictureSide()), and kept at that size while a button shows it: the three places
    share one decoded picture, and a picture of thousands of pixels a side costs no more memory
    than a small one. A decoding whose button is deleted stops.

    Message thread only. The button must not outlive the Manager's message loop; a picture
    that is ready after the button was deleted is dropped.
*/
struct VEXO_AccountPicture
{
    /** With a user: the user's picture, at once when it is decoded already; otherwise the
        generic picture (or nothing until the generic one is ready) until the user's is ready,
        which then shows only while that same user is still signed in and only when it decodes.
        Without a user: the generic picture alone. The generic picture shows at once when it is
        decoded already, otherwise once it is ready, and only when the button has no picture by
        then.
    */
    static void show (QV_ImageButton& button, QV_GraphicThemes& themes, Manager& manager, const User* user);

    /** The largest side, in pixels, an account picture is decoded to: the largest place it is
        shown, in the pixels of the display with the highest scale. */
    static int pictureSide();
};
