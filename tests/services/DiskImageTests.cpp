#include "services/platform/DiskImage.h"

#include "services/LocalStoreFilePaths.h"
#include "services/platform/ArchiveExtraction.h"
#include "services/platform/ArchiveLibrary.h"
#include "services/platform/ArchiveReader.h"
#include "tests/services/TestArchive.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"
#include "tools/devbackend/ImageBomb.h"
#include "tools/devbackend/InstallerImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
int modeOf (const juce::File& file)
{
    struct stat info;
    return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

class DiskImageTest : public ::testing::Test
{
protected:
    juce::File downloads = LocalStoreFilePaths::tempDownloadsDirectoryPath;
    juce::File outside = downloads.getSiblingFile ("outside");
    juce::File volume = DiskImage::mountRoot().getChildFile ("Volume");

    void SetUp() override
    {
        TestSupport::wipeLocalStore();
        ASSERT_TRUE (downloads.createDirectory().wasOk());
        ASSERT_TRUE (outside.createDirectory().wasOk());
    }

    void TearDown() override
    {
        DiskImage::unmount ("Volume");
        TestSupport::wipeLocalStore();
    }

    juce::File write (const TestArchive& archive, const juce::String& name = "Product.dmg",
                      TestArchive::Format format = TestArchive::Format::tar)
    {
        const auto image = downloads.getChildFile (name);
        EXPECT_TRUE (archive.writeTo (image, format));
        return image;
    }

    /** What lies in the folder beside the user application folder that hostile entries aim at. */
    int filesOutside() const { return outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};
} // namespace

TEST_F (DiskImageTest, MountsIntoVolumesInsideTheTemporaryDownloadsFolder)
{
    EXPECT_EQ (DiskImage::mountRoot(), downloads.getChildFile ("Volumes"));
    EXPECT_EQ (DiskImage::volumeFolder ("Volume"), volume);
}

TEST_F (DiskImageTest, TheInstallerScriptLiesInTheBundleNamedAfterTheImage)
{
    const auto script = DiskImage::installerScript (downloads.getChildFile ("Product X v1.2.dmg"), "Product X");

    ASSERT_TRUE (script.has_value());
    EXPECT_EQ (*script,
               DiskImage::mountRoot().getChildFile ("Product X/Product X v1.2.app/Contents/MacOS/installbuilder.sh"));
}

// "~x" is a plain name: taken for a home folder, or for a path relative to the working
// folder, it would lead the installer to a script planted elsewhere.
TEST_F (DiskImageTest, NamesStartingWithATildeStayInsideTheVolume)
{
    const auto expected =
        DiskImage::mountRoot().getChildFile ("Volume").getFullPathName() + "/~x.app/Contents/MacOS/installbuilder.sh";

    const auto fromImage = DiskImage::installerScript (downloads.getChildFile ("~x.dmg"), "Volume");
    const auto fromBundle = DiskImage::installerScript ("Volume", "~x");
    const auto inTildeVolume = DiskImage::installerScript ("~Volume", "Product");

    ASSERT_TRUE (fromImage.has_value());
    ASSERT_TRUE (fromBundle.has_value());
    ASSERT_TRUE (inTildeVolume.has_value());
    EXPECT_EQ (fromImage->getFullPathName(), expected);
    EXPECT_EQ (fromBundle->getFullPathName(), expected);
    EXPECT_EQ (inTildeVolume->getFullPathName(),
               DiskImage::mountRoot().getFullPathName() + "/~Volume/Product.app/Contents/MacOS/installbuilder.sh");
}

TEST_F (DiskImageTest, AnImageMountsOnTheFolderOfTheNameItIsGiven)
{
    const auto image =
        write (TestArchive().file ("Bundle.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n", 0755), "Product.dmg");

    ASSERT_TRUE (DiskImage::attach (image, "101-Volume"));
    const auto script = DiskImage::installerScript ("101-Volume", "Bundle");
    ASSERT_TRUE (script.has_value());
    EXPECT_TRUE (script->existsAsFile());
    EXPECT_FALSE (volume.exists()) << "nothing on a folder of another name";

    EXPECT_TRUE (DiskImage::unmount ("101-Volume"));
    EXPECT_FALSE (DiskImage::mountRoot().getChildFile ("101-Volume").exists());
}

TEST_F (DiskImageTest, AttachExtractsFoldersFilesAndLinksWithTheirModes)
{
    const auto image = write (TestArchive()
                                  .folder ("Product.app/Contents/MacOS")
                                  .file ("Product.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n", 0755)
                                  .file ("Product.app/Contents/Info.plist", "<plist/>", 0644)
                                  .file ("./setuid", "x", 04755)
                                  .folder ("Frameworks/A")
                                  .file ("Frameworks/A/lib", "library")
                                  .symlink ("Frameworks/Current", "A")
                                  .symlink ("Product.app/Contents/lib", "../../Frameworks/Current/lib")
                                  .hardlink ("Frameworks/A/again", "Frameworks/A/lib"));

    ASSERT_TRUE (DiskImage::attach (image, "Volume"));

    const auto script = volume.getChildFile ("Product.app/Contents/MacOS/installbuilder.sh");
    EXPECT_EQ (TestSupport::readFile (script), "#!/bin/sh\n");
    EXPECT_EQ (modeOf (script), 0755);
    EXPECT_EQ (modeOf (volume.getChildFile ("Product.app/Contents/Info.plist")), 0644);
    EXPECT_EQ (modeOf (volume.getChildFile ("setuid")), 0755);
    EXPECT_EQ (TestSupport::readFile (volume.getChildFile ("Product.app/Contents/lib")), "library");
    EXPECT_EQ (TestSupport::readFile (volume.getChildFile ("Frameworks/A/again")), "library");
}

TEST_F (DiskImageTest, AttachReadsZipArchivesToo)
{
    const auto image = write (TestArchive().file ("Product.app/Contents/MacOS/installbuilder.sh", "zip", 0755),
                              "Product.zip", TestArchive::Format::zip);

    ASSERT_TRUE (DiskImage::attach (image, "Volume"));
    const auto script = volume.getChildFile ("Product.app/Contents/MacOS/installbuilder.sh");
    EXPECT_EQ (TestSupport::readFile (script), "zip");
    EXPECT_EQ (modeOf (script), 0755);
}

TEST_F (DiskImageTest, AttachReplacesWhatAnEarlierAttachLeft)
{
    ASSERT_TRUE (DiskImage::attach (write (TestArchive().file ("old.txt", "old")), "Volume"));
    ASSERT_TRUE (DiskImage::attach (write (TestArchive().file ("new.txt", "new")), "Volume"));

    EXPECT_FALSE (volume.getChildFile ("old.txt").exists());
    EXPECT_TRUE (volume.getChildFile ("new.txt").existsAsFile());
}

TEST_F (DiskImageTest, AnImageWithAnEntryLeavingTheVolumeIsRefusedAsAWhole)
{
    const auto outsideText = outside.getChildFile ("escape.txt").getFullPathName().toStdString();
    const auto outsideFolder = outside.getFullPathName().toStdString();

    struct Case
    {
        const char* what;
        TestArchive archive;
    };

    const std::vector<Case> cases {
        { "a climbing path", TestArchive().file ("ok.txt", "ok").file ("../../../outside/escape.txt", "x") },
        { "a climb inside a path", TestArchive().file ("a/../../../../outside/escape.txt", "x") },
        { "an absolute path", TestArchive().file (outsideText, "x") },
        { "a link to an absolute path", TestArchive().symlink ("link", outsideFolder) },
        { "a link climbing out", TestArchive().symlink ("link", "../../../outside") },
        { "a link climbing out from a folder", TestArchive().folder ("a").symlink ("a/link", "../../../../outside") },
        // Read as text this stays inside; followed through "self" it climbs from x to outside.
        { "a link climbing after descending",
          TestArchive().symlink ("self", ".").folder ("x").symlink ("link", "self/self/self/x/../../../../outside") },
        { "a write through a link", TestArchive().folder ("inside").symlink ("link", "inside").file ("link/x", "x") },
        { "a hard link climbing out", TestArchive().hardlink ("link", "../../../outside/escape.txt") },
        { "a hard link to an absolute path", TestArchive().hardlink ("link", outsideText) },
    };

    ASSERT_TRUE (outside.getChildFile ("escape.txt").replaceWithText ("mine"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = write (c.archive);

        EXPECT_FALSE (DiskImage::attach (image, "Volume"));
        EXPECT_FALSE (volume.exists());
        EXPECT_EQ (filesOutside(), 1);
        EXPECT_EQ (TestSupport::readFile (outside.getChildFile ("escape.txt")), "mine");
        EXPECT_FALSE (downloads.getChildFile ("escape.txt").exists());
    }
}

TEST_F (DiskImageTest, AttachOfAMissingOrUnreadableImageFailsCleanly)
{
    const auto text = downloads.getChildFile ("text.dmg");
    const auto empty = downloads.getChildFile ("empty.dmg");
    ASSERT_TRUE (text.replaceWithText ("This is not a disk image.\n"));
    ASSERT_TRUE (empty.create().wasOk());

    for (const auto& image : { downloads.getChildFile ("missing.dmg"), text, empty, downloads })
    {
        SCOPED_TRACE (image.getFileName());
        EXPECT_FALSE (DiskImage::attach (image, "Volume"));
        EXPECT_FALSE (volume.exists());
    }
}

// A body without an announced length that broke off arrives as a shorter file: only reading
// the image to its end tells it from a whole one.
TEST_F (DiskImageTest, AnImageIsWholeOnlyWhenItReadsToItsEnd)
{
    juce::Random random (7);
    std::string payload (256 * 1024, ' ');

    for (auto& c : payload)
        c = (char) random.nextInt (256);

    const auto archive = TestArchive()
                             .file ("P.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n", 0755)
                             .file ("P.app/Contents/MacOS/payload", payload);

    const auto* demo = DemoCatalogue::findProduct (101);
    ASSERT_NE (demo, nullptr);
    auto details = DemoDownloads::imageDetails (*demo);
    details.imageFileName = "Demo.dmg";
    ASSERT_TRUE (InstallerImage::make (details, downloads).wasOk());

    const auto halfOf = [this] (const juce::File& image, const juce::String& name)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (image.loadFileAsData (bytes));
        const auto half = downloads.getChildFile (name);
        EXPECT_TRUE (half.replaceWithData (bytes.getData(), bytes.getSize() / 2));
        return half;
    };

    const auto tar = write (archive, "Tar.dmg");
    const auto zip = write (archive, "Zip.dmg", TestArchive::Format::zip);
    const auto iso = downloads.getChildFile ("Demo.dmg");
    const auto text = downloads.getChildFile ("text.dmg");
    const auto empty = downloads.getChildFile ("empty.dmg");
    ASSERT_TRUE (text.replaceWithText ("<html><body>Sign in to the network</body></html>"));
    ASSERT_TRUE (empty.create().wasOk());

    const std::pair<juce::File, bool> cases[] {
        { tar, true },
        { zip, true },
        { iso, true },
        { halfOf (tar, "HalfTar.dmg"), false },
        { halfOf (zip, "HalfZip.dmg"), false },
        { halfOf (iso, "HalfDemo.dmg"), false },
        { text, false },
        { empty, false },
        { downloads.getChildFile ("missing.dmg"), false },
        { downloads, false },
    };

    for (const auto& [image, whole] : cases)
    {
        SCOPED_TRACE (image.getFileName());
        EXPECT_EQ (DiskImage::isWhole (image), whole);
    }

    EXPECT_FALSE (DiskImage::mountRoot().exists()) << "nothing is mounted";
}

// A large image takes a while to read: the check asks whether to stop as it goes, and reads
// nothing more once told to.
TEST_F (DiskImageTest, TheCheckOfAnImageStopsAsSoonAsItIsAskedTo)
{
    juce::Random random (11);
    std::string payload (1024 * 1024, ' ');

    for (auto& c : payload)
        c = (char) random.nextInt (256);

    const auto archive = TestArchive()
                             .file ("P.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n", 0755)
                             .file ("P.app/Contents/MacOS/payload", payload);

    struct Case
    {
        int stopAtAsk; // 0: never
        bool whole;
    };

    const Case cases[] { { 0, true }, { 1, false }, { 3, false } };

    for (const auto format : { TestArchive::Format::tar, TestArchive::Format::zip })
    {
        const auto image = write (archive, format == TestArchive::Format::tar ? "Tar.dmg" : "Zip.dmg", format);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (image.getFileName() + " stopped at ask " + juce::String (c.stopAtAsk));
            int asks = 0;
            const auto whole = DiskImage::isWhole (image, [&] { return ++asks == c.stopAtAsk; });

            EXPECT_EQ (whole, c.whole);

            if (c.stopAtAsk > 0)
                EXPECT_EQ (asks, c.stopAtAsk) << "nothing is read after the stop";
            else
                EXPECT_GT (asks, 4) << "asked while the payload is read, not only before";
        }
    }
}

