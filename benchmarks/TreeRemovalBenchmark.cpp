// Removing a volume's folder that nests thousands of levels deep, one file per level: the time
// and the most open files of the removal through open folders (TreeRemoval), against the former
// removal in the same run, which walked the tree by full paths with std::filesystem (one open
// folder and one full path per level: its work grows with the square of the depth).
//
//   tree_removal_benchmark [depth...]      (default 3000 6000 20000)
//
// The former removal is measured only up to 6,000 levels (past that it takes minutes, and fails
// once its open folders pass the limit of open files). The trees are made in a temporary folder.

#include "services/platform/TreeRemoval.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool makeDeepTree (const juce::File& top, int depth)
{
    if (! top.createDirectory().wasOk())
        return false;

    auto folder = ::open (top.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);

    for (int level = 0; level < depth && folder >= 0; ++level)
    {
        const auto file = ::openat (folder, "file", O_WRONLY | O_CREAT, 0644);

        if (file >= 0)
            ::close (file);

        const auto next = ::mkdirat (folder, "d", 0755) == 0 ? ::openat (folder, "d", O_RDONLY | O_DIRECTORY) : -1;
        ::fchmod (folder, 0555);
        ::close (folder);
        folder = next;
    }

    if (folder < 0)
        return false;

    ::close (folder);
    return true;
}

int openFiles()
{
    return (int) juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

/** The former removal: every folder made writable by a recursive walk, then remove_all. */
void makeFoldersWritable (const fs::path& path)
{
    std::error_code error;

    if (! fs::is_directory (fs::symlink_status (path, error)))
        return;

    fs::permissions (path, fs::perms::owner_all, fs::perm_options::add, error);

    for (fs::directory_iterator it (path, error), end; ! error && it != end; it.increment (error))
        makeFoldersWritable (it->path());
}

bool formerRemoval (const juce::File& folder)
{
    const fs::path path (folder.getFullPathName().toStdString());
    makeFoldersWritable (path);
    std::error_code error;
    fs::remove_all (path, error);
    return ! fs::exists (fs::symlink_status (path, error));
}

/** Runs the removal on another thread while this one samples the open files. */
void measure (const char* name, int depth, const juce::File& tree,
              const std::function<bool (const juce::File&)>& remove)
{
    if (! makeDeepTree (tree, depth))
    {
        std::printf ("%-26s %6d levels: the tree could not be made\n", name, depth);
        return;
    }

    const auto openBefore = openFiles();
    std::atomic<bool> done { false };
    auto removed = false;
    const auto start = Clock::now();
    std::thread removal (
        [&]
        {
            removed = remove (tree);
            done = true;
        });
    auto mostOpen = openBefore;

    while (! done)
    {
        mostOpen = std::max (mostOpen, openFiles() - 1); // the sample's own listing
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    removal.join();
    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    std::printf ("%-26s %6d levels: %8.3f s, %s, at most %d more open files seen\n", name, depth, seconds,
                 removed ? "removed" : "NOT removed", mostOpen - openBefore);

    if (tree.exists())
        TreeRemoval::remove (tree);
}
} // namespace

int main (int argc, char** argv)
{
    juce::Array<int> depths;

    for (int i = 1; i < argc; ++i)
        depths.add (juce::String (argv[i]).getIntValue());

    if (depths.isEmpty())
        depths = { 3000, 6000, 20000 };

    const juce::TemporaryFile temporary;
    const auto root = temporary.getFile();
    root.createDirectory();

    for (const auto depth : depths)
    {
        measure ("through open folders", depth, root.getChildFile ("tree"),
                 [] (const juce::File& tree) { return TreeRemoval::remove (tree); });

        if (depth <= 6000)
            measure ("by full paths (former)", depth, root.getChildFile ("tree"), formerRemoval);
    }

    TreeRemoval::remove (root);
    return 0;
}
