/*
 * Loads libarchive on demand and hands out one shared table of its function pointers. library()
 * holds the LazyLibrary for the platform's file name. get passes resolveAll to that LazyLibrary's
 * load, and resolveAll fills the file-wide `functions` table one symbol at a time. get returns the
 * table only when the load reports success, so callers must go through get before they use any
 * pointer in it.
 */
#include "services/platform/ArchiveLibrary.h"

#include "ground/platform/LazyLibrary.h"

namespace
{
#if JUCE_MAC
// These file names carry libarchive's ABI number 13, so only a library of that major version
// matches them; the Mac and the other platforms spell shared library names differently.
const char* const usualLibraryName = "libarchive.13.dylib";
#else
const char* const usualLibraryName = "libarchive.so.13";
#endif

// Value-initialized, so each pointer stays null until resolveAll sets it.
ArchiveLibrary::Functions functions {}; // written once, under the library's lock, before it counts as loaded

LazyLibrary& library()
{
    // A function-local static: the language builds it on the first call, once even when threads
    // race, rather than at program start.
    static LazyLibrary archive (usualLibraryName, "Disk images cannot be read");
    return archive;
}

// Looks up each symbol into its field of `functions` and gives `missing` to every lookup. The &&
// chain stops at the first lookup that fails, so only that failure is reported and the fields
// after it keep what they held.
bool resolveAll (void* library, juce::String& missing)
{
    auto& f = functions;
    return LazyLibrary::resolve (library, "archive_read_new", f.readNew, missing) &&
           LazyLibrary::resolve (library, "archive_read_free", f.readFree, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_format_iso9660", f.readSupportFormatIso9660, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_format_zip", f.readSupportFormatZip, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_format_tar", f.readSupportFormatTar, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_filter_gzip", f.readSupportFilterGzip, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_filter_bzip2", f.readSupportFilterBzip2, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_filter_xz", f.readSupportFilterXz, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_filter_lzma", f.readSupportFilterLzma, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_filter_lzip", f.readSupportFilterLzip, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_filter_zstd", f.readSupportFilterZstd, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_filter_lz4", f.readSupportFilterLz4, missing) &&
           LazyLibrary::resolve (library, "archive_read_support_filter_compress", f.readSupportFilterCompress,
                                 missing) &&
           LazyLibrary::resolve (library, "archive_read_set_seek_callback", f.readSetSeekCallback, missing) &&
           LazyLibrary::resolve (library, "archive_read_open2", f.readOpen2, missing) &&
           LazyLibrary::resolve (library, "archive_read_next_header", f.readNextHeader, missing) &&
           LazyLibrary::resolve (library, "archive_read_data_block", f.readDataBlock, missing) &&
           LazyLibrary::resolve (library, "archive_read_data_skip", f.readDataSkip, missing) &&
           LazyLibrary::resolve (library, "archive_filter_count", f.filterCount, missing) &&
           LazyLibrary::resolve (library, "archive_filter_bytes", f.filterBytes, missing) &&
           LazyLibrary::resolve (library, "archive_write_disk_new", f.writeDiskNew, missing) &&
           LazyLibrary::resolve (library, "archive_write_disk_set_options", f.writeDiskSetOptions, missing) &&
           LazyLibrary::resolve (library, "archive_write_header", f.writeHeader, missing) &&
           LazyLibrary::resolve (library, "archive_write_data_block", f.writeDataBlock, missing) &&
           LazyLibrary::resolve (library, "archive_write_finish_entry", f.writeFinishEntry, missing) &&
           LazyLibrary::resolve (library, "archive_write_close", f.writeClose, missing) &&
           LazyLibrary::resolve (library, "archive_write_free", f.writeFree, missing) &&
           LazyLibrary::resolve (library, "archive_entry_pathname", f.entryPathname, missing) &&
           LazyLibrary::resolve (library, "archive_entry_pathname_utf8", f.entryPathnameUtf8, missing) &&
           LazyLibrary::resolve (library, "archive_entry_hardlink", f.entryHardlink, missing) &&
           LazyLibrary::resolve (library, "archive_entry_copy_hardlink", f.entryCopyHardlink, missing) &&
           LazyLibrary::resolve (library, "archive_entry_filetype", f.entryFiletype, missing) &&
           LazyLibrary::resolve (library, "archive_entry_symlink", f.entrySymlink, missing) &&
           LazyLibrary::resolve (library, "archive_entry_perm", f.entryPerm, missing) &&
           LazyLibrary::resolve (library, "archive_entry_set_perm", f.entrySetPerm, missing) &&
           LazyLibrary::resolve (library, "archive_entry_copy_pathname", f.entryCopyPathname, missing) &&
           LazyLibrary::resolve (library, "archive_entry_size", f.entrySize, missing) &&
           LazyLibrary::resolve (library, "archive_entry_size_is_set", f.entrySizeIsSet, missing);
}

} // namespace

const ArchiveLibrary::Functions* ArchiveLibrary::get (juce::String& error)
{
    // The shared table's address is returned only after the load succeeds; on failure the caller
    // gets null, with the reason in `error`.
    return library().load (resolveAll, error) ? &functions : nullptr;
}

void ArchiveLibrary::setLibraryNameForTesting (const juce::String& name)
{
    // Forwarded to the one LazyLibrary, which keeps the name for its next load.
    library().setLibraryNameForTesting (name);
}
