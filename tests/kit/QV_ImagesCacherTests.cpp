/*
 * Tests the images cache against a development backend that serves demo pictures. The areas
 * covered are the validity stamp that decides whether the cache folder is wiped, how names become
 * file names and are looked up regardless of case and extension, downloads with their failures and
 * retries, how often the folder is listed, and decoding for views with sharing, sweeping and
 * cancellation. Each test starts from an empty store given by the fixture and points a
 * QV_ImagesCacher at the images cache path with setCacheDirectory. It then writes files behind the
 * cache's back or asks it to download, and pumps the message loop until the asynchronous result
 * shows up.
 */
#include "kit/images/QV_ImagesCacher.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/support/CleanStoreBackendFixture.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoImages.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>

namespace
{
// Fills a picture of the given size with one colour and writes it in the given format. Parent
// folders are created first so nested paths such as products/ work. Any old file is deleted first
// because a JUCE FileOutputStream appends to an existing file, which would leave the old bytes
// ahead of the new picture.
void writeImage (const juce::File& file, juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics (image).fillAll (juce::Colours::orange);

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (format.writeImageToStream (image, out)) << file.getFullPathName();
}

// The default 8 by 6 size is the width several tests check a look-up against.
void writePng (const juce::File& file, int width = 8, int height = 6)
{
    juce::PNGImageFormat png;
    writeImage (file, png, width, height);
}

juce::Time readStamp (const juce::File& stamp)
{
    // Only the first line of the stamp is read and parsed as an ISO 8601 time.
    return juce::Time::fromISO8601 (juce::StringArray::fromLines (TestSupport::readFile (stamp))[0]);
}

/** Dates the folder and the folders below it an hour back, as if nobody had touched them lately. */
void settle (const juce::File& folder)
{
    // The time comes from the file_time_type clock so it can go to last_write_time without
    // conversion.
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours (1);
    std::filesystem::last_write_time (folder.getFullPathName().toStdString(), anHourAgo);

    // Recursion reaches nested folders such as products; files keep their own times, only folders
    // are aged.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findDirectories))
        std::filesystem::last_write_time (entry.getFile().getFullPathName().toStdString(), anHourAgo);
}

/** The cached picture of that name at its own size, decoded away from the message thread as the
    program does; a null image when there is none or it is no picture. */
juce::Image cachedPicture (const QV_ImagesCacher& cacher, const juce::String& name, const juce::String& pattern)
{
    // An empty pattern accepts any extension, and a default-constructed File is the cache's answer
    // when nothing matches.
    const auto file = cacher.getImageFile (name, pattern);

    if (file == juce::File())
        return {};

    // onOtherThread hands back the lambda's result, so the lambda has run by the time this returns
    // and the file it captures by reference is still alive.
    return TestSupport::onOtherThread ([&] { return QV_ImageDecoder::decodeFile (file, 0); });
}

bool isAboutNow (juce::Time time)
{
    // Allows a minute either way, which covers the time between the cache writing the stamp and
    // the test reading it back.
    return std::abs ((juce::Time::getCurrentTime() - time).inSeconds()) < 60.0;
}

//==============================================================================
class ImagesCacherTest : public CleanStoreBackendFixture
{
protected:
    // Adds the demo picture pages, such as avatar/ and images/, to the backend the fixture runs,
    // so downloads in these tests have something to fetch.
    void serve (DevBackend& server) override { DemoImages::registerPages (server); }

    juce::URL pageUrl (const juce::String& path) const
    {
        // The base URL is used with a trailing slash, so callers pass paths without a leading one,
        // as in "images/anna.png".
        return juce::URL (juce::String (backend.getBaseUrl()) + path);
    }

    /** Pictures under /flaky/ answer 503 until the flag returned is set. The server's handler
        holds the flag, so it never outlives it. */
    std::atomic<bool>& serveFlakyPictures()
    {
        // Starts false, so every request under /flaky/ first gets a 503, an answer the cache
        // treats as a failure that may pass and keeps for a retry.
        auto answering = std::make_shared<std::atomic<bool>> (false);
        backend.setPage ("/flaky/",
                         [answering] (const DevBackend::Request&)
                         {
                             if (! *answering)
                                 return DevBackend::Reply { 503, "not now", "text/plain" };

                             // Any name under /flaky/ gets the same demo picture once the flag is
                             // set, so one handler serves every flaky test picture.
                             return DevBackend::Reply { 200, DemoImages::makeProductPng ("flaky"), "image/png" };
                         });
        return *answering;
    }

    // The store path the cacher is pointed at in each test; the fixture leaves it absent, as the
    // missing-folder test asserts.
    const juce::File cacheFolder = LocalStoreFilePaths::imagesCachePath;
    // The stamp holds, on its first line, the time the folder was last found valid.
    const juce::File stamp = cacheFolder.getChildFile ("validity.txt");
};

//==============================================================================
TEST_F (ImagesCacherTest, StampMoreThanSevenDaysAwayInEitherDirectionOrUnreadableWipesTheFolder)
{
    // One reference time for all cases, so the 6 and 8 day offsets are measured from the same
    // moment.
    const auto now = juce::Time::getCurrentTime();

    struct Case
    {
        const char* label;
        juce::String stampText;
        bool wiped;
    };

    // The cases straddle seven days on both sides: 6 days old or ahead keeps the folder and 8 days
    // either way wipes it, so a stamp in the future counts like an old one. An empty stamp or one
    // that is not a time also wipes.
    const Case cases[] {
        { "8 days old", (now - juce::RelativeTime::days (8)).toISO8601 (true), true },
        { "8 days ahead", (now + juce::RelativeTime::days (8)).toISO8601 (true), true },
        { "6 days old", (now - juce::RelativeTime::days (6)).toISO8601 (true), false },
        { "6 days ahead", (now + juce::RelativeTime::days (6)).toISO8601 (true), false },
        { "a few minutes old", (now - juce::RelativeTime::minutes (5)).toISO8601 (true), false },
        { "empty", "", true },
        { "not a time", "last tuesday", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case starts from an empty store, so a folder wiped by an earlier case cannot hide
        // whether this one wipes.
        TestSupport::wipeLocalStore();

        // There is one picture at the top and one in a subfolder, so a wipe must remove nested
        // folders as well as top-level files.
        writePng (cacheFolder.getChildFile ("Anna.png"));
        writePng (cacheFolder.getChildFile ("products").getChildFile ("12_123.jpg"));
        // The stamp is written last so its content is exactly the case's text.
        ASSERT_TRUE (stamp.replaceWithText (c.stampText));

        // The stamp is checked inside setCacheDirectory itself, since the assertions below follow
        // with no pumping.
        QV_ImagesCacher cacher;
        cacher.setCacheDirectory (cacheFolder);

        // Wiped or not, the folder itself must exist afterwards.
        EXPECT_TRUE (cacheFolder.isDirectory());
        EXPECT_EQ (cacheFolder.getChildFile ("Anna.png").existsAsFile(), ! c.wiped);
        EXPECT_EQ (cacheFolder.getChildFile ("products").exists(), ! c.wiped);
        // The lower-case name finds Anna.png, so whether the folder was kept also shows through
        // the cache's own look-up.
        EXPECT_EQ (cacher.containsImage ("anna"), ! c.wiped);

        if (c.wiped)
        {
            // A wipe leaves a fresh stamp with the current time; the raw text is streamed on
            // failure to show what was written.
            EXPECT_TRUE (isAboutNow (readStamp (stamp))) << TestSupport::readFile (stamp);
        }
        else
        {
            // A stamp that is still valid is left byte for byte as it was, not refreshed to the
            // current time.
            EXPECT_EQ (TestSupport::readFile (stamp), c.stampText);
        }
    }
}

TEST_F (ImagesCacherTest, MissingStampIsWrittenWithoutDeletingAnything)
{
    // A missing stamp is not treated like an unreadable one: the picture stays and only a new
    // stamp is written.
    writePng (cacheFolder.getChildFile ("Anna.png"));

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);

    EXPECT_TRUE (cacheFolder.getChildFile ("Anna.png").existsAsFile());
    EXPECT_TRUE (isAboutNow (readStamp (stamp)));
}

TEST_F (ImagesCacherTest, MissingFolderIsCreatedWithAStamp)
{
    // The fixture's clean store means the cache folder does not exist yet, so this checks that
    // setCacheDirectory creates it.
    ASSERT_FALSE (cacheFolder.exists());

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);

