/*
 * Moves an item to the trash through JUCE; on Linux a read-only folder first gets its owner's
 * write permission, given back when the move fails.
 */
#include "services/platform/Trash.h"

#if ! JUCE_MAC
 #include <sys/stat.h>
#endif

namespace Trash
{
#if JUCE_MAC
bool moveToTrash (const juce::File& item)
{
    return item.moveToTrash();
}
#else
bool moveToTrash (const juce::File& item)
{
    const auto* path = item.getFullPathName().toRawUTF8();
    struct stat info {};
    bool madeWritable = false;

    // lstat keeps a link to a folder from counting as a folder.
    if (::lstat (path, &info) == 0 && S_ISDIR (info.st_mode) && ! item.hasWriteAccess())
        madeWritable = ::chmod (path, (info.st_mode & 07777) | S_IWUSR) == 0;

    if (item.moveToTrash())
        return true;

    if (madeWritable)
        ::chmod (path, info.st_mode & 07777);

    return false;
}
#endif
} // namespace Trash
