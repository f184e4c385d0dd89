#include "kit/images/QV_ImagesHelpers.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/support/DevBackendFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoImages.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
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
    void serve (DevBackend& server) override { DemoImages::registerPages (server); }

    void SetUp() override
    {
        TestSupport::wipeLocalStore();
        themes = std::make_unique<QV_GraphicThemes>();
        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());
    }

    juce::URL pageUrl (const juce::String& path) const { return juce::URL (juce::String (backend.getBaseUrl()) + path); }

    /** How many requests the backend has had for the path, query left out. */
    int requestsFor (const juce::String& path) const
    {
        const auto requests = backend.getRequests();
        return (int) std::count_if (requests.begin(), requests.end(),
                                    [&] (const DevBackend::Request& r) { return r.endpoint == ("/" + path).toStdString(); });
    }

    QV_ImagesCacher& cache() { return themes->imagesCacher; }

    std::unique_ptr<QV_GraphicThemes> themes;
};
} // namespace

//==============================================================================
TEST_F (ImagesHelpersTest, TheFirstRequestReadsTheAddressAndQueuesItThenTheCacheAnswers)
{
    const auto hash = juce::MD5 (juce::String ("anna@example.com").toUTF8()).toHexString();
    const auto address = pageUrl ("avatar/" + hash + "?s=200&d=mp");

    const auto first = QV_ImagesHelpers::getImageFromCacheOrURL (*themes, "Anna@Example.com", address, "png");
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 200);

    // The queued download fetches it a second time, into the cache.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cache().getImage ("anna@example.com", {}).isValid(); }));
    EXPECT_EQ (requestsFor ("avatar/" + hash), 2);
    EXPECT_TRUE (cache().getFileForImage ("Anna@Example.com", "png").existsAsFile());

    backend.clearRequests();
    const auto again = QV_ImagesHelpers::getImageFromCacheOrURL (*themes, "ANNA@EXAMPLE.COM", address, "png");
    ASSERT_TRUE (again.isValid());
    EXPECT_EQ (again.getPixelAt (100, 100), first.getPixelAt (100, 100));
    TestSupport::pumpFor (100);
    EXPECT_TRUE (backend.getRequests().empty()) << "no network access for a cached picture";
}

TEST_F (ImagesHelpersTest, ANameCachedUnderAnotherCaseAndExtensionIsReadFromTheCache)
{
    writePng (cache().getCacheDirectory().getChildFile ("12_123.PNG"), juce::Colours::orange, 16);

    const auto image = QV_ImagesHelpers::getImageFromCacheOrURL (*themes, "12_123", pageUrl ("images/strings.png"), "jpg");

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (8, 8), juce::Colours::orange);
    TestSupport::pumpFor (100);
    EXPECT_TRUE (backend.getRequests().empty());
}

TEST_F (ImagesHelpersTest, ProductPicturesFromTheBackendDecode)
{
    const auto image = QV_ImagesHelpers::getImageFromCacheOrURL (*themes, "7_100", pageUrl ("images/strings.png"), "jpg");

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), DemoImages::productImageSize);
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cache().getFileForImage ("7_100", "jpg").existsAsFile(); }));
}

TEST_F (ImagesHelpersTest, AnswersThatAreNoPictureGiveANullImageAndLeaveADownloadQueued)
{
    const auto picture = DemoImages::makeProductPng ("products/VX-1001");
    auto damaged = picture;
    damaged[damaged.size() / 2] ^= 0x55;

    const std::map<std::string, DevBackend::Reply> replies {
        { "/odd/notfound.png", { 404, "missing" } },
        { "/odd/empty.png", { 200, "", "image/png" } },
        { "/odd/fourbytes.png", { 200, "\x89PNG", "image/png" } },
        { "/odd/text.png", { 200, "this is not a picture", "image/png" } },
        { "/odd/damaged.png", { 200, damaged, "image/png" } },
        { "/odd/halfapng.png", { 200, picture.substr (0, picture.size() / 2), "image/png" } },
    };

    backend.setPage ("/odd/", [replies] (const DevBackend::Request& request) { return replies.at (request.endpoint); });

    for (const auto& [path, reply] : replies)
    {
        SCOPED_TRACE (path);
        const auto name = juce::File (path).getFileNameWithoutExtension();
        const auto relativePath = juce::String (path).substring (1);

        EXPECT_FALSE (QV_ImagesHelpers::getImageFromCacheOrURL (*themes, name, pageUrl (relativePath), "png").isValid());
        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return requestsFor (relativePath) == 2; }, 3000)) << "read once, queued once";

        // What was stored is read from the cache the next time, and is no picture either.
        if (reply.status == 200 && TestSupport::pumpUntil ([&] { return cache().containsImage (name); }, 3000))
        {
            EXPECT_FALSE (QV_ImagesHelpers::getImageFromCacheOrURL (*themes, name, pageUrl (relativePath), "png").isValid());
        }
    }
}

