/*
 * Checks the pictures that DemoImages serves through the DevBackend fixture. The fetch helper
 * sends a JUCE URL request to the fixture's base URL and collects the status, Content-Type and
 * body, and decode turns the body back into an image. Each test can then check both the HTTP
 * answer and the pixels. The tests cover sizes and 404 paths, pictures that differ per hash or
 * product and stay stable, and every picture path that the demo catalogue and demo accounts hand
 * out.
 */
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoImages.h"
#include "tests/support/DevBackendFixture.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

namespace
{
// Stays at status 0 and an empty body when no stream can be opened, so a failed connection never
// looks like a real answer.
struct Answer
{
    int status = 0;
    juce::String contentType;
    juce::MemoryBlock body;
};

// Appends the path exactly as given to the base URL, so callers pass it without the base. A
// missing Content-Type header reads as an empty string.
Answer fetch (const DevBackend& backend, const juce::String& path)
{
    Answer answer;
    juce::StringPairArray headers;
    // inAddress keeps any query such as "?s=64" in the address as written, and the five-second
    // timeout bounds a hung server.
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (5000)
                             .withStatusCode (&answer.status)
                             .withResponseHeaders (&headers);

    if (auto stream = juce::URL (juce::String (backend.getBaseUrl()) + path).createInputStream (options))
        stream->readIntoMemoryBlock (answer.body);

    answer.contentType = headers["Content-Type"];
    return answer;
}

// A body that is empty or not an image gives a null image of width and height 0. This is why the
// 404 cases expect size 0.
juce::Image decode (const Answer& answer)
{
    return juce::ImageFileFormat::loadFrom (answer.body.getData(), answer.body.getSize());
}

class DemoImagesTest : public DevBackendFixture
{
protected:
    // Only the DemoImages pages are registered, so every path they don't claim falls through to
    // 404.
    void serve (DevBackend& server) override { DemoImages::registerPages (server); }
};

// Two fixed 32-character hex hashes. The table derives its bad cases from the first one.
const juce::String hashA = "0bc83cb571cd1c50ba6f3e8a78ef1346";
const juce::String hashB = "5d41402abc4b2a76b9719d911017c592";

//==============================================================================
TEST_F (DemoImagesTest, PicturePagesAnswerPngOfTheirSizeAndEverythingElseBelowThem404)
{
    struct Case
    {
        juce::String path;
        int status, size;
    };

    // Size rules as traced here: s=64 gives 64, while a missing or oversized s (for example
    // 100000) falls back to 200. An upper-case hash is accepted. A shortened hash, a non-hex "g",
    // an extra segment, a non-png or nameless image, and ".." all give 404.
    const Case cases[] {
        { "avatar/" + hashA + "?s=200&d=mp", 200, 200 },
        { "avatar/" + hashA.toUpperCase(), 200, 200 },
        { "avatar/?s=200&d=mp", 200, 200 },
        { "avatar/?s=64&d=mp", 200, 64 },
        { "avatar/?s=100000&d=mp", 200, 200 },
        { "images/strings.png", 200, DemoImages::productImageSize },
        { "images/Grand%20Piano%2012.png", 200, DemoImages::productImageSize },
        { "avatar/" + hashA.dropLastCharacters (1), 404, 0 },
        { "avatar/" + hashA.replace ("0", "g"), 404, 0 },
        { "avatar/" + hashA + "/more", 404, 0 },
        { "images/", 404, 0 },
        { "images/.png", 404, 0 },
        { "images/strings.jpg", 404, 0 },
        { "images/products/strings.png", 200, DemoImages::productImageSize },
        { "images/products/.png", 404, 0 },
        { "images/../avatar/x.png", 404, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto answer = fetch (backend, c.path);
        EXPECT_EQ (answer.status, c.status);

        // Decoding also runs on the 404 cases, where the 0x0 result confirms the body is not a
        // picture.
        const auto image = decode (answer);
        EXPECT_EQ (image.getWidth(), c.size);
        EXPECT_EQ (image.getHeight(), c.size);

        // Content-Type is only checked for 200 answers, because an error answer may carry any
        // type.
        if (c.status == 200)
        {
            EXPECT_EQ (answer.contentType, "image/png");
        }
    }
}

TEST_F (DemoImagesTest, EachAccountAndProductHasItsOwnStablePicture)
{
    // Two different hashes plus the hashless placeholder, all at the default size.
    const auto a = fetch (backend, "avatar/" + hashA + "?s=200&d=mp");
    const auto b = fetch (backend, "avatar/" + hashB + "?s=200&d=mp");
    const auto placeholder = fetch (backend, "avatar/?s=200&d=mp");

    // Fetching the same hash twice must give byte-identical bodies, which shows the picture is
    // derived from the hash and not random.
    EXPECT_EQ (a.body, fetch (backend, "avatar/" + hashA + "?s=200&d=mp").body);
    // The corner pixel sits in the background, so it shows that each hash and the placeholder get
    // their own colour.
    EXPECT_NE (decode (a).getPixelAt (4, 4), decode (b).getPixelAt (4, 4));
    EXPECT_NE (decode (a).getPixelAt (4, 4), decode (placeholder).getPixelAt (4, 4));

    // Head and background differ: the picture is not one flat colour.
    const auto picture = decode (a);
    EXPECT_NE (picture.getPixelAt (100, 60), picture.getPixelAt (4, 4));

    // Product pictures differ by file name just as avatars differ by hash.
    const auto strings = decode (fetch (backend, "images/strings.png"));
    const auto piano = decode (fetch (backend, "images/piano.png"));
    EXPECT_NE (strings.getPixelAt (20, 20), piano.getPixelAt (20, 20));
}
} // namespace

// Every picture address the demo data hands out answers with a picture.
TEST_F (DemoImagesTest, EveryPictureOfTheDemoDataIsServed)
{
    const auto base = backend.getBaseUrl();
    juce::StringArray paths;

    // iconUrl gives a full address. Cutting it after the base leaves the relative path that fetch
    // expects, and an address without the base becomes empty.
    for (const auto& product : DemoCatalogue::products())
        paths.add (juce::String (DemoCatalogue::iconUrl (product, base)).fromFirstOccurrenceOf (base, false, false));

    // Accounts without a profile picture are skipped, and the rest are passed to fetch as relative
    // paths.
    for (const auto& account : DemoAccounts::all())
        if (! account.profileImagePath.empty())
            paths.add (account.profileImagePath);

    // Guards against an empty demo data set, which would let the loop below pass without checking
    // anything.
    ASSERT_GT (paths.size(), 1);

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        const auto answer = fetch (backend, path);
        EXPECT_EQ (answer.status, 200);
        EXPECT_TRUE (decode (answer).isValid());
    }
}
