/*
 * Builds the application's icons from path data embedded in the binary, one getter per icon, each
 * going through makeIcon.
 */
#include "kit/QV_Icons.h"

#include <VexoBinaryData.h>

namespace QV_Icons
{
namespace
{
    QV_Icon* makeIcon (const char* pathData, int pathDataSize)
    {
        // Each call allocates a new icon, and nothing here keeps or deletes it, so the caller owns
        // what it receives.
        auto* icon = new QV_Icon();
        // Path::loadPathFromData reads the format that Path::writePathToStream writes, so the
        // embedded data has to be in that form.
        icon->path.loadPathFromData (pathData, (size_t) pathDataSize);
        return icon;
    }
} // namespace

QV_Icon* getRefreshIcon()
{
    return makeIcon (VexoBinaryData::refreshIcon_path, VexoBinaryData::refreshIcon_pathSize);
}

QV_Icon* getEditIcon()
{
    return makeIcon (VexoBinaryData::editIcon_path, VexoBinaryData::editIcon_pathSize);
}

QV_Icon* getThreeDotsIcon()
{
    return makeIcon (VexoBinaryData::threeDotsIcon_path, VexoBinaryData::threeDotsIcon_pathSize);
}

QV_Icon* getNotificationIcon()
{
    return makeIcon (VexoBinaryData::notificationIcon_path, VexoBinaryData::notificationIcon_pathSize);
}

QV_Icon* getInfoIcon()
{
    return makeIcon (VexoBinaryData::infoIcon_path, VexoBinaryData::infoIcon_pathSize);
}

QV_Icon* getWindowSizeIcon()
{
    return makeIcon (VexoBinaryData::windowSizeIcon_path, VexoBinaryData::windowSizeIcon_pathSize);
}

QV_Icon* getFolderIcon()
{
    return makeIcon (VexoBinaryData::folderIcon_path, VexoBinaryData::folderIcon_pathSize);
}

QV_Icon* getCogIcon()
{
    return makeIcon (VexoBinaryData::cogIcon_path, VexoBinaryData::cogIcon_pathSize);
}

QV_Icon* getInstallIcon()
{
    return makeIcon (VexoBinaryData::installIcon_path, VexoBinaryData::installIcon_pathSize);
}
} // namespace QV_Icons