    EXPECT_TRUE (cacheFolder.isDirectory());
    EXPECT_TRUE (isAboutNow (readStamp (stamp)));
}

TEST_F (ImagesCacherTest, PicturesAreFoundByNameIgnoringCaseAndExtensionAnywhereBelowTheFolder)
{
    // The files are written after the cache is pointed at the folder, so the first look-up must
    // still see files that came after setCacheDirectory.
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);

    writePng (cacheFolder.getChildFile ("Anna.png"), 8, 6);
    juce::JPEGImageFormat jpeg;
    writeImage (cacheFolder.getChildFile ("products").getChildFile ("Bob.jpg"), jpeg, 5, 4);
    // The file is named like a picture but holds HTML. It is present by name, yet decoding it
    // gives a null image.
    ASSERT_TRUE (cacheFolder.getChildFile ("broken.png").replaceWithText ("<html>not a picture</html>"));

    struct Case
    {
        const char* name;
        bool found;
        int width; ///< 0: a null image.
    };

    // A name matches the file name without its extension in any case. A prefix, the name with its
    // extension, an unknown name and the empty name are not found; the jpg in products is found
    // below the folder.
    const Case cases[] {
        { "Anna", true, 8 }, { "anna", true, 8 }, { "ANNA", true, 8 },
        { "bob", true, 5 }, { "BOB", true, 5 },
        { "broken", true, 0 },
        { "ann", false, 0 }, { "Anna.png", false, 0 }, { "carl", false, 0 }, { "", false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cacher.containsImage (c.name), c.found);

        const auto image = cachedPicture (cacher, c.name, {});
        // A null image has width 0, so the expected width doubles as the check that the file
        // decodes.
        EXPECT_EQ (image.isValid(), c.width > 0);
        EXPECT_EQ (image.getWidth(), c.width);
    }

    // A wildcard that matches nothing of that name falls back to every file.
    EXPECT_EQ (cachedPicture (cacher, "anna", "*.jpg").getWidth(), 8);
    // For this name the jpg filter matches the jpg in products directly; for the name above it
    // matched nothing, and the png came back through the fallback.
    EXPECT_EQ (cachedPicture (cacher, "bob", "*.jpg").getWidth(), 5);
}

TEST_F (ImagesCacherTest, NamesBecomeOnePlainFileNameAndOrdinaryNamesStayAsTheyAre)
{
    // Names with @, underscores, accents, spaces, plus, brackets, a leading tilde, leading dots or
    // a trailing dot come back unchanged, so the file for an ordinary name is stored under that
    // very name.
    for (const auto* ordinary : { "anna.smith@example.com", "12_123", "QV_AccountPlaceholder", "Zoë Müller", "~anna",
                                 "a b+c (2)", "..hidden", "name." })
        EXPECT_EQ (QV_ImagesCacher::makeLegalFileName (juce::String::fromUTF8 (ordinary)),
                   juce::String::fromUTF8 (ordinary));

    // Each separator, / or \\, and each control character including DEL becomes one underscore. A
    // name made only of dots has every dot replaced and the empty name becomes one underscore, so
    // no result can name the folder itself or its parent, while dots inside a longer name stay.
    const std::pair<const char*, const char*> hostile[] {
        { "../escape", ".._escape" },
        { "a/b/c", "a_b_c" },
        { "/etc/passwd", "_etc_passwd" },
        { "..\\win", ".._win" },
        { "..", "__" },
        { ".", "_" },
        { "", "_" },
        { "new\nline", "new_line" },
        { "tab\tbell\x07", "tab_bell_" },
        { "del\x7f", "del_" },
    };

    for (const auto& [name, legal] : hostile)
        EXPECT_EQ (QV_ImagesCacher::makeLegalFileName (name), legal) << juce::String (name).quoted();

    // é takes two bytes in UTF-8, so 300 of them make 600 bytes, three times the 200-byte limit
    // checked below.
    const auto accented = juce::String::fromUTF8 ("é");
    const auto longName = juce::String::repeatedString (accented, 300);
    // This name differs from the long one only in its last character, which is beyond the 200-byte
    // limit.
    const auto otherLongName = juce::String::repeatedString (accented, 299) + "e";
    const auto legalLong = QV_ImagesCacher::makeLegalFileName (longName);

    // Besides fitting the limit, the shortened name must be the same at every call, differ for a
    // name that differs only at its end, and keep the start of the name readable. So the
    // shortening depends on the whole name and not just on the bytes kept.
    EXPECT_LE (legalLong.getNumBytesAsUTF8(), 200u);
    EXPECT_EQ (legalLong, QV_ImagesCacher::makeLegalFileName (longName));
    EXPECT_NE (legalLong, QV_ImagesCacher::makeLegalFileName (otherLongName));
    EXPECT_TRUE (legalLong.startsWith (accented + accented + accented));
}

