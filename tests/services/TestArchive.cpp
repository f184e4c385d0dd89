/*
 * Each builder call appends one Entry to the list and returns the archive, so calls chain. writeTo
 * then opens a libarchive writer with the chosen format and filter and writes one header, plus
 * data for entries with content, in the order the entries were added. Paths and link targets pass
 * through unchanged.
 */
#include "TestArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

// Only regular files carry content, and writeTo takes each entry's size from its content length.
TestArchive& TestArchive::file (const std::string& path, const std::string& content, int mode)
{
    entries.push_back ({ path, content, {}, AE_IFREG, mode, false });
    return *this;
}

TestArchive& TestArchive::folder (const std::string& path, int mode)
{
    entries.push_back ({ path, {}, {}, AE_IFDIR, mode, false });
    return *this;
}

TestArchive& TestArchive::symlink (const std::string& path, const std::string& target)
{
    entries.push_back ({ path, {}, target, AE_IFLNK, 0777, false });
    return *this;
}

// A hard link is stored with the regular-file type and the isHardlink flag. Its content is empty,
// so its header has size 0 and only names the target.
TestArchive& TestArchive::hardlink (const std::string& path, const std::string& target)
{
    entries.push_back ({ path, {}, target, AE_IFREG, 0644, true });
    return *this;
}

TestArchive& TestArchive::fifo (const std::string& path)
{
    entries.push_back ({ path, {}, {}, AE_IFIFO, 0644, false });
    return *this;
}

bool TestArchive::writeTo (const juce::File& destination, Format format) const
{
    std::unique_ptr<archive, decltype (&archive_write_free)> writer (archive_write_new(), &archive_write_free);

    switch (format)
    {
        case Format::zip:
            archive_write_set_format_zip (writer.get());
            break;
        case Format::tar:
            // Every tar format, compressed or not, uses pax_restricted. Gzip, xz and zstd only add
            // an output filter on top of the same entries.
            archive_write_set_format_pax_restricted (writer.get());
            break;
        case Format::tarGzip:
            archive_write_set_format_pax_restricted (writer.get());
            archive_write_add_filter_gzip (writer.get());
            break;
        case Format::tarXz:
            archive_write_set_format_pax_restricted (writer.get());
            archive_write_add_filter_xz (writer.get());
            break;
        case Format::tarZstd:
            archive_write_set_format_pax_restricted (writer.get());
            archive_write_add_filter_zstd (writer.get());
            break;
        case Format::iso9660:
            archive_write_set_format_iso9660 (writer.get());
            // Strict Rock Ridge keeps the given names and modes in the ISO image, but can refuse
            // some paths at header time.
            archive_write_set_format_option (writer.get(), "iso9660", "rockridge", "strict");
            break;
    }

    // The unique_ptr frees the writer on every return, including this early one.
    if (archive_write_open_filename (writer.get(), destination.getFullPathName().toRawUTF8()) != ARCHIVE_OK)
        return false;

    for (const auto& e : entries)
    {
        std::unique_ptr<archive_entry, decltype (&archive_entry_free)> entry (archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname (entry.get(), e.path.c_str());
        archive_entry_set_filetype (entry.get(), e.type);
        archive_entry_set_perm (entry.get(), (mode_t) e.mode);
        archive_entry_set_size (entry.get(), (la_int64_t) e.content.size());

        if (e.isHardlink)
            archive_entry_set_hardlink (entry.get(), e.target.c_str());
        else if (e.type == AE_IFLNK)
            archive_entry_set_symlink (entry.get(), e.target.c_str());

        // ARCHIVE_WARN and ARCHIVE_OK both go on; only worse results stop the write and make
        // writeTo return false.
        if (archive_write_header (writer.get(), entry.get()) < ARCHIVE_WARN)
            return false;

        if (! e.content.empty())
            archive_write_data (writer.get(), e.content.data(), e.content.size());
    }

    // Closing flushes the compression filter, so a failure there also means false.
    return archive_write_close (writer.get()) == ARCHIVE_OK;
}
