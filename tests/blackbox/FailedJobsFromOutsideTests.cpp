#include "tests/blackbox/FromOutsideFixture.h"

#include "services/LocalStoreFilePaths.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"

#include <gtest/gtest.h>

#include <csignal>

// Product downloads that fail half-way, as the user of the built program meets them: the
// backend killed during the image bodies, and a downloads folder that takes no more bytes.
// Seen from outside: a message box over the dimmed window, the page as it was before the
// installation once the box is closed, "Refresh" working again (Control+R asks for the
// catalogue only while it is enabled), no partial image left, and a later install working.

using namespace ProgramHarness;

namespace
{
/** The account owns two products that "Install All" takes (free ones are left out by
    default): both download at once. */
const DemoAccount& account()
{
    return DemoAccounts::all().at (1);
}

float brightnessAt (const juce::Image& image, juce::Point<int> position)
{
    return image.getPixelAt (position.x, position.y).getPerceivedBrightness();
}


class FailedJobsFromOutside : public FromOutsideFixture
{
protected:
    FailedJobsFromOutside()
        : FromOutsideFixture ("failed-jobs")
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (FromOutsideFixture::SetUp());
        saveSettingsWithTheWelcomePageDone();
    }

    //==============================================================================
    /** Signs the account in by typing and waits until the products page shows and stays
        still; returns that picture of it. */
    juce::Image signInAndWaitForTheList()
    {
        window = waitForTheLoginPage();

        if (window == 0)
            return {};

        EXPECT_TRUE (signInFromTheLoginPage (window, account()));

        // The pointer stays where it is from here on, so that what it hovers looks the same in
        // every picture.
        return stillScreenshot();
    }

    /** A screenshot once the window has stopped changing (pictures loaded, nothing spinning). */
    juce::Image stillScreenshot() { return Windows::stillScreenshot (window, 20000, 700); }

    /** The points near the corners, where the page shows its background or header and no
        message box reaches. */
    std::vector<juce::Point<int>> cornerPoints() const
    {
        const auto size = Windows::geometry (window);
        return { { 12, 12 },
                 { size.getWidth() - 12, 12 },
                 { 12, size.getHeight() - 12 },
                 { size.getWidth() - 12, size.getHeight() - 12 } };
    }

    /** A callout shows: the layer under it dims the whole window, every corner darker than in
        the picture of the page without it. */
    bool isDimmed (const juce::Image& undimmed) const
    {
        const auto now = Windows::screenshot (window);

        if (now.getBounds() != undimmed.getBounds())
            return false;

        for (const auto& point : cornerPoints())
            if (brightnessAt (now, point) > brightnessAt (undimmed, point) * 0.85f)
                return false;

        return true;
    }

    /** Waits for a message box over the page, keeps its picture, and closes it with Escape.
        Returns how many boxes came one after the other. */
    int closeMessageBoxes (const juce::Image& page, const juce::String& pictureName)
    {
        int boxes = 0;

        while (waitFor ([&] { return isDimmed (page); }, boxes == 0 ? 30000 : 3000))
        {
            ++boxes;
            saveScreenshot (pictureName + "-" + juce::String (boxes));

            if (boxes > 4 || ! Windows::key ("Escape"))
                break;

            waitFor ([&] { return ! isDimmed (page); }, 3000);
        }

        return boxes;
    }

    void saveScreenshot (const juce::String& name) const
    {
        FromOutsideFixture::saveScreenshot (Windows::screenshot (window), name + ".png");
    }

    //==============================================================================
    /** Files in the downloads folder, hidden partial images included, the mount root not. */
    static juce::StringArray downloadedFiles()
    {
        juce::StringArray names;

        for (const auto& file :
             LocalStoreFilePaths::tempDownloadsDirectoryPath.findChildFiles (juce::File::findFiles, false))
            names.add (file.getFileName());

        return names;
    }

    /** Downloads under way: their hidden partial images, made once the answer's head came. */
    static int partialImages()
    {
        int count = 0;

        for (const auto& name : downloadedFiles())
            count += name.startsWith (".") ? 1 : 0;

        return count;
    }

    /** The version files the account's "Install All" leaves. */
    static juce::Array<juce::File> versionFiles()
    {
        juce::Array<juce::File> files;

        for (auto id : account().ownedProducts)
        {
            const auto* product = DemoCatalogue::findProduct (id);

            if (product != nullptr && ! product->discontinued)
                files.add (LocalStoreFilePaths::versionDirectoryPath.getChildFile (
                    DemoDownloads::imageDetails (*product).productCode + "_version.txt"));
        }

        return files;
    }