TEST_F (ImagesCacherTest, HostileNamesAreStoredInsideTheFolderAndFoundAgain)
{
    // Every hostile name is downloaded from the same picture page; the cache must map each one to
    // a file directly inside the folder.
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);

    // These are where an absolute name or a name starting with ~ would land if it were taken as a
    // path.
    const auto sandboxTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto absoluteName = sandboxTemp.getChildFile ("absolute").getFullPathName();

    // The names cover parent steps, an absolute path, nested folders, bare dots, a control
    // character, a home-folder tilde, and a path that climbs out after going down.
    const juce::String names[] { "../escape", "../../twice", absoluteName, "sub/dir/name", "..", ".",
                                 "bell\x07", "~", "~/homefile", "very/../../../../tricky" };

    // Downloads are queued and run asynchronously; the loop below pumps until each name decodes
    // from the cache.
    for (const auto& name : names)
        cacher.storeImageFromURL (name, "png", pageUrl ("images/hostile.png"));

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.quoted());
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return cachedPicture (cacher, name, {}).isValid(); }));

        // getFileForImage gives where a name with that extension is stored, so its parent must be
        // the cache folder itself.
        const auto file = cacher.getFileForImage (name, "png");
        EXPECT_EQ (file.getParentDirectory(), cacheFolder);
        EXPECT_TRUE (file.existsAsFile());
    }

    // These are the places each hostile name would reach if used as a path, plus the folder
    // "sub/dir/name" would make; none may exist.
    const juce::File outsideFiles[] { cacheFolder.getSiblingFile ("escape.png"),
                                      cacheFolder.getParentDirectory().getSiblingFile ("twice.png"),
                                      juce::File (absoluteName + ".png"),
                                      home.getChildFile ("homefile.png"),
                                      cacheFolder.getChildFile ("sub") };

    for (const auto& outside : outsideFiles)
        EXPECT_FALSE (outside.exists()) << outside.getFullPathName();

    using Iterator = juce::RangedDirectoryIterator;

    // A recursive listing of the whole folder: any entry whose parent is not the folder shows that
    // a subfolder was made.
    for (const auto& entry : Iterator (cacheFolder, true, "*", juce::File::findFilesAndDirectories))
        EXPECT_EQ (entry.getFile().getParentDirectory(), cacheFolder) << entry.getFile().getFullPathName();
}

TEST_F (ImagesCacherTest, PicturesFromTheDevelopmentBackendAreFoundInTheCacheAfterTheirDownload)
{
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);

    // The demo avatar page is addressed by the hex MD5 of the address; a path that is not a hash
    // gets an error, as a later test relies on.
    const auto hash = juce::MD5 (juce::String ("anna@example.com").toUTF8()).toHexString();

    struct Case
    {
        juce::String name, extension, path;
        int size;
    };

    // The s=200 query matches the 200-pixel size expected. The third case stores a png page under
    // a jpg extension, which only names the file and does not change what is decoded.
    const Case cases[] {
        { "QV_AccountPlaceholder", "png", "avatar/?s=200&d=mp", 200 },
        { "anna@example.com", "png", "avatar/" + hash + "?s=200&d=mp", 200 },
        { "12_123", "jpg", "images/strings.png", DemoImages::productImageSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Nothing is cached before the download, so the hit that follows comes from this download.
        EXPECT_FALSE (cacher.containsImage (c.name));

        cacher.storeImageFromURL (c.name, c.extension, pageUrl (c.path));
        // The look-up is in upper case here and lower case below, so the stored file is matched
        // regardless of case both ways.
        ASSERT_TRUE (
            TestSupport::pumpUntil ([&] { return cachedPicture (cacher, c.name.toUpperCase(), {}).isValid(); }));

        const auto image = cachedPicture (cacher, c.name.toLowerCase(), {});
        EXPECT_EQ (image.getWidth(), c.size);
        EXPECT_EQ (image.getHeight(), c.size);
        EXPECT_TRUE (cacher.getFileForImage (c.name, c.extension).existsAsFile());
    }

    // The account's own picture is not the placeholder.
    EXPECT_NE (cachedPicture (cacher, "anna@example.com", {}).getPixelAt (4, 4),
               cachedPicture (cacher, "QV_AccountPlaceholder", {}).getPixelAt (4, 4));
}

TEST_F (ImagesCacherTest, AnErrorAnswerLeavesNothingInTheCache)
{
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);

    // An avatar path that is not a hash gets an error answer from the demo backend.
    cacher.storeImageFromURL ("ghost", "png", pageUrl ("avatar/not-a-hash"));
    cacher.storeImageFromURL ("after", "png", pageUrl ("images/after.png"));

    // The queue starts the second download only once the first has ended.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cachedPicture (cacher, "after", {}).isValid(); }));
    // By the time the later picture is in, the failed download has ended, and it left no file
    // under its name.
    EXPECT_FALSE (cacher.containsImage ("ghost"));
}

TEST_F (ImagesCacherTest, NothingIsStoredWithoutACacheFolder)
{
    // This is one of two ways to lack a folder: never set here, and set then deleted below.
    QV_ImagesCacher unprepared;
    unprepared.storeImageFromURL ("anna", "png", pageUrl ("images/anna.png"));

    QV_ImagesCacher removed;
    removed.setCacheDirectory (cacheFolder);
    // Deleted after setCacheDirectory, so this cacher holds a folder that no longer exists.
    ASSERT_TRUE (cacheFolder.deleteRecursively());
    removed.storeImageFromURL ("anna", "png", pageUrl ("images/anna.png"));

    // A fixed wait rather than pumpUntil: the test checks that nothing happens, so there is no
    // event to wait for.
    TestSupport::pumpFor (200);

    // No request reached the server, so the cacher gives up before downloading, not only before
    // writing.
    EXPECT_TRUE (backend.getRequests().empty());
    // Nor did the attempt create the folder again.
    EXPECT_FALSE (cacheFolder.exists());
    EXPECT_FALSE (unprepared.containsImage ("anna"));
}

//==============================================================================
TEST_F (ImagesCacherTest, LookingUpStoredAndMissingPicturesDoesNotListTheFolder)
{
    // Even numbers go at the top as Pic<i>.png and odd ones in products as pic<i>.jpg, with widths
    // cycling from 2 to 6. For example, i = 7 is products/pic7.jpg with width 2 + 7 % 5 = 4, so
    // each look-up can be checked against its own file.
    constexpr int numPictures = 300;

    for (int i = 0; i < numPictures; ++i)
        writePng (cacheFolder.getChildFile (i % 2 == 0 ? "Pic" + juce::String (i) + ".png"
                                                       : "products/pic" + juce::String (i) + ".jpg"),
                  2 + i % 5, 3);

    // A fresh stamp keeps the folder from being wiped; settle then ages the folders so they look
    // unchanged lately.
    ASSERT_TRUE (stamp.replaceWithText (juce::Time::getCurrentTime().toISO8601 (true)));
    settle (cacheFolder);

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    // Right after setCacheDirectory on this settled folder, no listing has been counted yet.
    ASSERT_EQ (cacher.getNumFolderListings(), 0) << "listed at the first look-up";

    for (int i = 0; i < numPictures; ++i)
    {
        // Upper case here and lower case in the decode below, so both look-ups ignore case.
        const auto name = "PIC" + juce::String (i);
        ASSERT_TRUE (cacher.containsImage (name)) << name;
        ASSERT_EQ (cachedPicture (cacher, name.toLowerCase(), {}).getWidth(), 2 + i % 5) << name;
        // Three hundred misses sit among the hits; none of them may add a listing.
        ASSERT_FALSE (cacher.containsImage ("absent" + juce::String (i)));
    }

    // Six hundred hits and three hundred misses cost exactly one listing of the folder.
    EXPECT_EQ (cacher.getNumFolderListings(), 1);
}

