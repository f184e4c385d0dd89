// Jobs that fail after their download started, as the products page shows them: the card
// back to its product's state, one message box naming the product, the page's buttons enabled
// again, and the product installable afterwards.

#include "tests/app/ProductsPageFixture.h"

#include "ground/platform/SpecialFolders.h"
#include "tests/support/JobFiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

namespace
{
using Texts = VEXO_MainViewController::FailureTexts;

la_ssize_t appendTo (archive*, void* bytes, const void* block, size_t size)
{
    static_cast<std::string*> (bytes)->append (static_cast<const char*> (block), size);
    return (la_ssize_t) size;
}

/** A gzip-compressed tar of a few dozen kilobytes that unpacks to three files of 7 MiB of zeros:
    more than an image of its size may write. */
std::string archiveBomb()
{
    std::string bytes;
    std::unique_ptr<archive, decltype (&archive_write_free)> writer (archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted (writer.get());
    archive_write_add_filter_gzip (writer.get());
    EXPECT_EQ (archive_write_open (writer.get(), &bytes, nullptr, appendTo, nullptr), ARCHIVE_OK);

    const std::string zeros (7 * 1024 * 1024, '\0');

    for (const auto* name : { "a", "b", "c" })
    {
        std::unique_ptr<archive_entry, decltype (&archive_entry_free)> entry (archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname (entry.get(), name);
        archive_entry_set_filetype (entry.get(), AE_IFREG);
        archive_entry_set_perm (entry.get(), 0644);
        archive_entry_set_size (entry.get(), (la_int64_t) zeros.size());
        EXPECT_EQ (archive_write_header (writer.get(), entry.get()), ARCHIVE_OK);
        EXPECT_EQ (archive_write_data (writer.get(), zeros.data(), zeros.size()), (la_ssize_t) zeros.size());
    }

    EXPECT_EQ (archive_write_close (writer.get()), ARCHIVE_OK);
    return bytes;
}

/** A tar of one file 3,000 folders deep. */
std::string deepImage()
{
    std::string bytes, path;
    std::unique_ptr<archive, decltype (&archive_write_free)> writer (archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted (writer.get());
    EXPECT_EQ (archive_write_open (writer.get(), &bytes, nullptr, appendTo, nullptr), ARCHIVE_OK);

    for (int level = 0; level < 3000; ++level)
        path += "d/";

    path += "file";
    std::unique_ptr<archive_entry, decltype (&archive_entry_free)> entry (archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname (entry.get(), path.c_str());
    archive_entry_set_filetype (entry.get(), AE_IFREG);
    archive_entry_set_perm (entry.get(), 0644);
    archive_entry_set_size (entry.get(), 1);
    EXPECT_EQ (archive_write_header (writer.get(), entry.get()), ARCHIVE_OK);
    EXPECT_EQ (archive_write_data (writer.get(), "x", 1), 1);
    EXPECT_EQ (archive_write_close (writer.get()), ARCHIVE_OK);
    return bytes;
}

class ProductsPageFailedJobsTest : public ProductsPageTest
{
protected:
    void TearDown() override
    {
        cutsLetGo = true;
        ProductsPageTest::TearDown();
    }

    /** Held images are sent half and then the connection closes, as soon as cutsLetGo is set. */
    void cutHeldImages()
    {
        backend.setPage ("/held/", [this] (const DevBackend::Request&)
        {
            DevBackend::Reply reply { 200, std::string (512 * 1024, 'x'), "application/octet-stream" };
            reply.cutAfterHalf = true;
            TestSupport::waitUntil ([this] { return cutsLetGo.load(); }, 60000);
            return reply;
        });
    }

    void stopHolding (const std::string& code)
    {
        const std::lock_guard<std::mutex> guard (heldLock);
        heldImages.erase (code);
    }

    /** The message box the presenter shows, or null. */
    QV_SimpleMessageBox* messageBox() const
    {
        return dynamic_cast<QV_SimpleMessageBox*> (presenter.getCurrentContent());
    }

    bool showsBox (const char* title) const
    {
        const auto* box = messageBox();
        return box != nullptr && presenter.hasCurrentCallout() && box->titleLabel.getText() == title;
    }

    /** The card idle again, showing the status line of its product. */
    void expectIdle (const juce::String& code, const juce::String& statusLine)
    {
        auto* c = card (code);
        ASSERT_NE (c, nullptr);
        EXPECT_FALSE (c->isBusy());
        EXPECT_EQ (c->getStatusText(), statusLine);
        EXPECT_TRUE (c->downloadButton.isEnabled());

        EXPECT_NE (c->cancelButton.getParentComponent(), c);
        EXPECT_NE (c->spinner.getParentComponent(), c);
        EXPECT_EQ (c->downloadButton.getParentComponent(), c);
    }

    void installAndWaitUntilUpToDate (const juce::String& code)
    {
        card (code)->downloadButton.onClick();
        ASSERT_TRUE (TestSupport::pumpUntil (
            [this, code] { return product (code)->status == ProductStatus::upToDate && ! card (code)->isBusy(); },
            30000));
        TestSupport::flushMessageThread();
        EXPECT_EQ (card (code)->getStatusText(), "Up To Date");
    }

    /** Makes the folder products install into one that cannot be made: a file stands in its
        way, which stops any installer, whoever runs it. */
    juce::File blockInstallationFolder()
    {
        const auto blocker = SpecialFolders::globalApplications().getSiblingFile ("blocked-applications");
        EXPECT_TRUE (blocker.replaceWithText ("in the way"));
        setApplicationPath (blocker.getChildFile ("Applications"));
        return blocker;
    }

    void setApplicationPath (const juce::File& folder)
    {
        auto& settings = manager->settings;
        settings.pathsTree.getChildWithName (VEXO_SettingsProperties::applicationPath)
            .setProperty (VEXO_SettingsProperties::value, folder.getFullPathName(), nullptr);
        settings.save();
    }

    std::atomic<bool> cutsLetGo { true };
};

//==============================================================================
TEST_F (ProductsPageFailedJobsTest, ADownloadCutOffHalfWayEndsWithTheCardIdleAMessageAndTheButtonsEnabled)
{
    cutHeldImages();
    holdImage ("VLM-GRAND");
    signInAndList();
    ASSERT_EQ (card ("VLM-GRAND")->getStatusText(), "Ready To Install");

    card ("VLM-GRAND")->downloadButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return showsBox (Texts::downloadTitle); }, 30000));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return view->refreshButton.isEnabled(); }, 5000));
    TestSupport::flushMessageThread();

    const auto* box = messageBox();
    EXPECT_EQ (box->messageText.getAttributedText().getText(),
               Texts::downloadMessage (DownloadFailureCause::cutShort, "Velmora Grand"));
    EXPECT_TRUE (
        box->messageText.getAttributedText().getText().startsWith ("The download of Velmora Grand was cut short"));
    EXPECT_EQ (box->confirmButton.getButtonText(), "Got it!");

    expectIdle ("VLM-GRAND", "Ready To Install");
    EXPECT_EQ (activeJobs(), 0);
    EXPECT_TRUE (view->installAllButton.isEnabled());
    EXPECT_TRUE (JobFiles::allIn (LocalStoreFilePaths::tempDownloadsDirectoryPath, 101, "VLM-GRAND-2.1.0.dmg").isEmpty());

    // The box closes with its button, and the product then installs from a whole image.
    box->confirmButton.onClick();
    EXPECT_FALSE (presenter.hasCurrentCallout());
    stopHolding ("VLM-GRAND");
    installAndWaitUntilUpToDate ("VLM-GRAND");
    EXPECT_FALSE (presenter.hasCurrentCallout()) << "a job that succeeds shows no message";
}

