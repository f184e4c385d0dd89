#include "services/platform/FolderInUse.h"

#if ! JUCE_MAC
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#endif

namespace
{
#if ! JUCE_MAC
/** The link's target when it names the folder or a path inside it. */
bool linkPointsInto (const std::string& link, const std::string& folder)
{
    char target[4096];
    const auto length = readlink (link.c_str(), target, sizeof (target) - 1);

    if (length <= 0)
        return false;

    const std::string path (target, (size_t) length);

    // A removed file reads "<path> (deleted)": still a file of the folder while it is open.
    return path.compare (0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool processUses (const std::string& process, const std::string& folder)
{
    for (const auto* link : { "/cwd", "/root", "/exe" })
        if (linkPointsInto (process + link, folder))
            return true;

    const auto files = process + "/fd";
    auto* opened = opendir (files.c_str());

    if (opened == nullptr)
        return false;

    auto used = false;

    while (auto* entry = readdir (opened))
        if (entry->d_name[0] != '.' && linkPointsInto (files + "/" + entry->d_name, folder))
        {
            used = true;
            break;
        }

    closedir (opened);
    return used;
}

/** The folder as the kernel names it in /proc: every link and "." resolved. */
std::string canonicalPath (const juce::File& folder)
{
    char* resolved = realpath (folder.getFullPathName().toRawUTF8(), nullptr);

    if (resolved == nullptr)
        return {};

    std::string path (resolved);
    std::free (resolved);
    return path;
}
#endif
} // namespace

namespace FolderInUse
{
bool isInUse (const juce::File& folder)
{
#if JUCE_MAC
    juce::ignoreUnused (folder);
    return false;
#else
    const auto path = canonicalPath (folder);

    // "/" would match every process.
    if (path.empty() || path == "/")
        return false;

    auto* processes = opendir ("/proc");

    if (processes == nullptr)
        return false;

    auto used = false;

    while (auto* entry = readdir (processes))
    {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;

        if (processUses (std::string ("/proc/") + entry->d_name, path))
        {
            used = true;
            break;
        }
    }

    closedir (processes);
    return used;
#endif
}
} // namespace FolderInUse
