#include "services/platform/ArchiveLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace
{
#if JUCE_MAC
const char* const usualLibraryName = "libarchive.13.dylib";
#else
const char* const usualLibraryName = "libarchive.so.13";
#endif

std::mutex loadLock;
void* handle = nullptr;                 // guarded by loadLock; never closed once open
ArchiveLibrary::Functions functions {}; // written once, under loadLock, before `handle`
juce::String nameForTesting;            // guarded by loadLock

template <typename Function>
bool resolve (void* library, const char* symbol, Function& target, juce::String& missing)
{
    target = reinterpret_cast<Function> (dlsym (library, symbol));

    if (target == nullptr)
        missing = symbol;

    return target != nullptr;
}

bool resolveAll (void* library, ArchiveLibrary::Functions& f, juce::String& missing)
{
    return resolve (library, "archive_read_new", f.readNew, missing) &&
           resolve (library, "archive_read_free", f.readFree, missing) &&
           resolve (library, "archive_read_support_format_iso9660", f.readSupportFormatIso9660, missing) &&
           resolve (library, "archive_read_support_format_zip", f.readSupportFormatZip, missing) &&
           resolve (library, "archive_read_support_format_tar", f.readSupportFormatTar, missing) &&
           resolve (library, "archive_read_support_filter_all", f.readSupportFilterAll, missing) &&
           resolve (library, "archive_read_open_filename", f.readOpenFilename, missing) &&
           resolve (library, "archive_read_next_header", f.readNextHeader, missing) &&
           resolve (library, "archive_read_data_block", f.readDataBlock, missing) &&
           resolve (library, "archive_write_disk_new", f.writeDiskNew, missing) &&
           resolve (library, "archive_write_disk_set_options", f.writeDiskSetOptions, missing) &&
           resolve (library, "archive_write_header", f.writeHeader, missing) &&
           resolve (library, "archive_write_data_block", f.writeDataBlock, missing) &&
           resolve (library, "archive_write_finish_entry", f.writeFinishEntry, missing) &&
           resolve (library, "archive_write_close", f.writeClose, missing) &&
           resolve (library, "archive_write_free", f.writeFree, missing) &&
           resolve (library, "archive_entry_pathname", f.entryPathname, missing) &&
           resolve (library, "archive_entry_pathname_utf8", f.entryPathnameUtf8, missing) &&
           resolve (library, "archive_entry_hardlink", f.entryHardlink, missing) &&
           resolve (library, "archive_entry_copy_hardlink", f.entryCopyHardlink, missing) &&
           resolve (library, "archive_entry_filetype", f.entryFiletype, missing) &&
           resolve (library, "archive_entry_symlink", f.entrySymlink, missing) &&
           resolve (library, "archive_entry_perm", f.entryPerm, missing) &&
           resolve (library, "archive_entry_set_perm", f.entrySetPerm, missing) &&
           resolve (library, "archive_entry_copy_pathname", f.entryCopyPathname, missing) &&
           resolve (library, "archive_entry_size", f.entrySize, missing);
}

juce::String currentName() // loadLock held
{
    return nameForTesting.isNotEmpty() ? nameForTesting : juce::String (usualLibraryName);
}
} // namespace

const ArchiveLibrary::Functions* ArchiveLibrary::get (juce::String& error)
{
    const std::lock_guard<std::mutex> guard (loadLock);

    if (handle != nullptr)
        return &functions;

    const auto name = currentName();
    auto* library = dlopen (name.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        const auto* reason = dlerror();
        error = "Disk images cannot be read: " + name + " could not be loaded (" +
                juce::String (reason != nullptr ? reason : "unknown reason") + ")";
        return nullptr;
    }

    juce::String missing;

    if (! resolveAll (library, functions, missing))
    {
        dlclose (library);
        error = "Disk images cannot be read: " + name + " lacks " + missing;
        return nullptr;
    }

    handle = library;
    return &functions;
}

juce::String ArchiveLibrary::libraryName()
{
    const std::lock_guard<std::mutex> guard (loadLock);
    return currentName();
}

void ArchiveLibrary::setLibraryNameForTesting (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (loadLock);
    nameForTesting = name;
}
