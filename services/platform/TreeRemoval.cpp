#include "services/platform/TreeRemoval.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
/** An open file descriptor, closed when it goes. */
class Descriptor final
{
public:
    explicit Descriptor (int fileDescriptor = -1) noexcept
        : fd (fileDescriptor)
    {
    }
    Descriptor (Descriptor&& other) noexcept
        : fd (std::exchange (other.fd, -1))
    {
    }

    Descriptor& operator= (Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            fd = std::exchange (other.fd, -1);
        }

        return *this;
    }

    ~Descriptor() { reset(); }

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }

    void reset() noexcept
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

private:
    int fd;
};

/** What tells one folder from another, whatever path leads to it. */
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator== (const Identity& other) const noexcept { return device == other.device && inode == other.inode; }
    bool operator!= (const Identity& other) const noexcept { return ! operator== (other); }
};

Identity identityOf (const struct stat& info) noexcept
{
    return { info.st_dev, info.st_ino };
}

bool identityOf (int fd, Identity& identity) noexcept
{
    struct stat info;

    if (::fstat (fd, &info) != 0)
        return false;

    identity = identityOf (info);
    return true;
}

/** One folder on the way down: its name in the folder above, and its sub-folders not removed
    yet. Everything else in it was removed when it was entered. */
struct Level
{
    std::string name;
    Identity identity;
    std::vector<std::string> folders;
};

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t ownerAll = S_IRWXU;

/** Reads the open folder once, removes every entry that is no folder (links included, which are
    removed, not followed) and returns the names of its sub-folders. What cannot be read or
    removed stays, and with it the folders above it. */
std::vector<std::string> removeAllButFolders (int folder)
{
    std::vector<std::string> folders, others;

    // fdopendir takes the descriptor it is given: a second one, so that `folder` stays open.
    const auto listing = ::openat (folder, ".", folderFlags);
    DIR* const stream = listing >= 0 ? ::fdopendir (listing) : nullptr;

    if (stream == nullptr)
    {
        if (listing >= 0)
            ::close (listing);

        return folders;
    }

    while (const auto* entry = ::readdir (stream))
    {
        const std::string name (entry->d_name);

        if (name == "." || name == "..")
            continue;

        auto isFolder = entry->d_type == DT_DIR;

        if (entry->d_type == DT_UNKNOWN)
        {
            struct stat info;
            isFolder = ::fstatat (folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
        }

        (isFolder ? folders : others).push_back (name);
    }

    ::closedir (stream);

    for (const auto& name : others)
        ::unlinkat (folder, name.c_str(), 0);

    return folders;
}

/** Opens the sub-folder, made readable, writable and enterable by its owner first; -1 when it
    is no folder (any more) or cannot be opened. The folder opened is the one looked at: a
    link put in its place meanwhile is not followed. */
Descriptor enterFolder (int parent, const std::string& name)
{
    struct stat info;

    if (::fstatat (parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISDIR (info.st_mode))
        return Descriptor();

    if ((info.st_mode & ownerAll) != ownerAll)
        ::fchmodat (parent, name.c_str(), (info.st_mode & 07777) | ownerAll, 0);

    Descriptor child (::openat (parent, name.c_str(), folderFlags));
    Identity opened;

    if (! child.isOpen() || ! identityOf (child.get(), opened) || opened != identityOf (info))
        return Descriptor();

    return child;
}

bool nothingAt (const std::string& path)
{
    struct stat info;
    return ::lstat (path.c_str(), &info) != 0 && errno == ENOENT;
}

/** Removes everything inside the open top folder, level by level, holding one folder open at a
    time. False when asked to stop, or when a folder was moved while it was being emptied (the
    walk then no longer knows where it is, and stops rather than remove anything else). */
bool emptyTree (Descriptor current, const Identity& top, const std::function<bool()>& shouldStop)
{
    std::vector<Level> levels;
    levels.push_back ({ {}, top, removeAllButFolders (current.get()) });

    for (;;)
    {
        if (shouldStop != nullptr && shouldStop())
            return false;

        if (! levels.back().folders.empty())
        {
            const auto name = std::move (levels.back().folders.back());
            levels.back().folders.pop_back();

            auto child = enterFolder (current.get(), name);
            Level next { name, {}, {} };

            if (! child.isOpen() || ! identityOf (child.get(), next.identity))
                continue;

            next.folders = removeAllButFolders (child.get());
            levels.push_back (std::move (next));
            current = std::move (child);
            continue;
        }

        if (levels.size() == 1)
            return true;

        // Back up one level and remove the folder just emptied. ".." is the folder it was
        // entered from unless something moved it meanwhile.
        Descriptor parent (::openat (current.get(), "..", folderFlags));
        Identity parentIdentity;

        if (! parent.isOpen() || ! identityOf (parent.get(), parentIdentity) ||
            parentIdentity != levels[levels.size() - 2].identity)
            return false;

        const auto emptied = std::move (levels.back().name);
        levels.pop_back();
        current = std::move (parent);

        ::unlinkat (current.get(), emptied.c_str(), AT_REMOVEDIR);
    }
}
} // namespace

//==============================================================================
namespace TreeRemoval
{
bool remove (const juce::File& file, const std::function<bool()>& shouldStop)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat info;

    if (::lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;

    if (! S_ISDIR (info.st_mode))
        return ::unlink (path.c_str()) == 0 || nothingAt (path);

    if ((info.st_mode & ownerAll) != ownerAll)
        ::chmod (path.c_str(), (info.st_mode & 07777) | ownerAll);

    Descriptor top (::open (path.c_str(), folderFlags));
    Identity opened;

    if (! top.isOpen() || ! identityOf (top.get(), opened) || opened != identityOf (info))
        return false;

    // Whatever could not be removed inside keeps the top folder: rmdir tells it.
    if (! emptyTree (std::move (top), opened, shouldStop))
        return false;

    return (::rmdir (path.c_str()) == 0 || errno == ENOENT) && nothingAt (path);
}
} // namespace TreeRemoval
