#pragma once

#include <juce_core/juce_core.h>

#include <archive.h>
#include <archive_entry.h>

/** libarchive, loaded the first time an archive is read rather than when the program starts:
    with its own libraries (libxml2, ICU, the compressors) it is a good part of the dynamic
    loader's work at start, and most runs never extract a disk image.

    The program's package still depends on libarchive; a system without it fails the
    extraction with a message that names the library.
*/
class ArchiveLibrary
{
public:
    /** The functions of libarchive that the extraction uses. */
    struct Functions
    {
        decltype (&archive_read_new) readNew;
        decltype (&archive_read_free) readFree;
        decltype (&archive_read_support_format_iso9660) readSupportFormatIso9660;
        decltype (&archive_read_support_format_zip) readSupportFormatZip;
        decltype (&archive_read_support_format_tar) readSupportFormatTar;
        decltype (&archive_read_support_filter_gzip) readSupportFilterGzip;
        decltype (&archive_read_support_filter_bzip2) readSupportFilterBzip2;
        decltype (&archive_read_support_filter_xz) readSupportFilterXz;
        decltype (&archive_read_support_filter_lzma) readSupportFilterLzma;
        decltype (&archive_read_support_filter_lzip) readSupportFilterLzip;
        decltype (&archive_read_support_filter_zstd) readSupportFilterZstd;
        decltype (&archive_read_support_filter_lz4) readSupportFilterLz4;
        decltype (&archive_read_support_filter_compress) readSupportFilterCompress;
        decltype (&archive_read_set_seek_callback) readSetSeekCallback;
        decltype (&archive_read_open2) readOpen2;
        decltype (&archive_read_next_header) readNextHeader;
        decltype (&archive_read_data_block) readDataBlock;
        decltype (&archive_read_data_skip) readDataSkip;
        decltype (&archive_filter_count) filterCount;
        decltype (&archive_filter_bytes) filterBytes;
        decltype (&archive_write_disk_new) writeDiskNew;
        decltype (&archive_write_disk_set_options) writeDiskSetOptions;
        decltype (&archive_write_header) writeHeader;
        decltype (&archive_write_data_block) writeDataBlock;
        decltype (&archive_write_finish_entry) writeFinishEntry;
        decltype (&archive_write_close) writeClose;
        decltype (&archive_write_free) writeFree;
        decltype (&archive_entry_pathname) entryPathname;
        decltype (&archive_entry_pathname_utf8) entryPathnameUtf8;
        decltype (&archive_entry_hardlink) entryHardlink;
        decltype (&archive_entry_copy_hardlink) entryCopyHardlink;
        decltype (&archive_entry_filetype) entryFiletype;
        decltype (&archive_entry_symlink) entrySymlink;
        decltype (&archive_entry_perm) entryPerm;
        decltype (&archive_entry_set_perm) entrySetPerm;
        decltype (&archive_entry_copy_pathname) entryCopyPathname;
        decltype (&archive_entry_size) entrySize;
        decltype (&archive_entry_size_is_set) entrySizeIsSet;

        /** The entry's path as the archive holds it, else in its UTF-8 form; null when it has none. */
        const char* entryPath (archive_entry* entry) const
        {
            if (const auto* path = entryPathname (entry))
                return path;

            return entryPathnameUtf8 (entry);
        }
    };

    /** The library's functions, loading it on the first call (from any thread). Null when it
        cannot be loaded, with the reason in `error`; a later call tries again. */
    static const Functions* get (juce::String& error);

    /** Tests only: load the library by this name from now on, as long as none is loaded yet
        (an empty name brings the usual one back). */
    static void setLibraryNameForTesting (const juce::String& name);
};
