#pragma once

#include "kit/images/QV_Icon.h"

/** The application's icons. Each getter returns a new icon, filled in one colour, whose path
    is read from the embedded path data (drawn in resources/icons/). The caller owns it.

    Each icon's path data is parsed once, on first use, and every icon gets a copy of that
    path: the getters may be called from any thread.
*/
namespace QV_Icons
{
    /** The path parsed from a piece of embedded path data: parsed by the first call for that
        data (safe from any thread) and kept until JUCE shuts down, so every later call returns
        the same object. The getters copy their icons' paths from it. */
    const juce::Path& getStoredPath (const char* pathData, int pathDataSize);

    /** Two curved arrows forming a circle; 39.05 x 49.14. */
    QV_Icon* getRefreshIcon();

    /** A pencil lying on the diagonal, tip at the lower left; 19.26 x 19.26. */
    QV_Icon* getEditIcon();

    /** Three round dots in a row; 24 x 4.8. */
    QV_Icon* getThreeDotsIcon();

    /** A bell with its clapper below; 433.5 x 510. */
    QV_Icon* getNotificationIcon();

    /** The letter i cut out of a filled rounded square; 22.59 x 22.59. */
    QV_Icon* getInfoIcon();

    /** A window frame with corner marks at the upper right and lower left; 22 x 26. */
    QV_Icon* getWindowSizeIcon();

    /** A folder with a tab at the upper left; 28.86 x 26.33. */
    QV_Icon* getFolderIcon();

    /** A cog wheel with a round hole; 30 x 30. */
    QV_Icon* getCogIcon();

    /** An arrow pointing down onto a tray; 18 x 18. */
    QV_Icon* getInstallIcon();
} // namespace QV_Icons