namespace
{
/** The bytes of the file. */
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block));
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

std::string randomBytes (size_t size, int seed)
{
    juce::Random random (seed);
    std::string bytes (size, ' ');

    for (auto& c : bytes)
        c = (char) random.nextInt (256);

    return bytes;
}

/** The length an ISO 9660 image claims in its primary volume descriptor, in bytes. */
juce::int64 claimedLength (const std::string& image)
{
    const auto* descriptor = reinterpret_cast<const uint8_t*> (image.data()) + 16 * 2048;
    return (juce::int64) juce::ByteOrder::littleEndianInt (descriptor + 80) *
           juce::ByteOrder::littleEndianShort (descriptor + 128);
}

/** Makes the image claim this many bytes (a whole number of its blocks), in both byte orders. */
void claimLength (std::string& image, juce::int64 length)
{
    auto* descriptor = reinterpret_cast<uint8_t*> (image.data()) + 16 * 2048;
    const auto blocks = (uint32_t) (length / juce::ByteOrder::littleEndianShort (descriptor + 128));

    for (int i = 0; i < 4; ++i)
    {
        descriptor[80 + i] = (uint8_t) (blocks >> (8 * i));
        descriptor[87 - i] = (uint8_t) (blocks >> (8 * i));
    }
}
} // namespace