TEST_F (ImagesCacherTest, AThousandLookUpsInAFolderJustMadeListItOnce)
{
    // A folder made a moment ago, as at a first sign-in: nothing in it is settled yet.
    writePng (cacheFolder.getChildFile ("Pic1.png"), 4, 3);

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    juce::Component receiver;
    int decoded = 0;

    for (int i = 0; i < 1000; ++i)
    {
        const auto name = "absent_" + juce::String (i);
        // Each of the three look-ups answers false for a missing name, and none of them lists the
        // folder again.
        ASSERT_FALSE (cacher.containsImage (name));
        ASSERT_FALSE (cacher.decodeImageLater (name, 76, receiver, [] (juce::Image) {}));
        ASSERT_FALSE (cacher.getDecodedImage (name, 76).isValid());
    }

    // decodeImageLater answers true when it found the file and started decoding; the image reaches
    // the callback later, through the pumped loop.
    ASSERT_TRUE (cacher.decodeImageLater ("pic1", 76, receiver, [&] (juce::Image) { ++decoded; }));
    // Checked before pumping, so the decode start itself adds no listing either.
    EXPECT_EQ (cacher.getNumFolderListings(), 1);
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return decoded == 1; }));
}

TEST_F (ImagesCacherTest, TheCacheSeesWhatItStoredWithoutListingAndOtherFilesAfterForgettingItsListing)
{
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    EXPECT_FALSE (cacher.containsImage ("12_123"));
    // The first look-up in this empty fresh folder lists it once.
    ASSERT_EQ (cacher.getNumFolderListings(), 1);

    std::atomic<bool> stored { false };
    // The completion callback receives the stored file; the flag is atomic because the pump reads
    // it while the callback sets it.
    cacher.storeImageFromURL ("12_123", "jpg", pageUrl ("images/strings.png"), [&] (juce::File) { stored = true; });
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return stored.load(); }));

    // The cache knows its own download without looking at the folder again, so the listing count
    // stays at one.
    EXPECT_TRUE (cacher.containsImage ("12_123"));
    EXPECT_EQ (cachedPicture (cacher, "12_123", {}).getWidth(), DemoImages::productImageSize);
    EXPECT_EQ (cacher.getNumFolderListings(), 1);

    // Another hand's file is not looked for on every miss, but found once the listing is forgotten.
    writePng (cacheFolder.getChildFile ("carl.jpg"), 3, 3);
    EXPECT_FALSE (cacher.containsImage ("carl"));

    // After forgetListing the next look-up lists again, bringing the count to 2, and sees both the
    // outside file and the download.
    cacher.forgetListing();
    EXPECT_TRUE (cacher.containsImage ("carl"));
    EXPECT_TRUE (cacher.containsImage ("12_123"));
    EXPECT_EQ (cacher.getNumFolderListings(), 2);
}

TEST_F (ImagesCacherTest, TheFirstLookUpSeesEveryFileThatCameSinceTheListingWasForgotten)
{
    // The folder is listed ahead as soon as the listing is forgotten; whatever comes between
    // that and the first look-up, from another hand or from the cache's own download, is found.
    writePng (cacheFolder.getChildFile ("first.png"), 3, 3);
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    juce::Thread::sleep (50); // the listing made ahead has ended

    // Written after the listing made ahead, yet expected at the first look-up with still only one
    // listing counted.
    writePng (cacheFolder.getChildFile ("second.png"), 4, 3);
    EXPECT_TRUE (cacher.containsImage ("first"));
    EXPECT_TRUE (cacher.containsImage ("second")) << "written after the listing made ahead";
    EXPECT_EQ (cacher.getNumFolderListings(), 1);

    cacher.forgetListing();
    // The pause lets the listing made ahead finish before the download stores its file, so that
    // file comes after the listing.
    juce::Thread::sleep (50);
    std::atomic<bool> stored { false };
    cacher.storeImageFromURL ("12_123", "jpg", pageUrl ("images/strings.png"), [&] (juce::File) { stored = true; });
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return stored.load(); }));

    EXPECT_TRUE (cacher.containsImage ("12_123")) << "stored by the cache after the listing made ahead";
    EXPECT_TRUE (cacher.containsImage ("second"));
    // The new listing made ahead after forgetListing is the second; the look-ups above added none.
    EXPECT_EQ (cacher.getNumFolderListings(), 2);

    // Nothing changed since the last listing. The listing made ahead must still give the right
    // answers, and the miss on "third" adds no listing beyond this third one.
    cacher.forgetListing();
    EXPECT_TRUE (cacher.containsImage ("12_123")) << "a listing made ahead of an unchanged folder";
    EXPECT_TRUE (cacher.containsImage ("first"));
    EXPECT_FALSE (cacher.containsImage ("third"));
    EXPECT_EQ (cacher.getNumFolderListings(), 3);
}

TEST_F (ImagesCacherTest, TheFolderChangedBehindTheCachesBackGivesNoWrongPicture)
{
    writePng (cacheFolder.getChildFile ("Anna.png"), 8, 6);
    writePng (cacheFolder.getChildFile ("products/12_123.jpg"), 5, 4);
    writePng (cacheFolder.getChildFile ("products/13_100.jpg"), 7, 7);
    writePng (cacheFolder.getChildFile ("Bob.png"), 9, 9);
    // A fresh stamp prevents a wipe, and settle ages the folders so the cache sees a folder nobody
    // touched lately.
    ASSERT_TRUE (stamp.replaceWithText (juce::Time::getCurrentTime().toISO8601 (true)));
    settle (cacheFolder);

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);

    // Each step is another hand's, then the cache is asked for every name. Files added behind
    // its back are found after the cache forgets its listing (as it does at each sign-in);
    // files gone are missed at once.
    struct Step
    {
        const char* label;
        std::function<void()> change;
        // The widths are those written in the earlier steps, so a hit that uses a stale entry
        // shows up as the wrong width.
        std::map<juce::String, int> widths; ///< 0: missing.
        bool forgetListing = false;
    };

    // The steps build on one another. After products is deleted, carl.jpg from the third step is
    // still at the top and must be found, while the names only below products, including Bob's
    // replacement, are gone. Dora.gif.bmp is found as dora.gif, so only the last extension is
    // dropped.
    const Step steps[] {
        { "nothing changed", [] {}, { { "anna", 8 }, { "12_123", 5 }, { "13_100", 7 }, { "bob", 9 }, { "carl", 0 } } },
        { "a picture deleted",
          [&] { ASSERT_TRUE (cacheFolder.getChildFile ("Anna.png").deleteFile()); },
          { { "anna", 0 }, { "bob", 9 } } },
        { "a picture added where a download would put it",
          [&] { writePng (cacheFolder.getChildFile ("carl.jpg"), 3, 3); },
          { { "carl", 3 }, { "anna", 0 } }, true },
        { "a picture added below the folder under another extension",
          [&] { writePng (cacheFolder.getChildFile ("products/Dora.gif.bmp"), 4, 4); },
          { { "dora.gif", 4 } }, true },
        { "a picture replaced by one of another extension",
          [&]
          {
              // Bob.png goes and a larger BOB.jpeg in products takes its name, so a stale entry
              // would give the 9-pixel picture instead of the 11-pixel one.
              ASSERT_TRUE (cacheFolder.getChildFile ("Bob.png").deleteFile());
              juce::JPEGImageFormat jpeg;
              writeImage (cacheFolder.getChildFile ("products/BOB.jpeg"), jpeg, 11, 11);
          },
          { { "bob", 11 } }, true },
        { "a folder of pictures deleted",
          [&] { ASSERT_TRUE (cacheFolder.getChildFile ("products").deleteRecursively()); },
          { { "12_123", 0 }, { "13_100", 0 }, { "bob", 0 }, { "carl", 3 } } },
        { "the whole cache deleted",
          [&] { ASSERT_TRUE (cacheFolder.deleteRecursively()); },
          { { "carl", 0 }, { "anna", 0 } } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.label);
        // Each change runs before the look-ups; a failed ASSERT inside it only leaves the lambda,
        // and the look-ups still run.
        step.change();

        if (step.forgetListing)
            cacher.forgetListing();

        // The names are asked for in lower case by containsImage and in upper case by the decode,
        // with width 0 meaning missing.
        for (const auto& [name, width] : step.widths)
        {
            SCOPED_TRACE (name);
            EXPECT_EQ (cacher.containsImage (name), width > 0);
            EXPECT_EQ (cachedPicture (cacher, name.toUpperCase(), {}).getWidth(), width);
        }
    }
}

