#include "kit/images/QV_Icons.h"

#include <VexoBinaryData.h>

#include <mutex>
#include <unordered_map>

namespace QV_Icons
{
namespace
{
    // Parsing a path costs far more than copying one, and a list of product cards asks for the
    // same few icons again and again. The paths are few and small, so they are kept until JUCE
    // shuts down (deleted with the other DeletedAtShutdown objects, before JUCE's leak checks
    // run). A value of an unordered_map keeps its address while others are added.
    class StoredPaths final : private juce::DeletedAtShutdown
    {
    public:
        ~StoredPaths() override { clearSingletonInstance(); }

        const juce::Path& get (const char* pathData, int pathDataSize)
        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto [entry, isNew] = paths.try_emplace (pathData);

            if (isNew)
                entry->second.loadPathFromData (pathData, (size_t) pathDataSize);

            return entry->second;
        }

        JUCE_DECLARE_SINGLETON (StoredPaths, false)

    private:
        std::mutex lock;
        std::unordered_map<const char*, juce::Path> paths; // guarded by lock; never changed once parsed
    };

    JUCE_IMPLEMENT_SINGLETON (StoredPaths)

    QV_Icon* makeIcon (const char* pathData, int pathDataSize)
    {
        auto* icon = new QV_Icon();
        icon->path = getStoredPath (pathData, pathDataSize);
        return icon;
    }
} // namespace

const juce::Path& getStoredPath (const char* pathData, int pathDataSize)
{
    return StoredPaths::getInstance()->get (pathData, pathDataSize);
}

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
