#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Removing a folder with everything inside it, however deep it nests.

    A volume's folder holds what an image unpacked, or whatever an earlier run (or anything
    else) left there: folders nested thousands of levels deep, with paths far longer than the
    system takes in one call, and folders that cannot be read or written. The removal walks the
    tree relative to open folders, never by full paths: it holds at most three open files
    whatever the depth, and its work is linear in the entries (each folder is read once, and
    climbing back up is one step per level). Read-only folders are made writable first.
    Symbolic links are removed, never followed, and a folder moved away while it is removed is
    left where it went: nothing outside the tree is touched.

    Runs to its end on the calling thread; use a worker thread for a tree that may be large.
*/
namespace TreeRemoval
{
/** Removes the file, link or folder (with everything inside) at that path. True when nothing
    is left there; false when something could not be removed, or when `shouldStop` (asked at
    every folder) returned true first, in which case part of the tree may be left. */
bool remove (const juce::File& path, const std::function<bool()>& shouldStop = {});
} // namespace TreeRemoval