TEST_F (ProductsPageFailedJobsTest, AnInstallationThatCannotWriteItsFolderEndsWithTheCardIdleAndAMessage)
{
    signInAndList();
    const auto blocker = blockInstallationFolder();

    card ("VLM-GRAND")->downloadButton.onClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return showsBox (Texts::installationTitle); }, 30000));
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! card ("VLM-GRAND")->isBusy(); }, 5000));
    TestSupport::flushMessageThread();

    EXPECT_EQ (messageBox()->messageText.getAttributedText().getText(), Texts::installationMessage ("Velmora Grand"));
    expectIdle ("VLM-GRAND", "Ready To Install");
    EXPECT_TRUE (view->refreshButton.isEnabled());
    EXPECT_TRUE (view->installAllButton.isEnabled());

    presenter.hideCurrentCallout();
    blocker.deleteFile();
    setApplicationPath (SpecialFolders::globalApplications());
    installAndWaitUntilUpToDate ("VLM-GRAND");
    EXPECT_FALSE (presenter.hasCurrentCallout());
}

// Each box says what happened: a server that fell silent, a file that arrived incomplete or
// damaged, an image that cannot be unpacked, a downloads folder that takes nothing, an installer
// that could not write its folder.
TEST_F (ProductsPageFailedJobsTest, EachFailureIsToldWithWhatHappened)
{
    signInAndList();
    const auto downloads = LocalStoreFilePaths::tempDownloadsDirectoryPath;

    struct Case
    {
        const char* what;
        std::function<void (DevBackend::Reply&)> image; // the held image's reply; null: not held
        std::function<juce::File()> block;              // a file standing in the way, removed afterwards
        const char* title;
        juce::String message;
    };

    const Case cases[] {
        { "a body that stops coming",
          [] (DevBackend::Reply& r) { r.stallMs = 60000; },
          {},
          Texts::downloadTitle,
          Texts::downloadMessage (DownloadFailureCause::timedOut, "Velmora Grand") },
        { "a body cut short",
          [] (DevBackend::Reply& r) { r.cutAfterHalf = true; },
          {},
          Texts::downloadTitle,
          Texts::downloadMessage (DownloadFailureCause::cutShort, "Velmora Grand") },
        // Without a length nothing tells the body broke off before the image is read.
        { "a body without a length that is no whole image",
          [] (DevBackend::Reply& r) { r.chunked = true; },
          {},
          Texts::downloadTitle,
          Texts::downloadMessage (DownloadFailureCause::damaged, "Velmora Grand") },
        // Past the unpacking's bounds: downloading it again would not help, nor would the connection.
        { "an image that unpacks to far more than its size",
          [bomb = archiveBomb()] (DevBackend::Reply& r) { r.body = bomb; },
          {},
          Texts::downloadTitle,
          Texts::downloadMessage (DownloadFailureCause::pastUnpackingBounds, "Velmora Grand") },
        { "an image whose paths nest deeper than any installer's",
          [deep = deepImage()] (DevBackend::Reply& r) { r.body = deep; },
          {},
          Texts::downloadTitle,
          Texts::downloadMessage (DownloadFailureCause::pastUnpackingBounds, "Velmora Grand") },
        { "a downloads folder that cannot be written",
          {},
          [downloads]
          {
              downloads.deleteRecursively();
              EXPECT_TRUE (downloads.replaceWithText ("in the way"));
              return downloads;
          },
          Texts::downloadTitle,
          Texts::downloadMessage (DownloadFailureCause::writeFailed, "Velmora Grand") },
        { "an installation folder that cannot be written",
          {},
          [this] { return blockInstallationFolder(); },
          Texts::installationTitle,
          Texts::installationMessage ("Velmora Grand") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.image != nullptr)
        {
            backend.setPage (
                "/held/",
                [shape = c.image] (const DevBackend::Request&)
                {
                    DevBackend::Reply reply { 200, std::string (512 * 1024, 'x'), "application/octet-stream" };
                    shape (reply);
                    return reply;
                });
            holdImage ("VLM-GRAND");
        }

        const auto blocker = c.block != nullptr ? c.block() : juce::File();

        card ("VLM-GRAND")->downloadButton.onClick();
        ASSERT_TRUE (TestSupport::pumpUntil ([this, &c] { return showsBox (c.title); }, 30000));
        EXPECT_EQ (messageBox()->messageText.getAttributedText().getText(), c.message);
        EXPECT_EQ (messageBox()->confirmButton.getButtonText(), Texts::button);

        messageBox()->confirmButton.onClick();
        ASSERT_TRUE (
            TestSupport::pumpUntil ([this] { return ! card ("VLM-GRAND")->isBusy() && activeJobs() == 0; }, 10000));
        stopHolding ("VLM-GRAND");

        if (blocker != juce::File())
        {
            blocker.deleteFile();
            downloads.createDirectory();
            setApplicationPath (SpecialFolders::globalApplications());
        }

        TestSupport::pumpFor (300);
        EXPECT_FALSE (presenter.hasCurrentCallout()) << "one box for one failure";
    }
}