TEST_F (ImagesCacherTest, APictureDecodedForAViewComesReducedAndIsSharedWhileShown)
{
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    writePng (cacheFolder.getChildFile ("wide.png"), 300, 150);

    juce::Component receiver;
    juce::Image arrived;
    // Asking for 152 from a 300 by 150 picture gives 152 by 76: the width becomes the size asked
    // for and the height keeps the proportions.
    ASSERT_TRUE (cacher.decodeImageLater ("Wide", 152, receiver, [&] (juce::Image image) { arrived = image; }));
    // A missing name answers false at once, and its callback must never run.
    EXPECT_FALSE (cacher.decodeImageLater ("narrow", 152, receiver, [] (juce::Image) { FAIL(); }));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return arrived.isValid(); }));

    EXPECT_EQ (arrived.getWidth(), 152);
    EXPECT_EQ (arrived.getHeight(), 76);

    // While it is shown (held here), the same picture at the same size comes at once.
    EXPECT_EQ (cacher.getDecodedImage ("WIDE", 152).getPixelData(), arrived.getPixelData());
    // getDecodedImage only returns what was already decoded at that size; 76 was never asked for.
    EXPECT_FALSE (cacher.getDecodedImage ("wide", 76).isValid());

    // A changed file is decoded again.
    writePng (cacheFolder.getChildFile ("wide.png"), 100, 100);
    // The time is pushed five seconds ahead so the rewritten file's modification time surely
    // differs from the one the first decode saw.
    ASSERT_TRUE (cacheFolder.getChildFile ("wide.png").setLastModificationTime (juce::Time::getCurrentTime()
                                                                                + juce::RelativeTime::seconds (5)));
    // Once the file has changed, the old decoded image is no longer handed out.
    EXPECT_FALSE (cacher.getDecodedImage ("wide", 152).isValid());

    // Shown nowhere any more (its card went with a refresh), it is still kept, and the card
    // built for it next gets that very picture rather than one decoded anew.
    ASSERT_TRUE (cacher.decodeImageLater ("wide", 152, receiver, [&] (juce::Image image) { arrived = image; }));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return arrived.getWidth() == 100; }));
    // The pixel pointer is kept before the test drops its own hold, which leaves the cache as the
    // only holder.
    const auto* pixels = arrived.getPixelData();
    arrived = {};
    const auto again = cacher.getDecodedImage ("wide", 152);
    EXPECT_EQ (again.getPixelData(), pixels);
    // The later call took the kept image and started no decoding of its own.
    EXPECT_EQ (cacher.getNumDecodingsUnderWay(), 0);
}

// The pictures no view shows are kept only until the kept ones have grown to twice what was
// shown at the last sweep (and at least 16): then those go, and the shown ones stay.
TEST_F (ImagesCacherTest, APictureNoViewShowsIsKeptUntilTheNextSweepLetsItGo)
{
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    // Seventeen pictures are decoded: one let go at once and sixteen held, which is enough to
    // reach the minimum of sixteen named above.
    constexpr int shownCount = 16;

    for (int i = 0; i <= shownCount; ++i)
        writePng (cacheFolder.getChildFile ("pic" + juce::String (i) + ".png"), 20, 20);

    juce::Component receiver;
    std::map<juce::String, juce::Image> shown;
    // Decodes at size 10 and waits until the callback puts the image in the map; the map's hold is
    // what makes the picture count as shown.
    const auto decodeAndWait = [&] (const juce::String& name)
    {
        ASSERT_TRUE (
            cacher.decodeImageLater (name, 10, receiver, [&, name] (juce::Image image) { shown[name] = image; }));
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return shown.count (name) > 0; }));
    };

    ASSERT_NO_FATAL_FAILURE (decodeAndWait ("pic0"));
    shown.erase ("pic0"); // its view went
    // Right after its view went, the picture is still handed out, since no sweep has happened yet.
    ASSERT_TRUE (cacher.getDecodedImage ("pic0", 10).isValid()) << "kept until the sweep";

    for (int i = 1; i <= shownCount; ++i)
        ASSERT_NO_FATAL_FAILURE (decodeAndWait ("pic" + juce::String (i)));

    // Decoding the sixteen others let the kept pictures grow enough for a sweep, and the one no
    // view held is gone.
    EXPECT_FALSE (cacher.getDecodedImage ("pic0", 10).isValid()) << "swept";

    // Every picture still held by the map comes back as the same pixels after the sweep.
    for (const auto& [name, image] : shown)
        EXPECT_EQ (cacher.getDecodedImage (name, 10).getPixelData(), image.getPixelData()) << name;
}

TEST_F (ImagesCacherTest, ADecodedPictureIsNotHandedToADeletedReceiver)
{
    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    // A 400 by 400 picture, so the decodes are likely still under way when the receiver is
    // deleted.
    writePng (cacheFolder.getChildFile ("anna.png"), 400, 400);

    int handedOver = 0;
    auto receiver = std::make_unique<juce::Component>();
    juce::Component stays;

    // Twenty requests for the receiver about to go and one for the receiver that stays. The counts
    // tell them apart: each handover to the first adds 1, the one to the second adds 100.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (cacher.decodeImageLater ("anna", 50, *receiver, [&] (juce::Image) { ++handedOver; }));

    ASSERT_TRUE (cacher.decodeImageLater ("anna", 50, stays, [&] (juce::Image) { handedOver += 100; }));
    receiver.reset();

    // Waits for something to arrive and for every decoding to end; the extra pump then lets any
    // late message through.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return handedOver > 0 && cacher.getNumDecodingsUnderWay() == 0; }));
    TestSupport::pumpFor (50);
    // Exactly 100 means the staying receiver got its picture once and none of the twenty reached
    // the deleted one.
    EXPECT_EQ (handedOver, 100);
}

