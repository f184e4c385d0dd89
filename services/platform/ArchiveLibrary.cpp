#include "services/platform/ArchiveLibrary.h"

#include "ground/platform/LazyLibrary.h"

namespace
{
#if JUCE_MAC
const char* const usualLibraryName = "libarchive.13.dylib";
#else
const char* const usualLibraryName = "libarchive.so.13";
#endif

ArchiveLibrary::Functions functions {}; // written once, under the library's lock, before it counts as loaded

LazyLibrary& library()
{
    static LazyLibrary archive (usualLibraryName, "Disk images cannot be read");
    return archive;
}

template <typename Function>
bool resolve (void* handle, const char* symbol, Function& target, juce::String& missing)
{
    return LazyLibrary::resolve (handle, symbol, target, missing);
}

bool resolveAll (void* library, juce::String& missing)
{
    auto& f = functions;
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

} // namespace

const ArchiveLibrary::Functions* ArchiveLibrary::get (juce::String& error)
{
    return library().load (resolveAll, error) ? &functions : nullptr;
}

juce::String ArchiveLibrary::libraryName()
{
    return library().libraryName();
}

void ArchiveLibrary::setLibraryNameForTesting (const juce::String& name)
{
    library().setLibraryNameForTesting (name);
}