// What a cut changes is the end of the file: a cut inside an entry's data or in the padding
// after the entries is found without reading the data, also where the image's own claim of
// its length cannot tell it.
TEST_F (DiskImageTest, AnImageCutInsideAnEntrysDataOrItsPaddingIsNotWhole)
{
    const auto payload = randomBytes (600 * 1024, 3);
    const auto archive = TestArchive()
                             .file ("P.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n", 0755)
                             .file ("P.app/Contents/MacOS/payload", payload)
                             .file ("P.app/Contents/Info.plist", "<plist/>");

    const auto iso = bytesOf (write (archive, "Whole.iso", TestArchive::Format::iso9660));
    const auto tar = bytesOf (write (archive, "Whole.tar", TestArchive::Format::tar));
    const auto payloadInIso = iso.find (payload.substr (0, 64));
    const auto payloadInTar = tar.find (payload.substr (0, 64));
    ASSERT_NE (payloadInIso, std::string::npos);
    ASSERT_NE (payloadInTar, std::string::npos);
    ASSERT_EQ (claimedLength (iso), (juce::int64) iso.size());

    // Inside the payload, on a block of the image, so that the claim can be made to fit the cut.
    const auto isoCut = (payloadInIso + payload.size() / 2) / 2048 * 2048;
    auto isoCutClaimingItsLength = iso.substr (0, isoCut);
    claimLength (isoCutClaimingItsLength, (juce::int64) isoCut);

    // libarchive pads an image with zeros after its entries, within the length it claims.
    const auto padding = iso.find_last_not_of ('\0') + 1;
    ASSERT_LT (padding + 4096, iso.size());

    const std::pair<const char*, std::string> cases[] {
        { "an ISO 9660 image cut inside an entry's data, its claimed length intact", iso.substr (0, isoCut) },
        { "the same, claiming the length it was cut to", isoCutClaimingItsLength },
        { "an ISO 9660 image cut inside an entry's data, off its blocks", iso.substr (0, isoCut + 1000) },
        { "an ISO 9660 image cut inside its padding", iso.substr (0, padding + 2048) },
        { "an ISO 9660 image one byte short", iso.substr (0, iso.size() - 1) },
        { "a tar cut inside an entry's data, on its blocks", tar.substr (0, payloadInTar + 512 * 300) },
        { "a tar cut inside an entry's data, off its blocks", tar.substr (0, payloadInTar + 512 * 300 + 7) },
    };

    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        const auto image = downloads.getChildFile ("Cut.dmg");
        ASSERT_TRUE (image.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_FALSE (DiskImage::isWhole (image));
    }

    for (const auto* name : { "Whole.iso", "Whole.tar" })
        EXPECT_TRUE (DiskImage::isWhole (downloads.getChildFile (name))) << name;
}