TEST_F (ImagesHelpersTest, AnUnreachableAddressGivesANullImage)
{
    const juce::URL deadAddress ("http://127.0.0.1:" + juce::String (unusedPort()) + "/images/gone.png");

    const auto image = QV_ImagesHelpers::getImageFromCacheOrURL (*themes, "gone", deadAddress, "png");

    EXPECT_FALSE (image.isValid());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return cache().getNumDownloadsUnderWay() == 0; }));
    EXPECT_FALSE (cache().containsImage ("gone")) << "a download that made no connection leaves no file";
}

TEST_F (ImagesHelpersTest, AHostThatNeverAnswersIsGivenUpAfterTheConnectionTimeOut)
{
    backend.setPage ("/silent/",
                     [] (const DevBackend::Request&) { return DevBackend::Reply { 200, "never sent", "image/png", 60000 }; });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto image = QV_ImagesHelpers::getImageFromCacheOrURL (*themes, "silent", pageUrl ("silent/picture.png"), "png");
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_FALSE (image.isValid());
    EXPECT_LT (waited, 30000.0) << "the read gives up long before the reply would come";
}

TEST_F (ImagesHelpersTest, OnlyWebAddressesAreReadOrQueued)
{
    const auto onDisk = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("secret.png");
    writePng (onDisk, juce::Colours::green, 8);

    for (const auto& address : { juce::URL (onDisk), juce::URL ("file://" + onDisk.getFullPathName()),
                                 juce::URL ("ftp://127.0.0.1/picture.png"), juce::URL() })
    {
        SCOPED_TRACE (address.toString (true).toStdString());
        EXPECT_FALSE (QV_ImagesHelpers::getImageFromCacheOrURL (*themes, "picked", address, "png").isValid());
        EXPECT_FALSE (QV_ImagesHelpers::isReadableAddress (address));
    }

    TestSupport::pumpFor (300);
    EXPECT_FALSE (cache().containsImage ("picked")) << "nothing copied into the cache either";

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
    const auto served = QV_ImagesHelpers::getImageFromCacheOrURL (
        *themes, QV_ImagesHelpers::QV_AccountPlaceholderName, pageUrl ("avatar/?s=200&d=mp"), "png");
    ASSERT_TRUE (served.isValid());
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cache().getImage ("qv_accountplaceholder", {}).isValid(); }));

    // Once cached, the placeholder comes from the cache whatever the service's address.
    const auto cached = QV_ImagesHelpers::getAccountPlaceHolderImage (*themes);
    ASSERT_TRUE (cached.isValid());
    EXPECT_EQ (cached.getWidth(), 200);
    EXPECT_EQ (cached.getPixelAt (100, 60), served.getPixelAt (100, 60));
}

//==============================================================================
TEST_F (ImagesHelpersTest, AFetchReadsNothingAtOnceAndHandsThePictureOverWhenItArrives)
{
    juce::Component receiver;
    juce::Image arrived;
    int calls = 0;

    const auto immediate = QV_ImagesHelpers::getCachedImageOrFetch (*themes, "7_100", pageUrl ("images/strings.png"), "jpg", receiver,
                                                                    [&] (juce::Image image)
                                                                    {
                                                                        ++calls;
                                                                        arrived = image;
                                                                    });

    EXPECT_FALSE (immediate.isValid());
    EXPECT_EQ (requestsFor ("images/strings.png"), 0) << "the address is not read on the calling thread";

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return calls > 0; }));
    ASSERT_TRUE (arrived.isValid());
    EXPECT_EQ (arrived.getWidth(), DemoImages::productImageSize);
    EXPECT_EQ (requestsFor ("images/strings.png"), 1) << "one download, straight into the cache";

    const auto cached = QV_ImagesHelpers::getCachedImageOrFetch (*themes, "7_100", pageUrl ("images/strings.png"), "jpg", receiver,
                                                                 [&] (juce::Image) { ++calls; });
    EXPECT_TRUE (cached.isValid());
    TestSupport::pumpFor (100);
    EXPECT_EQ (calls, 1) << "a cached picture is returned, not handed over again";
}

TEST_F (ImagesHelpersTest, AFetchForADeletedReceiverOrAFailedDownloadHandsNothingOver)
{
    backend.setPage ("/odd/", [] (const DevBackend::Request&) { return DevBackend::Reply { 404, "missing" }; });
    int calls = 0;

    auto receiver = std::make_unique<juce::Component>();
    QV_ImagesHelpers::getCachedImageOrFetch (*themes, "gone", pageUrl ("images/strings.png"), "jpg", *receiver,
                                             [&] (juce::Image) { ++calls; });
    receiver.reset();

    juce::Component stays;
    QV_ImagesHelpers::getCachedImageOrFetch (*themes, "missing", pageUrl ("odd/missing.png"), "png", stays,
                                             [&] (juce::Image) { ++calls; });

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return cache().containsImage ("gone") && requestsFor ("odd/missing.png") == 1; }));
    TestSupport::pumpFor (200);
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (cache().containsImage ("missing"));
}
