#include "tests/app/ShellTestFixture.h"

#include "ground/platform/PlatformOpener.h"
#include "kit/dialogs/QV_WaitingMessageBox.h"
#include "services/LocalStoreFilePaths.h"
#include "tools/devbackend/DemoDownloads.h"

#include <atomic>

// The download of a newer application version as the window shows it: the waiting box, then
// the file handed to the system and the end of the run; or, when the download fails, a
// message and the run goes on.

namespace
{
/** Deletes the update file when the Manager announces it, before the window hears of it (the
    Manager calls the most recently added listener first). */
class FileRemover final : public Manager::Listener
{
public:
    void applicationUpdateFinished (juce::File file) override { removed = file.deleteFile(); }

    bool removed = false;
};

class UpdateDisplayTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();

        // The update file is served by this test, held after its first half until released.
        backend.setPage ("/downloads/application/",
                         [released = released, bytes = updateBytes] (const DevBackend::Request&)
                         {
                             DevBackend::Reply reply { 200, bytes, "application/octet-stream" };
                             reply.chunked = true;
                             reply.stallUntil = [released] { return released->load(); };
                             return reply;
                         });
    }

    /** Builds the window with the opener and the quit observed, and signs in, by the login
        page, with the account that is offered the newer version. */
    MainComponent& startAndSignInWithTheUpdateAccount()
    {
        auto& main = createMainComponent();
        main.quitApplication = [this] { ++quits; };

        const auto* account = DemoAccounts::findByEmail (DemoDownloads::updateAccountEmail);
        EXPECT_NE (account, nullptr);
        EXPECT_TRUE (waitForPage (main.loginView));

        main.loginView.usernameEditor.setText (account->email);
        main.loginView.passwordEditor.setText (account->password);
        main.loginView.loginButton.onClick();
        return main;
    }

    QV_WaitingMessageBox* waitingBox() const
    {
        return mainComponent->calloutPresenter.getCurrentCalloutBox() != nullptr
                   ? dynamic_cast<QV_WaitingMessageBox*> (mainComponent->calloutPresenter.getCurrentContent())
                   : nullptr;
    }

    QV_SimpleMessageBox* messageBox() const
    {
        return mainComponent->calloutPresenter.getCurrentCalloutBox() != nullptr
                   ? dynamic_cast<QV_SimpleMessageBox*> (mainComponent->calloutPresenter.getCurrentContent())
                   : nullptr;
    }

    juce::File updateFile() const { return mainComponent->manager.applicationUpdateInfo.localFile; }

    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>> (false);
    const std::string updateBytes = std::string (48 * 1024, 'u') + std::string (48 * 1024, 'v');

    std::vector<PlatformOpener::Launch> launches;
    PlatformOpener::ScopedLauncher launcher { [this] (const PlatformOpener::Launch& launch)
                                              {
                                                  launches.push_back (launch);
                                                  return true;
                                              } };
    int quits = 0;
};
} // namespace

TEST_F (UpdateDisplayTest, TheWaitingBoxShowsWhileTheUpdateDownloadsThenTheFileIsOpenedAndTheRunEnds)
{
    auto& main = startAndSignInWithTheUpdateAccount();

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return waitingBox() != nullptr; }, 15000));
    EXPECT_EQ (waitingBox()->titleLabel.getText(), "Update Available");
    EXPECT_EQ (waitingBox()->messageText.getTitle(), "Updating Quarvel Dozezudo Vovizi");
    EXPECT_FALSE (main.calloutPresenter.getCurrentCalloutBox()->escapeKeyDismisses) << "the user cannot close it";
    EXPECT_EQ (main.calloutPresenter.getCurrentCalloutBox()->getParentComponent(), &main) << "inside the window";

    // Held: the box stays, nothing is opened and the run goes on.
    TestSupport::pumpFor (200);
    EXPECT_NE (waitingBox(), nullptr);
    EXPECT_TRUE (launches.empty());
    EXPECT_EQ (quits, 0);

    released->store (true);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return quits > 0; }, 15000));

    EXPECT_EQ (quits, 1);
    EXPECT_EQ (main.calloutPresenter.getCurrentCalloutBox(), nullptr) << "the box is hidden";
    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].kind, PlatformOpener::Launch::Kind::document);
    EXPECT_EQ (launches[0].target, updateFile().getFullPathName());
    EXPECT_EQ (updateFile().getParentDirectory(), LocalStoreFilePaths::tempDownloadsDirectoryPath);
    EXPECT_EQ (TestSupport::readFile (updateFile()).toStdString(), updateBytes);
    EXPECT_FALSE (main.manager.cleanTempDownloadsOnExit) << "the update stays for the system to open";
}

TEST_F (UpdateDisplayTest, AFailedUpdateDownloadHidesTheBoxTellsTheUserAndTheRunGoesOn)
{
    auto& main = startAndSignInWithTheUpdateAccount();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return waitingBox() != nullptr; }, 15000));

    backend.stop(); // the held reply is cut short

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return messageBox() != nullptr; }, 15000));
    EXPECT_EQ (messageBox()->titleLabel.getText(), "Update Failed");
    EXPECT_TRUE (messageBox()->messageText.getTitle().contains ("could not be downloaded"));
    EXPECT_EQ (main.calloutPresenter.getCurrentCalloutBox()->getParentComponent(), &main);

    // Nothing is opened, the run goes on, and "Got it!" leaves the window as it was.
    TestSupport::pumpFor (200);
    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (launches.empty());

    messageBox()->confirmButton.triggerClick();
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return main.calloutPresenter.getCurrentCalloutBox() == nullptr; }));
    EXPECT_EQ (quits, 0);
}

TEST_F (UpdateDisplayTest, AnUpdateFileThatVanishedBeforeTheEndIsNotOpenedButTheRunEndsAllTheSame)
{
    auto& main = startAndSignInWithTheUpdateAccount();
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return waitingBox() != nullptr; }, 15000));

    FileRemover remover;
    main.manager.addListener (&remover);
    released->store (true);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return quits > 0; }, 15000));
    main.manager.removeListener (&remover);

    EXPECT_TRUE (remover.removed);
    EXPECT_TRUE (launches.empty());
    EXPECT_EQ (main.calloutPresenter.getCurrentCalloutBox(), nullptr);
}