// Wherever a body breaks off before the last entry's data is whole, the image is not whole.
// (After it, a tar or zip cut in its closing blocks or directory still holds every entry whole,
// and libarchive reads it as a tar without its end blocks, or a zip read from its entries.)
TEST_F (DiskImageTest, AnImageCutAnywhereBeforeItsLastDataIsNotWhole)
{
    const auto archive = TestArchive()
                             .folder ("P.app")
                             .file ("P.app/first", randomBytes (300 * 1024, 5))
                             .file ("P.app/second", randomBytes (200 * 1024, 6))
                             .symlink ("P.app/link", "first")
                             .file ("P.app/third", "the last entry's data");

    for (const auto format : { TestArchive::Format::tar, TestArchive::Format::zip, TestArchive::Format::iso9660 })
    {
        const auto whole = bytesOf (write (archive, "Whole.dmg", format));
        SCOPED_TRACE ("format " + std::to_string ((int) format) + ", " + std::to_string (whole.size()) + " bytes");
        ASSERT_TRUE (DiskImage::isWhole (downloads.getChildFile ("Whole.dmg")));

        // A zip's entries end where its central directory starts, as its last record says; an
        // ISO 9660 image claims its length, padding included.
        auto end = whole.size();

        if (format == TestArchive::Format::tar)
            end = whole.rfind ("the last entry's data") + std::strlen ("the last entry's data");
        else if (format == TestArchive::Format::zip)
            end = juce::ByteOrder::littleEndianInt (whole.data() + whole.size() - 22 + 16);

        ASSERT_LE (end, whole.size());

        const auto image = downloads.getChildFile ("Cut.dmg");
        std::vector<size_t> wronglyWhole;

        // A prime step never lands on a tar's blocks within these sizes.
        for (size_t cut = 1; cut < end; cut += 4099)
        {
            ASSERT_TRUE (image.replaceWithData (whole.data(), cut));

            if (DiskImage::isWhole (image))
                wronglyWhole.push_back (cut);
        }

        ASSERT_TRUE (image.replaceWithData (whole.data(), end - 1));
        EXPECT_FALSE (DiskImage::isWhole (image)) << "cut in the last byte of its data";
        EXPECT_EQ (wronglyWhole, std::vector<size_t>());
    }
}

namespace
{
/** A file of that many zero bytes: what compresses best. */
std::string zeros (size_t size)
{
    return std::string (size, '\0');
}

constexpr size_t mebibyte = 1024 * 1024;
} // namespace