// The largest picture allowed, in the costliest form of its rows (sixteen bits a channel with
// alpha, each row behind Paeth's filter), takes seconds to decode in a test build.
TEST_F (ImagesCacherTest, TheDecodingOfAHugePictureStopsOnceItsViewHasGoneAndWhenTheCacheGoes)
{
    const auto huge = PictureFiles::zeroPng (8192, PictureFiles::mostPngRows (8192, 64, false), 6, 16, 4);
    int handedOver = 0;
    auto cacher = std::make_unique<QV_ImagesCacher>();
    cacher->setCacheDirectory (cacheFolder);
    // The same bytes under two names, saved with a jpg extension although they are PNG data, since
    // the look-up ignores extensions.
    ASSERT_TRUE (cacheFolder.getChildFile ("huge.jpg").replaceWithData (huge.data(), huge.size()));
    ASSERT_TRUE (cacheFolder.getChildFile ("huge too.jpg").replaceWithData (huge.data(), huge.size()));
    // Forgetting the listing makes the files just written findable.
    cacher->forgetListing();
    auto receiver = std::make_unique<juce::Component>();
    ASSERT_TRUE (cacher->decodeImageLater ("huge", 76, *receiver, [&] (juce::Image) { ++handedOver; }));
    // The receiver is deleted right after the request; the decoding must end without handing
    // anything over.
    receiver.reset();

    // The decoding stops once its receiver is gone, so the count of decodings under way returns to
    // zero within the pump's wait.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cacher->getNumDecodingsUnderWay() == 0; }));

    juce::Component stays;
    ASSERT_TRUE (cacher->decodeImageLater ("huge too", 76, stays, [&] (juce::Image) { ++handedOver; }));
    // The cacher itself is destroyed while a second huge decoding for a live receiver is under
    // way.
    cacher.reset();

    TestSupport::pumpFor (50);
    // Zero: neither the deleted receiver nor the one that stays received a picture.
    EXPECT_EQ (handedOver, 0);
}

TEST_F (ImagesCacherTest, PicturesWhoseDownloadFailedAreAskedForAgainWhenRetriedWantedOnesFirst)
{
    // Every /flaky/ picture answers 503 until the flag is set.
    auto& answering = serveFlakyPictures();

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);

    auto gone = std::make_unique<juce::Component>();
    juce::Component shown;
    juce::StringArray arrived;
    std::atomic<int> storedWithoutReceiver { 0 };

    // Each ask downloads for a view at size 50, and the callback records only valid images, so a
    // failed download adds no name.
    const auto ask = [&] (const juce::String& name, juce::Component& receiver)
    {
        cacher.storeImageFromURL (name, "png", pageUrl ("flaky/" + name + ".png"), 50, receiver,
                                  [&arrived, name] (juce::Image image)
                                  {
                                      if (image.isValid())
                                          arrived.add (name);
                                  });
    };

    for (const auto* name : { "first", "second", "third", "fourth" })
        ask (name, shown);

    // This receiver is deleted before the retry, so its failed picture should no longer be wanted.
    ask ("gone", *gone);
    // A download with no receiver, only a completion callback that counts stores.
    cacher.storeImageFromURL ("plain", "png", pageUrl ("flaky/plain.png"),
                              [&] (juce::File) { ++storedWithoutReceiver; });

    // Six downloads were asked for and all six failures were noted: the four shown, the one for
    // the receiver about to go, and the plain one.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cacher.getNumFailedDownloads() == 6; }));
    EXPECT_TRUE (arrived.isEmpty());

    // Nothing is asked for again by itself.
    TestSupport::pumpFor (100);
    // Still one request for "third" after a wait, so failures are not asked for again by
    // themselves.
    EXPECT_EQ (backend.countRequests ("/flaky/third.png"), 1);

    gone.reset();
    answering = true;
    // The log is cleared so the requests read below are only those of the retry.
    backend.clearRequests();
    // "fourth" and "third" are named as wanted, so they go ahead of the others.
    cacher.retryFailedDownloads ({ "fourth", "third" });

    // Four shown names arrive, not five, because the deleted receiver's picture is dropped; the
    // plain one comes back through its own callback.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return arrived.size() == 4 && storedWithoutReceiver == 1; }));
    EXPECT_EQ (cacher.getNumFailedDownloads(), 0);
    EXPECT_EQ (backend.countRequests ("/flaky/gone.png"), 0) << "nobody wants it any more";

    // The wanted ones go first: the first three start together (so their requests may come
    // in any order), the others only as those end.
    juce::StringArray firstRequested;

    // Takes the first three requests logged after the clear.
    for (const auto& request : backend.getRequests())
        if (firstRequested.size() < 3)
            firstRequested.add (juce::String (request.endpoint));

    EXPECT_TRUE (firstRequested.contains ("/flaky/fourth.png")) << firstRequested.joinIntoString (" ");
    EXPECT_TRUE (firstRequested.contains ("/flaky/third.png")) << firstRequested.joinIntoString (" ");
    EXPECT_TRUE (cacher.containsImage ("first"));
    EXPECT_TRUE (cacher.containsImage ("plain"));
}

/** Runs the loop until the cache has noted the failure of the download under way: as one
    waiting to be asked for again, or as one that is not. */
bool waitForTheFailure (const QV_ImagesCacher& cacher, int waitingBefore, int notAgainBefore)
{
    // Compared with counts taken before, so a failure noted in either counter ends the wait.
    return TestSupport::pumpUntil (
        [&] {
            return cacher.getNumFailedDownloads() > waitingBefore ||
                   cacher.getNumPicturesNotAskedForAgain() > notAgainBefore;
        });
}