TEST_F (ProductsPageFailedJobsTest, FailureMessagesWaitForTheCalloutThatShowsAndComeOneAfterTheOther)
{
    cutHeldImages();
    holdImage ("VLM-GRAND");
    holdImage ("ASH-UPRIGHT");
    signInAndList();

    card ("CRV-ENSEMBLE")->optionsButton.onClick();
    const auto* menu = presenter.getCurrentContent();
    ASSERT_NE (menu, nullptr);

    // A card hears that its job was queued through the message loop, but the job's own end
    // from the job's thread: a job that failed before that message ran would leave its card
    // waiting for good. The cuts go once both cards have heard of their jobs.
    cutsLetGo = false;
    card ("VLM-GRAND")->downloadButton.onClick();
    card ("ASH-UPRIGHT")->downloadButton.onClick();
    TestSupport::flushMessageThread();
    cutsLetGo = true;
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return activeJobs() == 0 && ! card ("VLM-GRAND")->isBusy() && ! card ("ASH-UPRIGHT")->isBusy(); },
        30000));
    TestSupport::pumpFor (600);
    EXPECT_EQ (presenter.getCurrentContent(), menu) << "the user's menu is not taken away";

    // Closed with Escape, which the presenter does not announce.
    presenter.getCurrentCalloutBox()->setVisible (false);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return showsBox (Texts::downloadTitle); }, 5000));

    juce::StringArray messages;
    messages.add (messageBox()->messageText.getAttributedText().getText());
    messageBox()->confirmButton.onClick();

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return showsBox (Texts::downloadTitle); }, 5000));
    messages.add (messageBox()->messageText.getAttributedText().getText());
    messageBox()->confirmButton.onClick();

    messages.sort (false);
    EXPECT_EQ (messages,
               (juce::StringArray { Texts::downloadMessage (DownloadFailureCause::cutShort, "Ashfield Upright"),
                                    Texts::downloadMessage (DownloadFailureCause::cutShort, "Velmora Grand") }));

    TestSupport::pumpFor (600);
    EXPECT_FALSE (presenter.hasCurrentCallout()) << "each failure is told once";
}
} // namespace

// The connection is not at fault for an image that cannot be unpacked, and a new download gets
// the same image: its message says so, unlike that of an image that arrived damaged.
TEST (FailureTextsTest, AnImagePastTheUnpackingsBoundsIsToldThatTryingAgainWillNotHelp)
{
    const auto pastBounds = Texts::downloadMessage (DownloadFailureCause::pastUnpackingBounds, "Velmora Grand");
    const auto damaged = Texts::downloadMessage (DownloadFailureCause::damaged, "Velmora Grand");

    EXPECT_TRUE (pastBounds.contains ("Velmora Grand"));
    EXPECT_TRUE (pastBounds.contains ("cannot be unpacked"));
    EXPECT_TRUE (pastBounds.contains ("Trying again will not help"));
    EXPECT_FALSE (pastBounds.containsIgnoreCase ("connection"));
    EXPECT_TRUE (damaged.containsIgnoreCase ("connection"));
}