    static bool allInstalled()
    {
        for (const auto& file : versionFiles())
            if (! file.existsAsFile())
                return false;

        return true;
    }

    /** Refresh works again once every job has ended: Control+R asks for the catalogue. */
    void expectRefreshWorks()
    {
        const auto cataloguesBefore = countRequests ("GET installer/families");
        EXPECT_TRUE (pressUntil (
            "ctrl+r", [&] { return countRequests ("GET installer/families") > cataloguesBefore; }, 20000))
            << requests();
    }

    /** After the boxes, the page looks as before the installation: the cards idle again. */
    void expectThePageAsBefore (const juce::Image& page)
    {
        const auto after = stillScreenshot();
        saveScreenshot ("after-the-failure");
        EXPECT_GT (Windows::sameShare (page, after), 0.98) << "see the pictures in " << folder.getFullPathName();
    }

    unsigned long window = 0;
};
} // namespace

TEST_F (FailedJobsFromOutside, TheBackendKilledDuringTheImageBodiesAndStartedAgain)
{
    // Slow bodies, so that the backend can be killed while the images arrive.
    ASSERT_TRUE (startTheBackend (0, juce::StringArray { "--rate-limit", "0.05" }));
    const auto port = backend->getPort();
    ASSERT_TRUE (startTheApplication (*backend));

    const auto page = signInAndWaitForTheList();
    ASSERT_TRUE (page.isValid());
    saveScreenshot ("before-the-installation");

    ASSERT_TRUE (pressUntil (
        "ctrl+shift+a", [&] { return countRequests ("GET /downloads/products/") == 2; }, 30000))
        << requests();
    // Both bodies are on their way (at this rate each takes seconds): the backend dies now.
    ASSERT_TRUE (waitFor ([] { return partialImages() == 2; }, 20000)) << downloadedFiles().joinIntoString (", ");

    ::kill (-backend->getProgram().getPid(), SIGKILL);
    backend->getProgram().terminate (0);
    ASSERT_FALSE (allInstalled());

    ASSERT_TRUE (startTheBackend (port)) << "the port was not free again";

    EXPECT_GE (closeMessageBoxes (page, "message"), 1) << "no message box showed; see " << folder.getFullPathName();
    EXPECT_TRUE (downloadedFiles().isEmpty()) << downloadedFiles().joinIntoString (", ");
    expectThePageAsBefore (page);

    expectRefreshWorks();
    EXPECT_TRUE (pressUntil (
        "ctrl+shift+a", [] { return allInstalled(); }, 60000))
        << requests() << appOutput();

    closeAndExpectTheProgramEnded (window);
}

TEST_F (FailedJobsFromOutside, ADownloadsFolderThatTakesNoMoreBytes)
{
    ASSERT_TRUE (startTheBackend());

    // No file of the program may grow past 128 KiB (a disk image is larger, its settings,
    // logs and pictures are not); a write beyond fails as on a full disk instead of ending
    // the program, since SIGXFSZ is ignored (which exec keeps).
    app = std::make_unique<ChildProgram> (
        juce::File ("/bin/sh"),
        juce::StringArray { "-c", "ulimit -f 256 && trap '' XFSZ && exec \"$0\"", VEXO_APP_PROGRAM },
        std::map<std::string, std::string> { { "VEXO_DEV_BACKEND_PORT", std::to_string (backend->getPort()) } },
        folder.getChildFile ("app-output.txt"));
    ASSERT_TRUE (app->started());

    const auto page = signInAndWaitForTheList();
    ASSERT_TRUE (page.isValid());

    ASSERT_TRUE (pressUntil (
        "ctrl+shift+a", [&] { return countRequests ("GET /downloads/products/") == 2; }, 30000))
        << requests();

    EXPECT_GE (closeMessageBoxes (page, "full-disk-message"), 1)
        << "no message box showed; see " << folder.getFullPathName();
    EXPECT_TRUE (downloadedFiles().isEmpty()) << downloadedFiles().joinIntoString (", ");
    EXPECT_FALSE (allInstalled());
    expectThePageAsBefore (page);
    expectRefreshWorks();

    closeAndExpectTheProgramEnded (window);
}
