#include "kit/images/QV_Icons.h"

#include <VexoBinaryData.h>

#include <mutex>
#include <unordered_map>

namespace QV_Icons
{
namespace
{
    // Parsing a path costs far more than sharing one, and a list of product cards asks for the
    // same few icons again and again. The icons are few and small, so they are kept until JUCE
    // shuts down (deleted with the other DeletedAtShutdown objects, before JUCE's leak checks
    // run), unless a holder keeps one longer. A value of an unordered_map keeps its address
    // while others are added.
    class StoredIcons final : private juce::DeletedAtShutdown
    {
    public:
        ~StoredIcons() override { clearSingletonInstance(); }

        QV_SharedIcon get (const char* pathData, int pathDataSize)
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto& icon = icons[pathData];

            if (icon == nullptr)
            {
                auto made = std::make_shared<QV_Icon>();
                made->path.loadPathFromData (pathData, (size_t) pathDataSize);
                icon = std::move (made);
            }

            return icon;
        }

        JUCE_DECLARE_SINGLETON (StoredIcons, false)

    private:
        std::mutex lock;
        std::unordered_map<const char*, QV_SharedIcon> icons; // guarded by lock; never changed once made
    };

    JUCE_IMPLEMENT_SINGLETON (StoredIcons)

    QV_SharedIcon makeIcon (const char* pathData, int pathDataSize)
    {
        return StoredIcons::getInstance()->get (pathData, pathDataSize);
    }
} // namespace

const juce::Path& getStoredPath (const char* pathData, int pathDataSize)
{
    // The icon lives in the store until JUCE shuts down, and its path with it.
    return StoredIcons::getInstance()->get (pathData, pathDataSize)->path;
}

QV_SharedIcon getRefreshIcon()
{
    return makeIcon (VexoBinaryData::refreshIcon_path, VexoBinaryData::refreshIcon_pathSize);
}

QV_SharedIcon getEditIcon()
{
    return makeIcon (VexoBinaryData::editIcon_path, VexoBinaryData::editIcon_pathSize);
}

QV_SharedIcon getThreeDotsIcon()
{
    return makeIcon (VexoBinaryData::threeDotsIcon_path, VexoBinaryData::threeDotsIcon_pathSize);
}

QV_SharedIcon getNotificationIcon()
{
    return makeIcon (VexoBinaryData::notificationIcon_path, VexoBinaryData::notificationIcon_pathSize);
}

QV_SharedIcon getInfoIcon()
{
    return makeIcon (VexoBinaryData::infoIcon_path, VexoBinaryData::infoIcon_pathSize);
}

QV_SharedIcon getWindowSizeIcon()
{
    return makeIcon (VexoBinaryData::windowSizeIcon_path, VexoBinaryData::windowSizeIcon_pathSize);
}

QV_SharedIcon getFolderIcon()
{
    return makeIcon (VexoBinaryData::folderIcon_path, VexoBinaryData::folderIcon_pathSize);
}

QV_SharedIcon getCogIcon()
{
    return makeIcon (VexoBinaryData::cogIcon_path, VexoBinaryData::cogIcon_pathSize);
}

QV_SharedIcon getInstallIcon()
{
    return makeIcon (VexoBinaryData::installIcon_path, VexoBinaryData::installIcon_pathSize);
}
} // namespace QV_Icons