// An archive may unpack to far more than its size: what it writes is bounded, in bytes relative
// to its size and in entries, and one past the bounds leaves nothing behind.
TEST_F (DiskImageTest, AnImageThatUnpacksPastItsBoundsIsDamagedAndLeavesNothing)
{
    using ArchiveExtraction::maxEntries;

    // Entries that are skipped count too: each costs its reading. The file before them is written.
    auto manyEntries = TestArchive().file ("P.app/written", "x");

    for (int i = 0; i < maxEntries; ++i)
        manyEntries.fifo ("P.app/" + std::to_string (i));

    struct Case
    {
        const char* what;
        TestArchive archive;
        TestArchive::Format format;
    };

    const Case cases[] {
        { "one entry past the bound", TestArchive().file ("P.app/bomb", zeros (32 * mebibyte)),
          TestArchive::Format::tarGzip },
        { "entries within the bound that together pass it",
          TestArchive()
              .file ("P.app/a", zeros (7 * mebibyte))
              .file ("P.app/b", zeros (7 * mebibyte))
              .file ("P.app/c", zeros (7 * mebibyte)),
          TestArchive::Format::tarGzip },
        { "the same in a zip",
          TestArchive().file ("P.app/a", zeros (12 * mebibyte)).file ("P.app/b", zeros (12 * mebibyte)),
          TestArchive::Format::zip },
        { "more entries than the bound", manyEntries, TestArchive::Format::tarGzip },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = write (c.archive, "Bomb.dmg", c.format);
        ASSERT_LT (image.getSize(), (juce::int64) mebibyte);

        // The check holds to the same bounds, and reads no more than they allow: the entries' data,
        // and their headers in the inflated stream.
        const auto bound = ArchiveReader::streamBytesAllowedFor (image.getSize()) + (juce::int64) mebibyte;
        auto work = ArchiveReader::bytesOfWorkSoFar();
        EXPECT_FALSE (DiskImage::isWhole (image));
        EXPECT_LE (ArchiveReader::bytesOfWorkSoFar() - work, bound);

        work = ArchiveReader::bytesOfWorkSoFar();
        const auto attachment = DiskImage::attach (image, "Volume");

        EXPECT_FALSE (attachment);
        EXPECT_TRUE (attachment.imageDamaged);
        EXPECT_LE (ArchiveReader::bytesOfWorkSoFar() - work, bound);
        EXPECT_FALSE (volume.exists());
        EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    // Within the bounds a compressed image unpacks to many times its size.
    const auto image =
        write (TestArchive().file ("P.app/a", zeros (8 * mebibyte)).file ("P.app/b", zeros (7 * mebibyte)), "Dense.dmg",
               TestArchive::Format::tarGzip);
    EXPECT_TRUE (DiskImage::isWhole (image));
    const auto attachment = DiskImage::attach (image, "Volume");
    EXPECT_TRUE (attachment);
    EXPECT_FALSE (attachment.imageDamaged);
    EXPECT_EQ (volume.getChildFile ("P.app/b").getSize(), (juce::int64) (7 * mebibyte));
}

namespace
{
/** A stop that says stop at its n-th ask (never when 0), and keeps the work of every archive
    reading so far at each ask. */
class CountingStop final
{
public:
    explicit CountingStop (int askToStopAt = 0)
        : stopAt (askToStopAt)
    {
    }

    std::function<bool()> function()
    {
        return [this]
        {
            workAtAsks.push_back (ArchiveReader::bytesOfWorkSoFar());
            return (int) workAtAsks.size() == stopAt;
        };
    }

    int asks() const { return (int) workAtAsks.size(); }

    /** The most work done between two asks, from the given work on. */
    juce::int64 largestStep (juce::int64 from) const
    {
        juce::int64 largest = 0;

        for (const auto work : workAtAsks)
        {
            largest = std::max (largest, work - from);
            from = work;
        }

        return largest;
    }

    /** The work done since the stop was said. */
    juce::int64 workAfterStop() const
    {
        return stopAt > 0 && asks() >= stopAt ? ArchiveReader::bytesOfWorkSoFar() - workAtAsks[(size_t) stopAt - 1]
                                              : -1;
    }

private:
    const int stopAt;
    std::vector<juce::int64> workAtAsks;
};

/** Whatever libarchive hands out in one block, or inflates from one piece of a compressed file,
    stays well within this. */
constexpr juce::int64 workBetweenAsks = 1024 * 1024;
} // namespace

// An entry of a compressed image may claim gigabytes that inflate from a few hundred KB: the check
// and the unpacking each find it past the bound from its claim, without inflating it, and the
// unpacking leaves nothing.
TEST_F (DiskImageTest, ACompressedImageWhoseEntryClaimsGigabytesIsDamagedWithoutInflatingIt)
{
    constexpr juce::int64 gibibyte = 1024 * (juce::int64) mebibyte;

    for (const auto kind :
         { ImageBomb::Kind::tarGzip, ImageBomb::Kind::tarXz, ImageBomb::Kind::tarZstd, ImageBomb::Kind::zipDeflate })
    {
        SCOPED_TRACE (ImageBomb::nameOf (kind));
        const auto bytes = ImageBomb::make (kind, 4 * gibibyte, "P");
        const auto image = downloads.getChildFile ("Bomb.dmg");
        ASSERT_FALSE (bytes.empty());
        ASSERT_LT (bytes.size(), 5 * mebibyte);
        ASSERT_TRUE (image.replaceWithData (bytes.data(), bytes.size()));

        CountingStop check, unpacking;
        auto work = ArchiveReader::bytesOfWorkSoFar();
        EXPECT_FALSE (DiskImage::isWhole (image, check.function()));
        EXPECT_LE (ArchiveReader::bytesOfWorkSoFar() - work, workBetweenAsks);

        work = ArchiveReader::bytesOfWorkSoFar();
        const auto attachment = DiskImage::attach (image, "Volume", unpacking.function());
        EXPECT_FALSE (attachment);
        EXPECT_TRUE (attachment.imageDamaged);
        EXPECT_LE (ArchiveReader::bytesOfWorkSoFar() - work, workBetweenAsks);
        EXPECT_FALSE (volume.exists());
    }
}

// A compressed image inflates to many times its size: the check and the unpacking each ask
// their stop at every block of inflated data, and end at the first ask that says stop, with
// nothing more read and, for the unpacking, nothing left.
TEST_F (DiskImageTest, TheCheckAndTheUnpackingOfACompressedImageStopWhenAskedWithinABlock)
{
    const auto archive = TestArchive()
                             .file ("P.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n", 0755)
                             .file ("P.app/payload", zeros (12 * mebibyte));

    struct Operation
    {
        const char* what;
        bool skipsZipData; // a zip's directory tells where each entry ends
        std::function<bool (const juce::File&, const std::function<bool()>&)> run;
    };

    const Operation operations[] {
        { "the check", true,
          [] (const juce::File& image, const std::function<bool()>& stop)
          { return DiskImage::isWhole (image, stop); } },
        { "the unpacking", false,
          [this] (const juce::File& image, const std::function<bool()>& stop)
          {
              const auto attachment = DiskImage::attach (image, "Volume", stop);
              EXPECT_FALSE (attachment.imageDamaged);
              EXPECT_EQ (volume.exists(), attachment.attached) << "nothing is left of a stopped unpacking";
              DiskImage::unmount ("Volume");
              return attachment.attached;
          } },
    };

    for (const auto format : { TestArchive::Format::tarGzip, TestArchive::Format::tarXz, TestArchive::Format::tarZstd,
                               TestArchive::Format::zip })
    {
        const auto image = write (archive, "Image.dmg", format);
        ASSERT_LT (image.getSize(), (juce::int64) mebibyte);

        for (const auto& operation : operations)
        {
            SCOPED_TRACE (std::string (operation.what) + ", format " + std::to_string ((int) format));

            CountingStop unstopped;
            const auto start = ArchiveReader::bytesOfWorkSoFar();
            ASSERT_TRUE (operation.run (image, unstopped.function()));

            if (! (operation.skipsZipData && format == TestArchive::Format::zip))
            {
                EXPECT_GE (ArchiveReader::bytesOfWorkSoFar() - start, (juce::int64) (12 * mebibyte)) << "inflated";
                EXPECT_GT (unstopped.asks(), 40) << "asked at every block";
            }

            EXPECT_LE (unstopped.largestStep (start), workBetweenAsks);

            for (const auto stopAt : { 1, 2, std::max (3, unstopped.asks() / 2) })
            {
                SCOPED_TRACE ("stopped at ask " + std::to_string (stopAt));
                CountingStop stop (stopAt);
                EXPECT_FALSE (operation.run (image, stop.function()));
                EXPECT_EQ (stop.asks(), stopAt) << "nothing is asked after the stop";
                EXPECT_LE (stop.workAfterStop(), workBetweenAsks);
            }
        }
    }
}

// What cannot be read to its end is the image's fault; what cannot be written, or an entry
// that would leave the volume, is not told as a damaged image.
TEST_F (DiskImageTest, AFailedAttachTellsWhetherTheImageIsAtFault)
{
    const auto whole = bytesOf (write (TestArchive().file ("P.app/payload", randomBytes (256 * 1024, 9)), "Whole.dmg"));
    const auto cut = downloads.getChildFile ("Cut.dmg");
    const auto text = downloads.getChildFile ("Text.dmg");
    ASSERT_TRUE (cut.replaceWithData (whole.data(), whole.size() / 2));
    ASSERT_TRUE (text.replaceWithText ("<html><body>Sign in to the network</body></html>"));

    const std::tuple<const char*, juce::File, bool> cases[] {
        { "cut short", cut, true },
        { "no image", text, true },
        { "an entry leaving the volume", write (TestArchive().file ("../../outside/x", "x"), "Hostile.dmg"), false },
        { "a missing image", downloads.getChildFile ("Missing.dmg"), false },
    };

    for (const auto& [what, image, damaged] : cases)
    {
        SCOPED_TRACE (what);
        const auto attachment = DiskImage::attach (image, "Volume");
        EXPECT_FALSE (attachment);
        EXPECT_EQ (attachment.imageDamaged, damaged);
        EXPECT_FALSE (volume.exists());
    }
}

namespace
{
class RecordingLogger final : public juce::Logger
{
public:
    juce::StringArray messages;

private:
    void logMessage (const juce::String& message) override { messages.add (message); }
};
} // namespace

// libarchive is loaded at the first extraction; each test runs in a process of its own, so
// it is not loaded yet here.
TEST_F (DiskImageTest, WithoutLibarchiveAttachFailsAndSaysWhichLibraryIsMissing)
{
    const auto image = write (TestArchive().file ("Product.app/Contents/MacOS/installbuilder.sh", "#!/bin/sh\n", 0755));
    const juce::String missingName ("libvexo-missing-archive.so.13");
    RecordingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    ArchiveLibrary::setLibraryNameForTesting (missingName);

    const auto attached = DiskImage::attach (image, "Volume");
    juce::String failure;
    const auto* functions = ArchiveLibrary::get (failure);

    ArchiveLibrary::setLibraryNameForTesting ({});
    juce::Logger::setCurrentLogger (nullptr);

    EXPECT_FALSE (attached);
    EXPECT_FALSE (volume.exists());
    EXPECT_EQ (functions, nullptr);
    EXPECT_TRUE (failure.contains (missingName)) << failure;
    ASSERT_EQ (logger.messages.size(), 1);
    EXPECT_TRUE (logger.messages[0].startsWith ("Disk images cannot be read: " + missingName)) << logger.messages[0];

    // A failed load is not remembered: with the library there, the same image attaches.
    ASSERT_TRUE (DiskImage::attach (image, "Volume"));
    EXPECT_EQ (TestSupport::readFile (volume.getChildFile ("Product.app/Contents/MacOS/installbuilder.sh")),
               "#!/bin/sh\n");
}

TEST_F (DiskImageTest, HostileVolumeAndImageNamesAreRefused)
{
    const auto image = write (TestArchive().file ("x.txt", "x"));
    const juce::StringArray hostile { "",     ".",           "..",
                                      "/",    "a/b",         "../outside",
                                      "a\\b", "line\nbreak", outside.getFullPathName() };

    for (const auto& name : hostile)
    {
        SCOPED_TRACE (name.quoted());
        EXPECT_FALSE (DiskImage::volumeFolder (name).has_value());
        EXPECT_FALSE (DiskImage::installerScript (image, name).has_value());
        EXPECT_FALSE (DiskImage::attach (image, name));
        EXPECT_FALSE (DiskImage::unmount (name));
    }

    EXPECT_EQ (filesOutside(), 0);
    EXPECT_TRUE (downloads.getChildFile ("Product.dmg").existsAsFile());

    for (const auto& imageName : { "..", "." })
    {
        const auto badImage = juce::File (downloads.getFullPathName() + "/" + imageName);
        EXPECT_FALSE (DiskImage::attach (badImage, "Volume"));
        EXPECT_FALSE (DiskImage::installerScript (badImage, "Volume").has_value());
    }
}

TEST_F (DiskImageTest, UnmountRemovesTheVolumeWithItsReadOnlyFolders)
{
    const auto image = write (TestArchive()
                                  .folder ("readonly", 0555)
                                  .file ("readonly/file", "x", 0444)
                                  .folder ("readonly/locked", 0000)
                                  .file ("readonly/locked/deep", "x", 0400)
                                  .folder ("readonly/noexec", 0444));

    ASSERT_TRUE (DiskImage::attach (image, "Volume"));
    ASSERT_EQ (modeOf (volume.getChildFile ("readonly")), 0555);

    EXPECT_TRUE (DiskImage::unmount ("Volume"));
    EXPECT_FALSE (volume.exists());
    EXPECT_FALSE (DiskImage::unmount ("Volume"));
}

TEST_F (DiskImageTest, UnmountDoesNotFollowLinksOutOfTheVolume)
{
    ASSERT_TRUE (DiskImage::attach (write (TestArchive().file ("x.txt", "x")), "Volume"));
    ASSERT_TRUE (outside.getChildFile ("keep.txt").replaceWithText ("keep"));
    ASSERT_TRUE (outside.createSymbolicLink (volume.getChildFile ("outside"), false));

    EXPECT_TRUE (DiskImage::unmount ("Volume"));
    EXPECT_FALSE (volume.exists());
    EXPECT_EQ (TestSupport::readFile (outside.getChildFile ("keep.txt")), "keep");
}

// Two jobs may attach their images at the same moment into a mount root that does not exist
// yet; each makes the folders it needs, and the one that finds a folder just made by the
// other takes it as made rather than failing.
TEST_F (DiskImageTest, TwoAttachesAtOnceIntoAMissingMountRootBothSucceed)
{
    const auto first = write (TestArchive().file ("First.app/payload", "1"), "First.dmg");
    const auto second = write (TestArchive().file ("Second.app/payload", "2"), "Second.dmg");
    auto failures = 0;

    for (int round = 0; round < 200 && failures == 0; ++round)
    {
        ASSERT_TRUE (DiskImage::mountRoot().deleteRecursively());
        std::atomic<int> ready { 0 };
        std::atomic<bool> firstAttached { false }, secondAttached { false };

        const auto attachWhenBothAreReady = [&ready] (const juce::File& image, const char* volumeName)
        {
            ++ready;

            while (ready.load() < 2)
                std::this_thread::yield();

            return DiskImage::attach (image, volumeName).attached;
        };

        std::thread other ([&] { secondAttached = attachWhenBothAreReady (second, "Second"); });
        firstAttached = attachWhenBothAreReady (first, "First");
        other.join();

        if (! firstAttached || ! secondAttached)
            ++failures;

        DiskImage::unmount ("First");
        DiskImage::unmount ("Second");
    }

    EXPECT_EQ (failures, 0);
}

namespace
{
/** The four bytes of the number, least significant first, then the four again most significant
    first: how an ISO 9660 directory record stores a file's place and size. */
std::string bothByteOrders (uint32_t value)
{
    std::string bytes (8, '\0');

    for (int i = 0; i < 4; ++i)
    {
        bytes[(size_t) i] = (char) (value >> (8 * i));
        bytes[(size_t) (7 - i)] = (char) (value >> (8 * i));
    }

    return bytes;
}
} // namespace

// The reader of a compressed image takes bytes of the inflated stream besides the entries' data
// (headers, and gaps it passes in one call): an ISO 9660 image whose only file lies hundreds of
// MiB of zeros on, compressed into a few KB, is damaged once the stream passes its bound, with no
// more work than that bound and one compressed piece.
TEST_F (DiskImageTest, ACompressedImageWhoseFormatPassesGapsPastItsBoundIsDamagedWithinIt)
{
    constexpr uint32_t blockSize = 2048;
    constexpr auto chunks = 32; // 512 MiB of zeros
    constexpr auto gapBlocks = (uint32_t) (chunks * ImageBomb::chunkBytes / blockSize);
    const std::string content = "the only file's content, found by its bytes";

    const auto iso = bytesOf (
        write (TestArchive().folder ("P.app").file ("P.app/file", content), "Plain.iso", TestArchive::Format::iso9660));
    const auto dataAt = iso.find (content);
    ASSERT_NE (dataAt, std::string::npos);
    ASSERT_EQ (dataAt % blockSize, 0u);

    // The file's records (of each of the image's directory trees) and the volume's length name a
    // place past the gap.
    auto moved = iso;
    const auto place = bothByteOrders ((uint32_t) (dataAt / blockSize));
    int records = 0;

    for (auto at = moved.find (place); at < dataAt; at = moved.find (place, at + 8), ++records)
        moved.replace (at, 8, bothByteOrders ((uint32_t) (dataAt / blockSize) + gapBlocks));

    ASSERT_GT (records, 0);
    const auto volumeBlocks = (uint32_t) (claimedLength (iso) / blockSize);

    // Every volume descriptor, the primary and the supplementary ones, up to their terminator.
    for (auto at = 16 * (size_t) blockSize; at + blockSize <= dataAt && (uint8_t) moved[at] != 255; at += blockSize)
        moved.replace (at + 80, 8, bothByteOrders (volumeBlocks + gapBlocks));

    for (const auto kind : { ImageBomb::Kind::tarGzip, ImageBomb::Kind::tarXz, ImageBomb::Kind::tarZstd })
    {
        SCOPED_TRACE (ImageBomb::nameOf (kind));
        const auto zeros = ImageBomb::compressed (kind, std::string ((size_t) ImageBomb::chunkBytes, '\0'));
        auto bytes = ImageBomb::compressed (kind, moved.substr (0, dataAt));

        for (int i = 0; i < chunks; ++i)
            bytes += zeros;

        bytes += ImageBomb::compressed (kind, moved.substr (dataAt));
        ASSERT_LT (bytes.size(), mebibyte);

        const auto image = downloads.getChildFile ("Gap.dmg");
        ASSERT_TRUE (image.replaceWithData (bytes.data(), bytes.size()));
        const auto bound = ArchiveReader::streamBytesAllowedFor ((juce::int64) bytes.size());
        ASSERT_GT ((juce::int64) chunks * ImageBomb::chunkBytes, bound);

        CountingStop check, unpacking;
        auto work = ArchiveReader::bytesOfWorkSoFar();
        EXPECT_FALSE (DiskImage::isWhole (image, check.function()));
        EXPECT_LE (ArchiveReader::bytesOfWorkSoFar() - work, bound + 64 * (juce::int64) mebibyte);

        work = ArchiveReader::bytesOfWorkSoFar();
        const auto attachment = DiskImage::attach (image, "Volume", unpacking.function());
        EXPECT_FALSE (attachment);
        EXPECT_TRUE (attachment.imageDamaged);
        EXPECT_LE (ArchiveReader::bytesOfWorkSoFar() - work, bound + 64 * (juce::int64) mebibyte);
        EXPECT_FALSE (volume.exists());
    }
}

namespace
{
/** A path of that many names (of a few letters each, the first ones a letter longer), holding
    that many bytes in all. */
std::string pathOf (int names, size_t bytes)
{
    const auto letters = bytes - (size_t) (names - 1);
    std::string path;

    for (int i = 0; i < names; ++i)
    {
        const auto length = letters / (size_t) names + ((size_t) i < letters % (size_t) names ? 1 : 0);
        path += (i > 0 ? "/" : "") + std::string (length, (char) ('a' + i % 26));
    }

    return path;
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;

    for (int i = 0; i < times; ++i)
        text += piece;

    return text;
}
} // namespace

// Paths nested deeper, or longer, than any installer's are past the unpacking's bounds: the check
// says so, the attach refuses the image as such, and nothing of the volume is left, however deep
// the image nests. Up to the bounds an image unpacks.
TEST_F (DiskImageTest, AnImageWhosePathsNestTooDeepOrRunTooLongIsRefusedAtTheBoundAndLeavesNothing)
{
    using ArchiveExtraction::maxPathBytes;
    using ArchiveExtraction::maxPathDepth;
    ASSERT_EQ (pathOf (maxPathDepth, 300).size(), 300u);
    ASSERT_EQ (pathOf (8, (size_t) maxPathBytes).size(), (size_t) maxPathBytes);

    struct Case
    {
        const char* what;
        TestArchive archive;
        bool withinBounds;
    };

    const Case cases[] {
        { "as many names as the bound", TestArchive().file (pathOf (maxPathDepth, 300), "x"), true },
        { "as many bytes as the bound", TestArchive().file (pathOf (8, (size_t) maxPathBytes), "x"), true },
        { "\".\" and empty names do not count",
          TestArchive().file (repeated ("./", 200) + repeated ("d//", maxPathDepth - 1) + "f", "x"), true },
        { "one name more than the bound", TestArchive().file (pathOf (maxPathDepth + 1, 300), "x"), false },
        { "one byte more than the bound", TestArchive().file (pathOf (8, (size_t) maxPathBytes + 1), "x"), false },
        { "a folder past the bound, without a file",
          TestArchive().folder (pathOf (maxPathDepth + 1, 300)), false },
        { "a hard link to a path past the bound",
          TestArchive().file ("P.app/a", "x").hardlink ("P.app/b", pathOf (8, (size_t) maxPathBytes + 1)), false },
        { "a file 3,000 folders deep", TestArchive().file (repeated ("d/", 3000) + "file", "x"), false },
        { "a file 20,000 folders deep", TestArchive().file (repeated ("d/", 20000) + "file", "x"), false },
        { "entries within the bound before one past it",
          TestArchive().file ("P.app/written", "x").file (repeated ("d/", 20000) + "file", "x"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto format : { TestArchive::Format::tar, TestArchive::Format::tarGzip })
        {
            const auto image = write (c.archive, "Deep.dmg", format);
            const auto attachment = DiskImage::attach (image, "Volume");

            const auto expected = c.withinBounds ? DiskImage::Check::whole : DiskImage::Check::pastBounds;
            EXPECT_EQ (DiskImage::check (image), expected);
            EXPECT_EQ (attachment.attached, c.withinBounds);
            EXPECT_EQ (attachment.pastBounds, ! c.withinBounds);
            EXPECT_EQ (attachment.imageDamaged, ! c.withinBounds);
            EXPECT_EQ (volume.exists(), c.withinBounds);
            EXPECT_EQ (DiskImage::unmount ("Volume"), c.withinBounds);
            EXPECT_EQ (DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }
    }
}

namespace
{
/** Makes a chain of folders that many levels deep below the folder, one file in each, through
    folder descriptors (the whole path is far longer than any call takes), and gives every
    level the mode of its turn: the deepest ones cannot be read, written or entered. */
void makeDeepTree (const juce::File& top, int depth, const std::vector<mode_t>& modes)
{
    ASSERT_TRUE (top.createDirectory().wasOk());
    auto folder = ::open (top.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE (folder, 0);

    for (int level = 0; level < depth; ++level)
    {
        const auto file = ::openat (folder, "file", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE (file, 0);
        ::close (file);
        ASSERT_EQ (::mkdirat (folder, "d", 0755), 0) << level;
        const auto next = ::openat (folder, "d", O_RDONLY | O_DIRECTORY);
        ASSERT_GE (next, 0) << level;
        ::fchmod (folder, modes[(size_t) level % modes.size()]);
        ::close (folder);
        folder = next;
    }

    ::fchmod (folder, 0);
    ::close (folder);
}

int openFiles()
{
    return (int) juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

/** Lowers the process's limit of open files to a few more than are open now, for its life. */
class FewOpenFiles final
{
public:
    explicit FewOpenFiles (int more)
    {
        ::getrlimit (RLIMIT_NOFILE, &before);
        auto lowered = before;
        lowered.rlim_cur = (rlim_t) (openFiles() + more);
        wasLowered = ::setrlimit (RLIMIT_NOFILE, &lowered) == 0;
    }

    ~FewOpenFiles() { ::setrlimit (RLIMIT_NOFILE, &before); }

    bool lowered() const noexcept { return wasLowered; }

private:
    struct rlimit before {};
    bool wasLowered = false;
};
} // namespace

// A volume left by an earlier run, or made by anything else, may nest far deeper than the
// unpacking allows, with folders that cannot be read, written or entered: it is removed all the
// same, with a few open files whatever its depth, and without following a link out of it.
TEST_F (DiskImageTest, AVolumeNestedThousandsOfFoldersDeepIsRemovedWithFewOpenFiles)
{
    ASSERT_TRUE (outside.getChildFile ("keep.txt").replaceWithText ("keep"));

    // 3,000 levels of "d": a path longer than any call takes, and more folders than the open
    // files allowed here.
    makeDeepTree (volume, 3000, { 0755, 0555, 0700, 0500, 0 });
    ASSERT_TRUE (outside.createSymbolicLink (volume.getChildFile ("outside"), false));

    {
        const FewOpenFiles fewOpenFiles (8);
        ASSERT_TRUE (fewOpenFiles.lowered());
        EXPECT_TRUE (DiskImage::unmount ("Volume"));
    }

    EXPECT_FALSE (volume.exists());
    EXPECT_EQ (TestSupport::readFile (outside.getChildFile ("keep.txt")), "keep");
}
