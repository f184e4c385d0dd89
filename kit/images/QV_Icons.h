#pragma once

#include "kit/images/QV_Icon.h"

/** The application's icons, filled in one colour, with paths read from the embedded path data
    (drawn in resources/icons/).

    Each icon is made once, on first use, its path data parsed then, and every later call
    returns that same icon: a list of a thousand product cards shows two icons on each card
    and holds one copy of each. The getters may be called from any thread.
*/
namespace QV_Icons
{
    /** The path parsed from a piece of embedded path data: parsed by the first call for that
        data (safe from any thread) and kept until JUCE shuts down, so every later call returns
        the same object: the path of the icon the getter of that data returns. */
    const juce::Path& getStoredPath (const char* pathData, int pathDataSize);

    /** Two curved arrows forming a circle; 39.05 x 49.14. */
    QV_SharedIcon getRefreshIcon();

    /** A pencil lying on the diagonal, tip at the lower left; 19.26 x 19.26. */
    QV_SharedIcon getEditIcon();

    /** Three round dots in a row; 24 x 4.8. */
    QV_SharedIcon getThreeDotsIcon();

    /** A bell with its clapper below; 433.5 x 510. */
    QV_SharedIcon getNotificationIcon();

    /** The letter i cut out of a filled rounded square; 22.59 x 22.59. */
    QV_SharedIcon getInfoIcon();

    /** A window frame with corner marks at the upper right and lower left; 22 x 26. */
    QV_SharedIcon getWindowSizeIcon();

    /** A folder with a tab at the upper left; 28.86 x 26.33. */
    QV_SharedIcon getFolderIcon();

    /** A cog wheel with a round hole; 30 x 30. */
    QV_SharedIcon getCogIcon();

    /** An arrow pointing down onto a tray; 18 x 18. */
    QV_SharedIcon getInstallIcon();
} // namespace QV_Icons
