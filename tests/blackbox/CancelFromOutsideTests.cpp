#include "tests/blackbox/CardButtonLayout.h"
#include "tests/blackbox/FromOutsideFixture.h"

#include "services/LocalStoreFilePaths.h"
#include "services/platform/DiskImage.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// CANCEL on a card at each stage of its job, with a large image, as a user clicks it: the card
// goes back to INSTALL, and the job leaves nothing behind and installs nothing. The stages are
// reached from outside: the backend holds every reply while a file exists (the link request
// waits), or sends its bodies slowly (the download runs). The check of an image just downloaded
// is too short to be hit from outside; the job's own tests cancel it there.

using namespace ProgramHarness;

namespace
{
const DemoAccount& account()
{
    return DemoAccounts::all().front();
}

struct Stage
{
    const char* name;
    int imageMebibytes;
    int rateLimitMebibytesPerSecond; // 0: as fast as the backend can send
    bool downloadsTheImage;          // else the job is cancelled before it asks for the image
};

// Printed by the test's name, not as the object's bytes.
void PrintTo (const Stage& stage, std::ostream* out)
{
    *out << stage.name;
}

class CancelFromOutside : public FromOutsideFixture, public ::testing::WithParamInterface<Stage>
{
protected:
    CancelFromOutside()
        : FromOutsideFixture ("cancel-from-outside")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
        holdFile = folder.getChildFile ("hold-replies");
    }

    void TearDown() override
    {
        holdFile.deleteFile();
        FromOutsideFixture::TearDown();
    }

    double shareOfButtonIn (juce::Colour colour) const { return layout.shareIn (Windows::screenshot (window), colour); }

    bool showsInstall() const { return shareOfButtonIn (layout.installColour) > 0.3; }
    bool showsCancel() const { return shareOfButtonIn (layout.cancelColour) > 0.3; }

    const DemoProduct& product() const { return *DemoCatalogue::findProduct (layout.productId); }

    juce::String imageUrl() const
    {
        return DemoDownloads::imageUrl (product(), "http://127.0.0.1:" + std::to_string (backend->getPort()) + "/");
    }

    /** Image files, partial ones included, and volumes the jobs left. */
    static int leftInDownloads()
    {
        const auto& downloads = LocalStoreFilePaths::tempDownloadsDirectoryPath;
        return downloads.getNumberOfChildFiles (juce::File::findFiles) +
               DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findDirectories);
    }

    juce::File versionFile() const
    {
        return LocalStoreFilePaths::versionDirectoryPath.getChildFile (juce::String (product().code) + "_version.txt");
    }

    /** Asks the backend for the large image once, so that it is made before the job asks for
        it (making it takes longer than the download waits for an answer). */
    bool makeTheImage() const
    {
        int status = 0;
        const auto stream =
            juce::URL (imageUrl())
                .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                        .withConnectionTimeoutMs (120000)
                                        .withStatusCode (&status));
        return stream != nullptr && status == 200;
    }

    /** Clicks the button as a user does: a click within the double-click time of the one before
        would be the second of a double click, which the card ignores on purpose. */
    void clickTheButton()
    {
        const auto doubleClickEnds = lastClickAt + juce::MouseEvent::getDoubleClickTimeout() + 100;

        while (juce::Time::getMillisecondCounter() < doubleClickEnds)
            juce::Thread::sleep (10);

        ASSERT_TRUE (Windows::clickAt (window, layout.button.getCentre()));
        lastClickAt = juce::Time::getMillisecondCounter();

        // Off the button, so that it is seen without its hover shade.
        ASSERT_TRUE (Windows::movePointerTo (window, { 12, Windows::geometry (window).getHeight() - 12 }));
    }

    /** Waits until the job has reached the stage; false when it ran past it. */
    bool reachTheStage (const Stage& stage) const
    {
        if (! stage.downloadsTheImage)
            return backend->waitForRequest ("POST installer/download", 20000);

        return waitFor ([] { return partialImageSize() > 8 * 1024 * 1024; }, 60000, 5);
    }

    CardButtonLayout layout;
    unsigned long window = 0;
    juce::File holdFile;
    juce::uint32 lastClickAt = 0;
};

TEST_P (CancelFromOutside, TheCardIsReadyAgainAndTheJobLeavesNothing)
{
    const auto& stage = GetParam();
    juce::StringArray options { "--large-images", juce::String (stage.imageMebibytes) };

    if (stage.rateLimitMebibytesPerSecond > 0)
        options.addArray ({ "--rate-limit", juce::String (stage.rateLimitMebibytesPerSecond) });

    if (! stage.downloadsTheImage)
        options.addArray ({ "--hold-replies-while", holdFile.getFullPathName() });

    ASSERT_TRUE (startTheBackend (0, options));
    layout = CardButtonLayout::measure (backend->getPort());
    ASSERT_TRUE (layout.isValid()) << "no card shows INSTALL in this process";
    ASSERT_NE (layout.installColour, layout.cancelColour);

    if (stage.downloadsTheImage)
    {
        ASSERT_TRUE (makeTheImage());
    }

    ASSERT_TRUE (startTheApplication (*backend));
    window = waitForTheLoginPage();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (signInFromTheLoginPage (window, account()));
    ASSERT_TRUE (waitFor ([this] { return showsInstall(); }, 30000)) << "no INSTALL where this process showed it";

    if (! stage.downloadsTheImage)
    {
        ASSERT_TRUE (holdFile.create().wasOk());
    }

    ASSERT_NO_FATAL_FAILURE (clickTheButton());
    ASSERT_TRUE (waitFor ([this] { return showsCancel(); }, 30000)) << "the job did not start";

    const auto reached = reachTheStage (stage);

    if (! reached && versionFile().exists())
        GTEST_SKIP() << "the job ran past the stage before it was seen";

    ASSERT_TRUE (reached) << "the job did not reach the stage\n" << requests() << appOutput();
    ASSERT_NO_FATAL_FAILURE (clickTheButton());

    EXPECT_TRUE (waitFor ([this] { return showsInstall(); }, 20000)) << "the card does not show INSTALL again";

    holdFile.deleteFile();

    // The job winds down behind the card: its image goes, and nothing is installed.
    EXPECT_TRUE (waitFor ([] { return leftInDownloads() == 0; }, 20000)) << "the job left its image behind";
    EXPECT_TRUE (showsInstall());

    closeAndExpectTheProgramEnded (window);
    EXPECT_FALSE (versionFile().exists()) << "the cancelled job installed its product";

    if (! stage.downloadsTheImage)
    {
        EXPECT_EQ (countRequests ("GET /downloads/products/"), 0) << "the job went on after its link\n" << requests();
    }
}

INSTANTIATE_TEST_SUITE_P (Stages, CancelFromOutside,
                          ::testing::Values (Stage { "WaitingForItsLink", 256, 0, false },
                                             Stage { "Downloading", 256, 16, true }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