TEST_F (ImagesCacherTest, OnlyAFailureThatMayPassIsAskedForAgainAndOnlyAtARetry)
{
    DevBackend closed;
    // Port 0 takes a free port; the server runs only long enough to give a base URL.
    ASSERT_TRUE (closed.start (0));
    const auto nowhere = juce::String (closed.getBaseUrl()) + "answers/nowhere.png";
    closed.stop(); // nothing listens there any more: no answer at all

    struct Case
    {
        const char* name;
        DevBackend::Reply reply;
        bool askedAgain;
    };

    // 404, 410, 403 and 400 are final. 503, 500, 408, 429, the answer named cut-short and no
    // connection at all may pass and wait for a retry.
    const std::vector<Case> cases {
        { "not-found", { 404, "no such picture", "text/plain" }, false },
        { "gone", { 410, "gone", "text/plain" }, false },
        { "forbidden", { 403, "no", "text/plain" }, false },
        { "bad-request", { 400, "bad", "text/plain" }, false },
        { "unavailable", { 503, "not now", "text/plain" }, true },
        { "server-error", { 500, "oops", "text/plain" }, true },
        { "request-timeout", { 408, "too slow", "text/plain" }, true },
        { "too-many", { 429, "later", "text/plain" }, true },
        { "cut-short",
          { 200, DemoImages::makeProductPng ("cut"), "image/png", 0, false, 0, {}, false, {}, true },
          true },
        { "no-answer", {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name (c.name);
        // Each case gets its own path, so the requests counted belong to that case alone.
        backend.setPage ("/answers/" + std::string (c.name),
                         [reply = c.reply] (const DevBackend::Request&) { return reply; });
        const auto url = name == "no-answer" ? juce::URL (nowhere) : pageUrl ("answers/" + name + ".png");
        const auto requests = [&] { return backend.countRequests ("/answers/" + std::string (c.name) + ".png"); };
        const auto served = name != "no-answer";

        // A fresh cacher per case, so the failure counters start at zero.
        QV_ImagesCacher cacher;
        cacher.setCacheDirectory (cacheFolder);
        cacher.storeImageFromURL (name, "png", url);
        ASSERT_TRUE (waitForTheFailure (cacher, 0, 0));
        // Exactly one of the two counters moves, depending on whether the failure may pass.
        EXPECT_EQ (cacher.getNumFailedDownloads(), c.askedAgain ? 1 : 0);
        EXPECT_EQ (cacher.getNumPicturesNotAskedForAgain(), c.askedAgain ? 0 : 1);

        if (served)
        {
            EXPECT_EQ (requests(), 1);
        }

        // Not asked for again by itself, nor when a view asks for it now.
        cacher.storeImageFromURL (name, "png", url);
        EXPECT_EQ (cacher.getNumDownloadsUnderWay(), 0);

        cacher.retryFailedDownloads ({});
        // Both requests for the name, the first and the one just made, are retried once each, so
        // two downloads are under way; a final failure starts none.
        EXPECT_EQ (cacher.getNumDownloadsUnderWay(), c.askedAgain ? 2 : 0) << "each request once";

        if (c.askedAgain)
        {
            ASSERT_TRUE (waitForTheFailure (cacher, 0, 0));
        }

        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cacher.getNumDownloadsUnderWay() == 0; }));

        if (served)
        {
            // Three requests when retried, the first plus the two retried; one otherwise.
            EXPECT_EQ (requests(), c.askedAgain ? 3 : 1);
        }

        EXPECT_FALSE (cacher.containsImage (name));
    }
}

TEST_F (ImagesCacherTest, APictureThatFailsAgainWaitsForTwiceAsManyRetriesEachTime)
{
    auto& answering = serveFlakyPictures();

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    juce::Component receiver;
    int arrived = 0;
    cacher.storeImageFromURL ("flaky", "png", pageUrl ("flaky/flaky.png"), 50, receiver,
                              [&arrived] (juce::Image image) { arrived += image.isValid() ? 1 : 0; });
    // The first download fails with a 503 and is noted as waiting for a retry.
    ASSERT_TRUE (waitForTheFailure (cacher, 0, 0));

    // The retries at which it is asked for again: after the 1st failure the next one, after the
    // 2nd the second one from there, after the 3rd the fourth.
    std::vector<int> askedAt;

    for (int retry = 1; retry <= 7; ++retry)
    {
        // Each retry either starts this download, when it is its turn, or starts nothing.
        cacher.retryFailedDownloads ({});

        if (cacher.getNumDownloadsUnderWay() == 0)
            continue;

        askedAt.push_back (retry);
        // After a start, the test waits for the failure to be noted and for the download to end
        // before the next retry.
        ASSERT_TRUE (waitForTheFailure (cacher, 0, 0));
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cacher.getNumDownloadsUnderWay() == 0; }));
    }

    // Retries 2, 4, 5 and 6 started nothing; the gaps between asks grow from 2 to 4.
    EXPECT_EQ (askedAt, (std::vector<int> { 1, 3, 7 }));
    // Four requests: the first download plus the three retries recorded.
    EXPECT_EQ (backend.countRequests ("/flaky/flaky.png"), 4);

    // Once it is answered, the receiver that still waits for it gets it, and nothing waits any more.
    answering = true;

    // After the ask at retry 7 the gap doubles to 8, so retry 15 is the one that starts the
    // download; the loop stops at the first retry that starts one.
    for (int retry = 8; retry <= 15 && cacher.getNumDownloadsUnderWay() == 0; ++retry)
        cacher.retryFailedDownloads ({});

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return arrived == 1; }));
    // One request more than before, the answered one.
    EXPECT_EQ (backend.countRequests ("/flaky/flaky.png"), 5);
    EXPECT_EQ (cacher.getNumFailedDownloads(), 0);
    EXPECT_TRUE (cacher.containsImage ("flaky"));
}

/** The files in the folder but its stamp, hidden ones included. */
juce::StringArray filesBesideTheStamp (const juce::File& folder)
{
    juce::StringArray names;

    // A recursive search for files only, so a stray file left in a subfolder counts too.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (entry.getFile().getFileName() != "validity.txt")
            names.add (entry.getFile().getFileName());

    return names;
}

