/*
 * Exercises the development backend's download-link and version endpoints and the disk images it
 * serves. DemoDownloadsTest wraps both POSTs, fetches served files by address, and decides from
 * the demo tables whether an account may have a product. Several tests save a fetched image under
 * the local store's temporary downloads folder and mount it through DiskImage; TearDown unmounts
 * every volume under the mount root and wipes the local store, so each test starts empty. The
 * payload and image-bomb tests switch a backend-wide image setting and switch it back after
 * fetching.
 */
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/DemoDownloads.h"

#include "services/LocalStoreFilePaths.h"
#include "services/Product.h"
#include "services/platform/DiskImage.h"
#include "tests/support/BackendRequests.h"
#include "tests/backend/DemoDataFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class DemoDownloadsTest : public DemoDataFixture
{
protected:
    void TearDown() override
    {
        // Unmounts each directory under DiskImage's mount root by name, whether or not this test
        // mounted it, so no volume outlives the test.
        for (const auto& volume : DiskImage::mountRoot().findChildFiles (juce::File::findDirectories, false))
            DiskImage::unmount (volume.getFileName());

        TestSupport::wipeLocalStore();
    }

    // The defaults name the system and architecture the backend serves images for; an empty apiKey
    // means the fixture's own key, so only a non-empty key overrides it.
    BackendRequests::Reply downloadLink (const juce::String& productId,
                                         const juce::String& token,
                                         const juce::String& os = "Mac OSX",
                                         const juce::String& arch = "64bit",
                                         const juce::String& apiKey = {})
    {
        juce::StringPairArray parameters;
        parameters.set ("product", productId);
        parameters.set ("os", os);
        parameters.set ("arch", arch);
        return BackendRequests::post (apiBase, "installer/download", parameters,
                                      BackendRequests::headers (apiKey.isEmpty() ? key : apiKey, token));
    }

    BackendRequests::Reply version (const juce::String& token, const juce::String& os = "Mac OSX")
    {
        juce::StringPairArray parameters;
        parameters.set ("os", os);
        return BackendRequests::post (apiBase, "installer/version", parameters, BackendRequests::headers (key, token));
    }

    /** The file at the address, or an empty block when it does not answer 200. */
    static juce::MemoryBlock fetch (const juce::String& address)
    {
        // Status stays 0 when no stream opens, and content is read only on 200, so a 404 and a
        // failed connection both give the empty block the tests compare with size 0.
        int status = 0;
        juce::MemoryBlock content;
        const auto stream = juce::URL (address).createInputStream (
            juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withStatusCode (&status));

        if (stream != nullptr && status == 200)
            stream->readIntoMemoryBlock (content);

        return content;
    }

    // With isFree below, decides the expected outcome: a product is linked only if the account
    // owns it or it is free.
    static bool owns (const DemoAccount& account, int id)
    {
        const auto& owned = account.ownedProducts;
        return std::find (owned.begin(), owned.end(), id) != owned.end();
    }

    static bool isFree (int id)
    {
        const auto& free = DemoCatalogue::freeProducts();
        return std::find (free.begin(), free.end(), id) != free.end();
    }
};

//==============================================================================
TEST_F (DemoDownloadsTest, GivesALinkForEveryOwnedOrFreeProductAndRefusesTheRest)
{
    // Both counters must end above zero, which proves the tables exercise both the granted and the
    // refused branch.
    int links = 0, refusals = 0;

    for (const auto& account : DemoAccounts::all())
    {
        for (const auto& product : DemoCatalogue::products())
        {
            SCOPED_TRACE (account.email + " / " + product.code);
            const auto reply = downloadLink (juce::String (product.id), account.token);
            ASSERT_EQ (reply.status, 200);

            const auto xml = reply.xml();
            ASSERT_NE (xml, nullptr);

            // Granted: status 1, the image address on the running backend, the image's file name,
            // and the product name as the executable; otherwise status 0, an error text and no
            // file element.
            if (owns (account, product.id) || isFree (product.id))
            {
                ++links;
                EXPECT_EQ (childText (*xml, "status"), "1");
                EXPECT_EQ (childText (*xml, "error"), "");
                EXPECT_EQ (childText (*xml, "file"), juce::String (DemoDownloads::imageUrl (product, backend.getBaseUrl())));
                EXPECT_EQ (childText (*xml, "filename"), DemoDownloads::imageDetails (product).imageFileName);
                EXPECT_EQ (childText (*xml, "executable"), juce::String (product.name));
            }
            else
            {
                ++refusals;
                EXPECT_EQ (childText (*xml, "status"), "0");
                EXPECT_NE (childText (*xml, "error"), "");
                EXPECT_EQ (xml->getChildByName ("file"), nullptr);
            }
        }
    }

    EXPECT_GT (links, 0);
    EXPECT_GT (refusals, 0);
}

