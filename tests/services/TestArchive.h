#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Builds small tar, compressed tar (gzip, xz, zstd), zip (deflated) or ISO 9660 archives with whatever entries a test
    needs, hostile ones included: paths are stored exactly as given (ISO 9660 with Rock Ridge
    keeps them too, but refuses some). */
class TestArchive final
{
public:
    enum class Format
    {
        tar,
        zip,
        tarGzip,
        iso9660,
        tarXz,
        tarZstd
    };

    TestArchive& file (const std::string& path, const std::string& content, int mode = 0644);
    TestArchive& folder (const std::string& path, int mode = 0755);
    TestArchive& symlink (const std::string& path, const std::string& target);
    TestArchive& hardlink (const std::string& path, const std::string& target);
    TestArchive& fifo (const std::string& path);

    /** Writes the archive; false when libarchive refuses. */
    bool writeTo (const juce::File& destination, Format format = Format::tar) const;

private:
    struct Entry
    {
        std::string path, content, target;
        unsigned int type;
        int mode;
        bool isHardlink;
    };

    std::vector<Entry> entries;
};
