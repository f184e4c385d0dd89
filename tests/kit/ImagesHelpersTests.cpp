/*
 * Tests the helper that gives views their pictures, against a development backend serving demo
 * images. Each test starts from a wiped local store and a fresh themes object, whose images cacher
 * the checks read. The fixture's ask helper calls getPictureForView, keeps the image returned at
 * once, and pumps the message loop until the callback hands a picture over or the wait runs out.
 * Request counts come from the backend's log, so a test can tell a download from a read of the
 * cache file from a refusal made before any network access.
 */
#include "kit/images/QV_ImagesHelpers.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/support/DevBackendFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoImages.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace
{
// Paints a square, opaque PNG of one colour. The old file is deleted first because a
// juce::FileOutputStream opened on an existing file writes after its end. A failed write ends only
// this function, through ASSERT_TRUE, and marks the test failed.
void writePng (const juce::File& file, juce::Colour colour, int size)
{
    juce::Image image (juce::Image::RGB, size, size, true);
    juce::Graphics (image).fillAll (colour);

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out)) << file.getFullPathName();
}

class ImagesHelpersTest : public DevBackendFixture
{
protected:
    // Registers the demo pages, so the avatar and images paths used below answer with real
    // pictures.
    void serve (DevBackend& server) override { DemoImages::registerPages (server); }

    // The store is wiped before the themes object builds its cacher, so no picture left by an
    // earlier test can answer from the cache.
    void SetUp() override
    {
        TestSupport::wipeLocalStore();
        themes = std::make_unique<QV_GraphicThemes>();
        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());
    }

    // The path is appended to the base address as it stands, so callers pass it without a leading
    // slash, as in "images/a.png".
    juce::URL pageUrl (const juce::String& path) const { return juce::URL (juce::String (backend.getBaseUrl()) + path); }

    /** How many requests the backend has had for the path, query left out. */
    int requestsFor (const juce::String& path) const
    {
        // The backend logs endpoints without their query, so "avatar/<hash>" counts a request made
        // for "/avatar/<hash>?s=200&d=mp".
        const auto requests = backend.getRequests();
        return (int) std::count_if (requests.begin(), requests.end(),
                                    [&] (const DevBackend::Request& r) { return r.endpoint == ("/" + path).toStdString(); });
    }

    QV_ImagesCacher& cache() { return themes->imagesCacher; }

    /** What a view asking for the picture at that size is given: at once, and once it is ready
        (nothing when nothing is handed over within the time). */
    struct Asked
    {
        juce::Image atOnce;
        // Empty when the callback never ran within the wait; holding a null image when the
        // callback ran but had no picture to give.
        std::optional<juce::Image> handedOver;
    };

    // The callback writes through a shared pointer, so a callback that arrives after ask has
    // returned, for example after a 300 ms wait ran out, writes into storage that still exists.
    // The loop is pumped only when nothing came back at once. With waitMs of 0, ask returns
    // without waiting.
    Asked ask (const juce::String& name, const juce::URL& url, const juce::String& extension, int maxSide = 1000,
               int waitMs = 5000)
    {
        Asked result;
        auto handed = std::make_shared<std::optional<juce::Image>>();
        result.atOnce = QV_ImagesHelpers::getPictureForView (*themes, name, url, extension, maxSide, receiver,
                                                             [handed] (juce::Image image) { *handed = image; });

        if (! result.atOnce.isValid())
            TestSupport::pumpUntil ([&] { return handed->has_value(); }, waitMs);

        result.handedOver = *handed;
        return result;
    }

    std::unique_ptr<QV_GraphicThemes> themes;
    juce::Component receiver;
};
} // namespace

//==============================================================================
TEST_F (ImagesHelpersTest, TheFirstRequestDownloadsIntoTheCacheOffTheMessageThreadThenTheCacheAnswers)
{
    // The address carries the hash of the lower-case address, while the name passed to ask is only
    // the cache key, given here in mixed case.
    const auto hash = juce::MD5 (juce::String ("anna@example.com").toUTF8()).toHexString();
    const auto address = pageUrl ("avatar/" + hash + "?s=200&d=mp");

    const auto first = ask ("Anna@Example.com", address, "png");
    EXPECT_FALSE (first.atOnce.isValid()) << "nothing is read on the calling thread";
    ASSERT_TRUE (first.handedOver.has_value() && first.handedOver->isValid());
    EXPECT_EQ (first.handedOver->getWidth(), 200);
    // A single request shows the picture went straight into the cache's file and was not fetched a
    // second time to decode it.
    EXPECT_EQ (requestsFor ("avatar/" + hash), 1) << "one download, straight into the cache";
    EXPECT_TRUE (cache().getFileForImage ("Anna@Example.com", "png").existsAsFile());

    // Under another case, at the same size: the picture kept for the first view, at once.
    backend.clearRequests();
    // A name in another case finds the picture kept for the first view. Equal pixel data shows the
    // same decoded image is returned, not a second decode.
    const auto again = ask ("ANNA@EXAMPLE.COM", address, "png");
    ASSERT_TRUE (again.atOnce.isValid());
    EXPECT_EQ (again.atOnce.getPixelData(), first.handedOver->getPixelData());

    // At another size it is decoded again from the cache's file.
    const auto smaller = ask ("anna@example.com", address, "png", 50);
    ASSERT_TRUE (smaller.handedOver.has_value() && smaller.handedOver->isValid());
    EXPECT_EQ (smaller.handedOver->getWidth(), 50);
    // The pump gives any late download time to appear in the backend's log before the log is
    // checked.
    TestSupport::pumpFor (100);
    EXPECT_TRUE (backend.getRequests().empty()) << "no network access for a cached picture";
}