TEST_F (DemoDownloadsTest, TheLinkNeedsTheKeyAKnownTokenAKnownProductAndTheSystem)
{
    const auto& account = DemoAccounts::all().front();
    const auto owned = juce::String (account.ownedProducts.front());

    struct Case
    {
        const char* what;
        juce::String product, token, os, arch, apiKey;
        int status;
    };

    // Token faults answer 401 and a wrong key 403; an unknown, missing or non-numeric product id,
    // another system or another architecture are refused in the body with HTTP 200. Every case
    // expects status 0, an error and no file.
    const Case cases[] {
        { "no token", owned, "", "Mac OSX", "64bit", {}, 401 },
        { "unknown token", owned, "dv1-00000000000000000000000000000000", "Mac OSX", "64bit", {}, 401 },
        { "wrong key", owned, account.token, "Mac OSX", "64bit", "7c1e4b2a-0000-4f60-a8b7-2e6d0c9f5a13", 403 },
        { "unknown product", "999", account.token, "Mac OSX", "64bit", {}, 200 },
        { "no product", "", account.token, "Mac OSX", "64bit", {}, 200 },
        { "a product id that is not a number", owned + "x", account.token, "Mac OSX", "64bit", {}, 200 },
        { "another system", owned, account.token, "Linux", "64bit", {}, 200 },
        { "another architecture", owned, account.token, "Mac OSX", "32bit", {}, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reply = downloadLink (c.product, c.token, c.os, c.arch, c.apiKey);
        EXPECT_EQ (reply.status, c.status);

        const auto xml = reply.xml();
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (childText (*xml, "status"), "0");
        EXPECT_NE (childText (*xml, "error"), "");
        EXPECT_EQ (xml->getChildByName ("file"), nullptr);
    }
}

TEST_F (DemoDownloadsTest, TheLinkedImageMountsWithTheInstallerTheLinkNames)
{
    const auto& account = DemoAccounts::all().front();
    const auto xml = downloadLink (juce::String (account.ownedProducts.front()), account.token).xml();
    ASSERT_NE (xml, nullptr);

    const auto content = fetch (childText (*xml, "file"));
    ASSERT_GT (content.getSize(), 0u);

    // The image is saved under the file name the link gives and attached with the executable name
    // as its volume; the installer script found there must contain the product's code.
    const auto image = LocalStoreFilePaths::tempDownloadsDirectoryPath.getChildFile (childText (*xml, "filename"));
    ASSERT_TRUE (image.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (image.replaceWithData (content.getData(), content.getSize()));

    const auto volume = childText (*xml, "executable");
    ASSERT_TRUE (DiskImage::attach (image, volume));
    const auto script = DiskImage::installerScript (image, volume);
    ASSERT_TRUE (script.has_value());
    EXPECT_TRUE (script->existsAsFile());
    EXPECT_TRUE (TestSupport::readFile (*script).contains (DemoCatalogue::findProduct (account.ownedProducts.front())->code));
}

// The backend program's --large-images: every product's image grows by the payload and still
// mounts with its installer, the payload inside the installer's bundle.
TEST_F (DemoDownloadsTest, APayloadMakesEveryProductImageLargerAndItStillMounts)
{
    const auto& account = DemoAccounts::all().front();
    const auto* product = DemoCatalogue::findProduct (account.ownedProducts.front());
    ASSERT_NE (product, nullptr);
    // Measured before the payload is set, for both comparisons below.
    const auto plainSize = DemoDownloads::imageBytes (*product).size();

    // 3 * 1024 * 1024 + 5 = 3145733 bytes.
    constexpr juce::int64 payload = 3 * 1024 * 1024 + 5;
    DemoDownloads::setProductImagePayload (payload);
    const auto xml = downloadLink (juce::String (product->id), account.token).xml();
    ASSERT_NE (xml, nullptr);
    const auto content = fetch (childText (*xml, "file"));
    // Reset as soon as the bytes are fetched, so the final check measures the plain image again.
    DemoDownloads::setProductImagePayload (0);

    // The image grows by at least the payload: at least plainSize + 3145733 bytes.
    EXPECT_GE ((juce::int64) content.getSize(), (juce::int64) plainSize + payload);

    const auto image = LocalStoreFilePaths::tempDownloadsDirectoryPath.getChildFile (childText (*xml, "filename"));
    ASSERT_TRUE (image.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (image.replaceWithData (content.getData(), content.getSize()));
    EXPECT_TRUE (DiskImage::isWhole (image));

    const auto volume = childText (*xml, "executable");
    ASSERT_TRUE (DiskImage::attach (image, volume));
    const auto script = DiskImage::installerScript (image, volume);
    ASSERT_TRUE (script.has_value());
    EXPECT_TRUE (script->existsAsFile());

    // The script sits two levels below the installer's bundle, which must hold
    // Resources/payload.bin of exactly the payload's size.
    const auto bundle = script->getParentDirectory().getParentDirectory();
    EXPECT_EQ (bundle.getChildFile ("Resources/payload.bin").getSize(), payload);
    EXPECT_EQ (DemoDownloads::imageBytes (*product).size(), plainSize) << "without the payload again";
}

// The backend program's --image-bomb: every product's image is a compressed archive bomb of
// that kind, small on the wire, which the check names damaged; the demo images come back after.
TEST_F (DemoDownloadsTest, AnImageBombIsServedAsEveryProductsImage)
{
    const auto& account = DemoAccounts::all().front();
    const auto* product = DemoCatalogue::findProduct (account.ownedProducts.front());
    ASSERT_NE (product, nullptr);
    const auto xml = downloadLink (juce::String (product->id), account.token).xml();
    ASSERT_NE (xml, nullptr);
    // The link is asked for once; the same address serves the bomb while one is set and the demo
    // image afterwards.
    const auto image = LocalStoreFilePaths::tempDownloadsDirectoryPath.getChildFile (childText (*xml, "filename"));
    ASSERT_TRUE (image.getParentDirectory().createDirectory().wasOk());

    for (const auto kind : { ImageBomb::Kind::tarZstd, ImageBomb::Kind::zipDeflate })
    {
        SCOPED_TRACE (ImageBomb::nameOf (kind));
        // Set, fetch, then reset before any check, so the bytes are compared after the backend
        // already serves demo images again.
        ASSERT_TRUE (DemoDownloads::setProductImageBomb (kind));
        const auto content = fetch (childText (*xml, "file"));
        ASSERT_TRUE (DemoDownloads::setProductImageBomb (std::nullopt));

        const std::string bytes (static_cast<const char*> (content.getData()), content.getSize());
        // The served bytes must equal exactly what ImageBomb::make builds for that kind and
        // productImageBombClaim, and isWhole must reject them.
        EXPECT_EQ (bytes, ImageBomb::make (kind, DemoDownloads::productImageBombClaim));
        ASSERT_TRUE (image.replaceWithData (content.getData(), content.getSize()));
        EXPECT_FALSE (DiskImage::isWhole (image));
    }

    // A fetch after both resets must again give an image that isWhole accepts.
    const auto demo = fetch (childText (*xml, "file"));
    ASSERT_TRUE (image.replaceWithData (demo.getData(), demo.getSize()));
    EXPECT_TRUE (DiskImage::isWhole (image)) << "the demo image again";
}

TEST_F (DemoDownloadsTest, OnlyKnownImagesAreServed)
{
    const auto base = juce::String (backend.getBaseUrl());

    // An empty file name, an unknown file, a path climbing out with "..", and an application image
    // the backend does not list; none may return content.
    for (const auto* path : { "downloads/products/", "downloads/products/missing.dmg", "downloads/products/../x",
                              "downloads/application/QuarvelDozezudoVovizi-9.9.9.dmg" })
    {
        SCOPED_TRACE (path);
        EXPECT_EQ (fetch (base + path).getSize(), 0u);
    }
}

//==============================================================================
TEST_F (DemoDownloadsTest, OffersTheNewerApplicationToOneAccountAndTheCurrentOneToTheOthers)
{
    int offeredNewer = 0;

    for (const auto& account : DemoAccounts::all())
    {
        SCOPED_TRACE (account.email);
        const auto reply = version (account.token);
        ASSERT_EQ (reply.status, 200);

        const auto xml = reply.xml();
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (childText (*xml, "status"), "1");

        // Versions are compared with 1.0.11; only the account named by updateAccountEmail must get
        // a newer one with newerBuild, every other account currentBuild, so offeredNewer ends at
        // exactly 1.
        const auto offered = Product::VersionNumber::parse (childText (*xml, "version"));
        const auto build = childText (*xml, "build").getIntValue();
        const auto newer = offered > Product::VersionNumber (1, 0, 11);
        offeredNewer += newer ? 1 : 0;

        EXPECT_EQ (newer, account.email == DemoDownloads::updateAccountEmail);
        EXPECT_EQ (build, newer ? DemoDownloads::newerBuild : DemoDownloads::currentBuild);

        // The application takes the update's address from "filename" and names the file after
        // its last piece.
        const auto address = childText (*xml, "filename");
        EXPECT_TRUE (address.startsWith (backend.getBaseUrl()));
        EXPECT_TRUE (address.fromLastOccurrenceOf ("/", false, false).endsWith (".dmg"));
        // "file" carries the same address, and that address must serve a non-empty image.
        EXPECT_EQ (childText (*xml, "file"), address);
        EXPECT_GT (fetch (address).getSize(), 0u);
    }

    EXPECT_EQ (offeredNewer, 1);
}

TEST_F (DemoDownloadsTest, TheVersionNeedsAKnownTokenAndTheSystem)
{
    // An empty or unknown token is refused with 401 before the system is looked at.
    EXPECT_EQ (version ("").status, 401);
    EXPECT_EQ (version ("dv1-00000000000000000000000000000000").status, 401);

    // A known token with a system the backend does not serve is refused in the body, without a
    // version element.
    const auto xml = version (DemoAccounts::all().front().token, "Windows").xml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (childText (*xml, "status"), "0");
    EXPECT_EQ (xml->getChildByName ("version"), nullptr);
}
} // namespace