// What the cache keeps of each kind of answer, and when it asks again: at the first return of
// the server after the failure, then at the user's own asks, a refresh and a sign-in (each
// built anew with the view that shows the picture, and askAgainForFailedDownloads, as the
// products page does with a new catalogue). Only pictures are kept; a failure that may pass
// (an answer that is no picture or too long among them) is asked again at each of the three;
// a 404 never.
TEST_F (ImagesCacherTest, OnlyPicturesAreKeptAndAFailureThatMayPassIsAskedAgainAtARefreshASignInAndAReturn)
{
    DevBackend closed;
    ASSERT_TRUE (closed.start (0));
    const auto nowhere = juce::String (closed.getBaseUrl()) + "rules/no-answer.png";
    closed.stop(); // nothing listens there any more: no answer at all

    const auto picture = DemoImages::makeProductPng ("rules");
    // One byte past maxFileBytes, padded with zero bytes, so only the length differs from a real
    // picture. It is shared so every reply serves the same large buffer.
    auto tooLong = std::make_shared<std::string> (picture);
    tooLong->resize ((size_t) QV_PictureLimits::maxFileBytes + 1, '\0');

    const auto reply = [] (int status, std::string body, const char* type) {
        return DevBackend::Reply { status, std::move (body), type };
    };

    // The same oversized body twice: once with its length announced, once chunked. The cache must
    // turn it down whether the size is known up front or only as the bytes arrive.
    auto overTheLimit = reply (200, {}, "image/png");
    overTheLimit.sharedBody = tooLong;
    auto overTheLimitUnannounced = overTheLimit;
    overTheLimitUnannounced.chunked = true;

    struct Case
    {
        const char* name;
        DevBackend::Reply reply;
        bool kept, askedAgain;
    };

    // Only a real picture is kept. An HTML page, an empty body, an oversized body, a 503 and no
    // answer may pass; a 404 is final.
    const Case cases[] {
        { "picture", reply (200, picture, "image/png"), true, false },
        { "html", reply (200, "<!DOCTYPE html><html><body>Sign in to use this network</body></html>", "text/html"),
          false, true },
        { "empty", reply (200, {}, "image/png"), false, true },
        { "over-64-mb", overTheLimit, false, true },
        { "over-64-mb-unannounced", overTheLimitUnannounced, false, true },
        { "not-found", reply (404, "no such picture", "text/plain"), false, false },
        { "unavailable", reply (503, "not now", "text/plain"), false, true },
        { "no-answer", {}, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name (c.name);
        backend.setPage ("/rules/" + std::string (c.name), [r = c.reply] (const DevBackend::Request&) { return r; });
        const auto url = name == "no-answer" ? juce::URL (nowhere) : pageUrl ("rules/" + name + ".png");

        // A fresh cacher per case, sharing the one folder; each case removes its stored picture at
        // the end.
        QV_ImagesCacher cacher;
        cacher.setCacheDirectory (cacheFolder);
        auto view = std::make_unique<juce::Component>();
        int shown = 0;

        // As a view asks for it (QV_ImagesHelpers::getPictureForView): from the cache, else downloaded.
        const auto showIn = [&] (juce::Component& receiver)
        {
            const auto onReady = [&shown] (juce::Image image) { shown += image.isValid() ? 1 : 0; };

            // decodeImageLater answers false for a missing picture, and only then is it downloaded
            // for the same view.
            if (! cacher.decodeImageLater (name, 50, receiver, onReady))
                cacher.storeImageFromURL (name, "png", url, 50, receiver, onReady);
        };

        // Whether this step asked for the picture again, once it is over.
        // A download this step made ends with the picture stored or its failure noted (a
        // failure that may pass waits again, asked for again or not).
        const auto askedAt = [&] (const std::function<void()>& step)
        {
            step();
            // Read straight after the step, so it counts only downloads the step itself started.
            const auto downloading = cacher.getNumDownloadsUnderWay();
            EXPECT_LE (downloading, 1) << "once";

            if (downloading > 0)
            {
                EXPECT_TRUE (TestSupport::pumpUntil (
                    [&]
                    {
                        // A kept picture ends once it is in the cache; any other ends once a
                        // failure is noted in either counter. Both also wait until no download is
                        // under way.
                        const auto ended =
                            c.kept ? cacher.containsImage (name)
                                   : cacher.getNumFailedDownloads() + cacher.getNumPicturesNotAskedForAgain() > 0;
                        return ended && cacher.getNumDownloadsUnderWay() == 0;
                    },
                    30000));
            }

            return downloading > 0;
        };

        EXPECT_TRUE (askedAt ([&] { showIn (*view); }));
        // The decode of a kept picture, and any message it posts, are let through before the
        // counts are checked.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cacher.getNumDecodingsUnderWay() == 0; }));
        TestSupport::flushMessageThread();

        EXPECT_EQ (cacher.containsImage (name), c.kept);
        // The view got a picture only when one was kept.
        EXPECT_EQ (shown, c.kept ? 1 : 0);
        EXPECT_EQ (filesBesideTheStamp (cacheFolder).size(), c.kept ? 1 : 0)
            << "nothing left beside a picture: " << filesBesideTheStamp (cacheFolder).joinIntoString (" ");

        // The server back after a time without it: the first failure waits one return.
        EXPECT_EQ (askedAt ([&] { cacher.retryFailedDownloads ({}); }), c.askedAgain) << "at a return";

        // A refresh, then a sign-in: the list is built anew, and the user's ask goes at once,
        // whatever the back-off of the returns.
        for (const auto* ask : { "refresh", "sign-in" })
        {
            SCOPED_TRACE (ask);
            EXPECT_EQ (askedAt (
                           [&]
                           {
                               // A new view each time, as a refresh or sign-in builds its views
                               // anew; the old one is destroyed.
                               view = std::make_unique<juce::Component>();
                               showIn (*view);
                               // Naming the picture asks for it again at once, whatever its
                               // back-off over returns.
                               cacher.askAgainForFailedDownloads ({ name });
                           }),
                       c.askedAgain);
        }

        // Not again by itself: after four failures in a row the next return is not its turn.
        EXPECT_FALSE (askedAt ([&] { cacher.retryFailedDownloads ({}); })) << "back-off kept";

        if (name != "no-answer")
        {
            // Four requests when the failure may pass (the first ask, the return, the refresh and
            // the sign-in), one otherwise.
            EXPECT_EQ (backend.countRequests ("/rules/" + std::string (c.name) + ".png"), c.askedAgain ? 4 : 1);
        }

        EXPECT_EQ (cacher.containsImage (name), c.kept);
        EXPECT_EQ (filesBesideTheStamp (cacheFolder).size(), c.kept ? 1 : 0);
        // Removes the stored picture so the next case starts with only the stamp in the shared
        // folder.
        cacher.getFileForImage (name, "png").deleteFile();
    }
}

// The real picture replaces an error page once it comes: an answer that was no picture is a
// failure that may pass, and the next ask stores and shows the picture.
TEST_F (ImagesCacherTest, TheRealPictureComesAfterAnErrorPageAtTheUsersNextAsk)
{
    // Answers an HTML page with status 200 until the flag is set, then a real picture.
    auto answerWithPicture = std::make_shared<std::atomic<bool>> (false);
    backend.setPage ("/portal/",
                     [answerWithPicture] (const DevBackend::Request&)
                     {
                         if (! *answerWithPicture)
                             return DevBackend::Reply { 200, "<html>Log in to the hotel network</html>", "text/html" };

                         return DevBackend::Reply { 200, DemoImages::makeProductPng ("portal"), "image/png" };
                     });

    QV_ImagesCacher cacher;
    cacher.setCacheDirectory (cacheFolder);
    juce::Component view;
    juce::Image shown;
    // A png page stored under a jpg extension, for a view at size 50.
    cacher.storeImageFromURL ("portal", "jpg", pageUrl ("portal/picture.png"), 50, view,
                              [&shown] (juce::Image image) { shown = image; });
    // An HTML page under a 200 answer is noted as a failure that may pass, and nothing is stored.
    ASSERT_TRUE (waitForTheFailure (cacher, 0, 0));
    EXPECT_EQ (cacher.getNumFailedDownloads(), 1);
    EXPECT_FALSE (cacher.containsImage ("portal"));

    *answerWithPicture = true;
    // Asked again with an empty list, the failed picture is still requested again.
    cacher.askAgainForFailedDownloads ({});
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return shown.isValid(); }));
    // The view gets the picture reduced to the width it asked for.
    EXPECT_EQ (shown.getWidth(), 50);
    EXPECT_TRUE (cacher.containsImage ("portal"));
    EXPECT_EQ (cacher.getNumFailedDownloads(), 0);
}
} // namespace