TEST_F (ImagesHelpersTest, ANameCachedUnderAnotherCaseAndExtensionIsReadFromTheCache)
{
    // The file is stored under an upper-case extension. forgetListing makes the cacher read the
    // directory again, so the new file is found.
    writePng (cache().getCacheDirectory().getChildFile ("12_123.PNG"), juce::Colours::orange, 16);
    cache().forgetListing();

    // The name is asked for with "jpg" while the file on disk is a PNG. The orange pixel shows it
    // was read from that file and not fetched.
    const auto picture = ask ("12_123", pageUrl ("images/strings.png"), "jpg");

    ASSERT_TRUE (picture.handedOver.has_value() && picture.handedOver->isValid());
    EXPECT_EQ (picture.handedOver->getPixelAt (8, 8), juce::Colours::orange);
    TestSupport::pumpFor (100);
    EXPECT_TRUE (backend.getRequests().empty());
}

TEST_F (ImagesHelpersTest, ProductPicturesFromTheBackendDecode)
{
    const auto picture = ask ("7_100", pageUrl ("images/strings.png"), "jpg");

    ASSERT_TRUE (picture.handedOver.has_value() && picture.handedOver->isValid());
    // The picture is stored under the extension asked for, even though the backend serves it from
    // a .png path.
    EXPECT_EQ (picture.handedOver->getWidth(), DemoImages::productImageSize);
    EXPECT_TRUE (cache().getFileForImage ("7_100", "jpg").existsAsFile());
}

// An answer that is no picture by its first bytes is not stored; one that begins as a picture
// is stored and handed over as a null image when it does not decode.
TEST_F (ImagesHelpersTest, AnswersThatAreNoPictureAreNotStoredAndDamagedPicturesGiveANullImage)
{
    const auto picture = DemoImages::makeProductPng ("products/VX-1001");
    auto damaged = picture;
    // Flipping the bits of a middle byte leaves the start of the file intact, so the answer still
    // begins as a picture but cannot decode.
    damaged[damaged.size() / 2] ^= 0x55;

    struct Case
    {
        DevBackend::Reply reply;
        bool stored;
    };

    const std::map<std::string, Case> replies {
        { "/odd/notfound.png", { { 404, "missing" }, false } },
        { "/odd/empty.png", { { 200, "", "image/png" }, false } },
        { "/odd/fourbytes.png", { { 200, "\x89PNG", "image/png" }, false } },
        { "/odd/text.png", { { 200, "this is not a picture", "image/png" }, false } },
        { "/odd/page.png",
          { { 200, "<!DOCTYPE html><html><body>Sign in to the network</body></html>", "text/html" }, false } },
        { "/odd/damaged.png", { { 200, damaged, "image/png" }, true } },
        { "/odd/halfapng.png", { { 200, picture.substr (0, picture.size() / 2), "image/png" }, true } },
    };

    // One handler answers every path under "/odd/". replies.at throws for any endpoint that is not
    // in the table.
    backend.setPage ("/odd/",
                     [replies] (const DevBackend::Request& request) { return replies.at (request.endpoint).reply; });

    for (const auto& [path, c] : replies)
    {
        SCOPED_TRACE (path);
        const auto name = juce::File (path).getFileNameWithoutExtension();
        const auto relativePath = juce::String (path).substring (1);

        // Stored cases wait up to 5000 ms for their callback. The others wait only 300 ms, because
        // nothing is expected to be handed over.
        const auto asked = ask (name, pageUrl (relativePath), "png", 1000, c.stored ? 5000 : 300);
        // The test waits until no download is under way, then flushes the message thread, so any
        // callback queued by the download has run before the checks.
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cache().getNumDownloadsUnderWay() == 0; }));
        TestSupport::flushMessageThread();
        // Exactly one request for each path shows a failed answer is not tried again.
        EXPECT_EQ (requestsFor (relativePath), 1);
        EXPECT_EQ (cache().containsImage (name), c.stored);

        if (c.stored)
            EXPECT_TRUE (asked.handedOver.has_value() && ! asked.handedOver->isValid()) << "handed over as no picture";
        else
            EXPECT_FALSE (asked.handedOver.has_value()) << "a failed download hands nothing over";
    }
}

TEST_F (ImagesHelpersTest, AnUnreachableAddressHandsNothingOverAndLeavesNoFile)
{
    // unusedPort gives a port nothing listens on, so the connection is refused.
    const juce::URL deadAddress ("http://127.0.0.1:" + juce::String (unusedPort()) + "/images/gone.png");

    const auto asked = ask ("gone", deadAddress, "png", 1000, 300);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return cache().getNumDownloadsUnderWay() == 0; }));
    EXPECT_FALSE (asked.atOnce.isValid());
    EXPECT_FALSE (asked.handedOver.has_value());
    EXPECT_FALSE (cache().containsImage ("gone")) << "a download that made no connection leaves no file";
}

TEST_F (ImagesHelpersTest, AHostThatNeverAnswersIsGivenUpAfterTheConnectionTimeOut)
{
    backend.setPage ("/silent/",
                     [] (const DevBackend::Request&) { return DevBackend::Reply { 200, "never sent", "image/png", 60000 }; });

    // A wait of 0 makes ask return straight away. The test then waits on the cacher's count of
    // downloads under way instead.
    const auto asked = ask ("silent", pageUrl ("silent/picture.png"), "png", 1000, 0);
    EXPECT_FALSE (asked.atOnce.isValid());

    // Long before the reply would come.
    EXPECT_TRUE (TestSupport::pumpUntil ([this] { return cache().getNumDownloadsUnderWay() == 0; }, 30000));
    EXPECT_FALSE (cache().containsImage ("silent"));
}

TEST_F (ImagesHelpersTest, OnlyWebAddressesAreReadOrQueued)
{
    // A real PNG file on disk, so a refusal cannot be put down to a missing file.
    const auto onDisk = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("secret.png");
    writePng (onDisk, juce::Colours::green, 8);

    // Two file addresses, an ftp address and an empty URL. None of them uses a web scheme, and
    // each must be refused before any read.
    for (const auto& address : { juce::URL (onDisk), juce::URL ("file://" + onDisk.getFullPathName()),
                                 juce::URL ("ftp://127.0.0.1/picture.png"), juce::URL() })
    {
        SCOPED_TRACE (address.toString (true).toStdString());
        const auto asked = ask ("picked", address, "png", 1000, 100);
        EXPECT_FALSE (asked.atOnce.isValid());
        EXPECT_FALSE (asked.handedOver.has_value());
        EXPECT_FALSE (QV_ImagesHelpers::isReadableAddress (address));
    }

    // The pump gives any copy into the cache time to happen before the cache is checked.
    TestSupport::pumpFor (300);
    EXPECT_FALSE (cache().containsImage ("picked")) << "nothing copied into the cache either";

    // The scheme is matched without regard to case.
    EXPECT_TRUE (QV_ImagesHelpers::isReadableAddress (juce::URL ("HTTPS://example.com/a.png")));
    EXPECT_TRUE (QV_ImagesHelpers::isReadableAddress (pageUrl ("images/a.png")));
}

TEST_F (ImagesHelpersTest, TheAccountPlaceholderIsTheAvatarServicesGenericPicture)
{
    const juce::URL placeholder (QV_ImagesHelpers::QV_AccountPlaceholderURL);
    EXPECT_TRUE (placeholder.getSubPath().endsWith ("avatar/"));
    EXPECT_EQ (placeholder.getParameterNames(), juce::StringArray ({ "s", "d" }));
    EXPECT_EQ (placeholder.getParameterValues(), juce::StringArray ({ "200", "mp" }));
    EXPECT_EQ (QV_ImagesHelpers::QV_AccountPlaceholderName, "QV_AccountPlaceholder");

    // The development backend serves the same path as the generic picture.
    const auto served = ask (QV_ImagesHelpers::QV_AccountPlaceholderName, pageUrl ("avatar/?s=200&d=mp"), "png");
    ASSERT_TRUE (served.handedOver.has_value() && served.handedOver->isValid());
    EXPECT_EQ (served.handedOver->getWidth(), 200);
    // The name is checked in lower case, which shows cache names match without regard to case.
    EXPECT_TRUE (cache().containsImage ("qv_accountplaceholder"));
}

//==============================================================================
TEST_F (ImagesHelpersTest, AFetchForADeletedReceiverOrAFailedDownloadHandsNothingOver)
{
    // Every path under "/odd/" answers 404, so the second request below fails.
    backend.setPage ("/odd/", [] (const DevBackend::Request&) { return DevBackend::Reply { 404, "missing" }; });
    int calls = 0;

    auto gone = std::make_unique<juce::Component>();
    // The receiver is deleted right after asking, so its download goes on but its callback must
    // not run.
    QV_ImagesHelpers::getPictureForView (*themes, "gone", pageUrl ("images/strings.png"), "jpg", 100, *gone,
                                         [&] (juce::Image) { ++calls; });
    gone.reset();

    QV_ImagesHelpers::getPictureForView (*themes, "missing", pageUrl ("odd/missing.png"), "png", 100, receiver,
                                         [&] (juce::Image) { ++calls; });

    // The first download still completes into the cache even though its receiver is gone.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cache().containsImage ("gone") && requestsFor ("odd/missing.png") == 1; }));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return cache().getNumDownloadsUnderWay() == 0; }));
    // The flush and the extra pump give any late callback time to run and raise calls before calls
    // is checked.
    TestSupport::flushMessageThread();
    TestSupport::pumpFor (200);
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (cache().containsImage ("missing"));
}
