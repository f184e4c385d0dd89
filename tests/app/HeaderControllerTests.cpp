/*
 * Drives the header controller through a real window, a mouse driver and the development backend.
 * It covers navigation from the menu button and the logo, the account name and picture as users
 * change, the unseen-notification badge, the account callout with its portal link and logout, and
 * notification clicks reaching the Manager's listeners. The fixture builds the window's look and
 * feel, then the presenter, the header and lastly the controller, which takes references to all of
 * them plus the navigation recorder and the Manager; TearDown undoes this in reverse. Pictures
 * asked for below /held-pictures/ stall until pictureReleased is set, so a test can change the
 * user while one is in flight.
 */
#include "app/pages/VEXO_HeaderController.h"
#include "services/BuildSettings.h"
#include "services/ProductStatus.h"
#include "ground/platform/PlatformOpener.h"
#include "tests/app/AccountPictureFixture.h"

#include <atomic>
#include <memory>
#include <vector>

using namespace HeaderTestSupport;

/** A Manager on the development backend, the themes, a window with the header along its top,
    a presenter over the window and the controller under test. */
class HeaderControllerTest : public AccountPictureFixture
{
protected:
    // The base SetUp must run first: it creates context, whose look and feel and themes everything
    // below needs, and it puts the generic picture in the image cache that the header shows from
    // the start.
    void SetUp() override
    {
        AccountPictureFixture::SetUp();

        window.setLookAndFeel (&context->lookAndFeel);
        presenter = std::make_unique<QV_CalloutPresenter> (window);
        header = std::make_unique<VEXO_Header> (themes());
        header->setBounds (0, 0, 1024, 80);
        window.addAndMakeVisible (*header);
        controller = std::make_unique<VEXO_HeaderController> (*header, navigation, *manager, *presenter);
    }

    // Releasing held pictures first lets any stalled reply finish. The controller goes before the
    // presenter and header it refers to, and the window drops the look and feel before the base
    // TearDown destroys the context that owns it.
    void TearDown() override
    {
        *pictureReleased = true;
        controller.reset();
        presenter.reset();
        header.reset();
        window.setLookAndFeel (nullptr);
        AccountPictureFixture::TearDown();
    }

    /** Makes a user current, as a sign-in does before it posts userChanged(). */
    User& setUser (const juce::String& userName, const juce::String& lastName = "Marsh")
    {
        manager->user = std::make_unique<User> (
            User { "Lena", lastName, userName, "lena@example.com", backend.getBaseUrl() + "held-pictures/lena.png" });
        return *manager->user;
    }

    // Null when nothing is presented or when the content is of another kind, such as the logout
    // message box.
    VEXO_AccountInfo* accountCallout() const
    {
        return dynamic_cast<VEXO_AccountInfo*> (presenter->getCurrentContent());
    }

    // Waiting first keeps a click soon after an earlier one from being taken as a double click.
    void clickAccountButton()
    {
        mouse.waitPastDoubleClick();
        mouse.click (mouse.centreOf (header->accountButton));
    }

    ListPanelTestSupport::DesktopWindow window { 1024, 768 };
    ListPanelTestSupport::MouseDriver mouse { window };
    std::unique_ptr<QV_CalloutPresenter> presenter;
    std::unique_ptr<VEXO_Header> header;
    NavigationRecorder navigation;
    std::unique_ptr<VEXO_HeaderController> controller;
};

//==============================================================================
TEST_F (HeaderControllerTest, TheMenuButtonAndTheLogoAskForTheMainMenu)
{
    mouse.click (mouse.centreOf (header->mainMenuButton));
    mouse.waitPastDoubleClick();
    mouse.click (mouse.centreOf (header->aboutButton));

    // Both requests reach navigation in click order; the logo's request names the About entry of
    // the main menu.
    EXPECT_EQ (navigation.pages, juce::StringArray ({ "Main Menu|Root", "Main Menu|About" }));
}

TEST_F (HeaderControllerTest, TheGenericAccountPictureComesFromTheImageCacheFromTheStart)
{
    // Decoded off the message thread, so it comes once the loop has handed it over.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return header->accountButton.getImage().isValid(); }));
    EXPECT_EQ (header->accountButton.getImage().getPixelAt (4, 4), genericColour);
}

TEST_F (HeaderControllerTest, AUserChangeShowsTheNameAndThePlaceholderUntilThePictureArrives)
{
    holdAccountPictures();
    // An empty last name shows how the label joins the names: first name, a space, then the last
    // name, so "Lena " keeps its trailing space.
    auto& user = setUser ("lena@example.com", {});

    controller->userChanged (&user);

    // The picture is being held by the backend, so it cannot have been read here.
    EXPECT_EQ (header->userNameLabel.getText(), "Lena ");
    EXPECT_TRUE (TestSupport::pumpUntil ([this] { return centreColour (header->accountButton) == genericColour; }));

    *pictureReleased = true;
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return centreColour (header->accountButton) == pictureColour; }));

    // Null changes nothing.
    controller->userChanged (nullptr);
    EXPECT_EQ (header->userNameLabel.getText(), "Lena ");
    EXPECT_EQ (centreColour (header->accountButton), pictureColour);
}

TEST_F (HeaderControllerTest, ACachedPictureShowsOnceDecodedOffTheMessageThread)
{
    cachePicture (themes(), "cached@example.com", juce::Colours::orange);
    // The picture is already in the cache folder under the user name, so no download is needed;
    // only the decoding off the message thread delays it.
    controller->userChanged (&setUser ("cached@example.com"));

    EXPECT_EQ (header->userNameLabel.getText(), "Lena Marsh");
    EXPECT_TRUE (
        TestSupport::pumpUntil ([this] { return centreColour (header->accountButton) == juce::Colours::orange; }));
}

TEST_F (HeaderControllerTest, APictureArrivingForAUserWhoIsNoLongerSignedInIsDropped)
{
    holdAccountPictures();
    controller->userChanged (&setUser ("first@example.com"));
    manager->user.reset();

    *pictureReleased = true;
    // Waiting for the cache entry proves the download landed. Flushing and pumping then let any
    // hand-over queued for the button run, so the generic picture checked below is the final
    // state.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return themes().imagesCacher.containsImage ("first@example.com"); }));
    TestSupport::flushMessageThread();
    TestSupport::pumpFor (100);

    EXPECT_EQ (centreColour (header->accountButton), genericColour);
}

TEST_F (HeaderControllerTest, TheBadgeCountsTheUnseenNotifications)
{
    auto& notifications = manager->notificationManager;
    const auto badgeShows = [this] (bool shown, const juce::String& text)
    { return header->showNotificationBadge == shown && header->notificationBadge.text == text; };

    for (auto* identifier : { "a", "b", "c" })
        notifications.addNotification (identifier, identifier, "message", {});

    // With three notifications added and none read, the badge shows and reads 3. Each read lowers
    // the count, and once none are unseen the badge hides and reads 0.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return badgeShows (true, "3"); }));

    notifications.readNotification (notifications.notifications.getFirst());
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return badgeShows (true, "2"); }));

    while (notifications.getNumUnseen() > 0)
        notifications.readNotification (notifications.notifications.getFirst());

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return badgeShows (false, "0"); }));

    // Clearing is reported by the manager's periodic check, through the message loop.
    notifications.addNotification ("d", "d", "message", {});
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return badgeShows (true, "1"); }));
    notifications.clearNotifications();
    // Just after clearing, the badge still shows the old count. The wait below therefore allows
    // two check intervals plus a second for the message loop.
    EXPECT_TRUE (badgeShows (true, "1"));
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return badgeShows (false, "0"); },
                                         2 * NotificationManager::changeCheckIntervalMs + 1000));
}

TEST_F (HeaderControllerTest, TheAccountButtonWithNobodySignedInDoesNothing)
{
    ASSERT_EQ (manager->user, nullptr);

    clickAccountButton();
    TestSupport::pumpFor (50);

    EXPECT_FALSE (presenter->hasCurrentCallout());
    EXPECT_EQ (presenter->getCurrentContent(), nullptr);
}

TEST_F (HeaderControllerTest, TheAccountButtonShowsANewCalloutForTheSignedInUserEachTime)
{
    cachePicture (themes(), "lena@example.com", pictureColour);
    setUser ("lena@example.com");

    clickAccountButton();
    auto* callout = accountCallout();
    ASSERT_NE (callout, nullptr);
    // The callout comes at a fixed 370 by 166, and the picture's description joins the full name
    // and e-mail after the action.
    EXPECT_EQ (callout->getWidth(), 370);
    EXPECT_EQ (callout->getHeight(), 166);
    EXPECT_EQ (callout->nameLabel.getText(), "Lena Marsh");
    EXPECT_EQ (callout->emailLabel.getText(), "lena@example.com");
    EXPECT_EQ (callout->accountImage.getDescription(), "Open Customer Portal: Lena Marsh lena@example.com");
    // The picture was cached beforehand, so it shows once decoded, without waiting on the backend.
    EXPECT_TRUE (TestSupport::pumpUntil ([callout] { return centreColour (callout->accountImage) == pictureColour; }));
    EXPECT_TRUE (callout->isShowing());

    // A click outside the box, on the header too, only closes it.
    const juce::Component::SafePointer<VEXO_AccountInfo> first (callout);
    mouse.waitPastDoubleClick();
    mouse.click (mouse.centreOf (header->userNameLabel));
    EXPECT_FALSE (presenter->hasCurrentCallout());
    EXPECT_TRUE (navigation.pages.isEmpty());

    clickAccountButton();
    ASSERT_NE (accountCallout(), nullptr);
    // Each click builds a new callout. The first one is deleted when it closes, as the safe
    // pointer turning null shows.
    EXPECT_NE (accountCallout(), first.getComponent());
    EXPECT_EQ (first.getComponent(), nullptr);
}

TEST_F (HeaderControllerTest, TheCalloutsPictureOpensThePortalSettingsPageThroughThePlatformOpener)
{
    setUser ("lena@example.com");
    clickAccountButton();
    auto* callout = accountCallout();
    ASSERT_NE (callout, nullptr);

    std::vector<PlatformOpener::Launch> launches;
    // While it is in scope, the launcher records each launch and reports success instead of
    // opening anything.
    const PlatformOpener::ScopedLauncher launcher (
        [&launches] (const PlatformOpener::Launch& launch)
        {
            launches.push_back (launch);
            return true;
        });

    const auto previous = BuildSettings::current();
    auto settings = previous;

    // Both web addresses, with and without a trailing slash, must give the same settings address,
    // so the join adds exactly one slash. The file address must give no launch.
    for (const auto* portal : { "https://portal.example.com", "https://portal.example.com/", "file:///etc" })
    {
        settings.customerPortalUrl = portal;
        BuildSettings::setCurrent (settings);
        callout->accountImage.onClick();
    }

    // Settings are restored before any assertion can end the test, so the test portal address
    // cannot stay in place for later tests.
    BuildSettings::setCurrent (previous);
    EXPECT_EQ (presenter->getCurrentContent(), callout) << "the callout stays open";

    // A portal address that is not a web page opens nothing.
    ASSERT_EQ (launches.size(), 2u);

    for (const auto& launch : launches)
    {
        EXPECT_EQ (launch.kind, PlatformOpener::Launch::Kind::webPage);
        EXPECT_EQ (launch.target, "https://portal.example.com/settings");
    }
}

TEST_F (HeaderControllerTest, LogoutWithNothingRunningClosesTheCalloutAndSignsOutOnce)
{
    setUser ("lena@example.com");
    clickAccountButton();
    ASSERT_NE (accountCallout(), nullptr);

    // Two clicks before the message loop runs: the second finds the callout closed.
    const auto logout = mouse.centreOf (accountCallout()->logoutButton);
    mouse.waitPastDoubleClick();
    mouse.click (logout);
    mouse.waitPastDoubleClick();
    mouse.click (logout);
    // Closing the callout and signing out go through the message loop, so right after both clicks
    // the callout is still presented.
    EXPECT_TRUE (presenter->hasCurrentCallout()); // asked for once the clicks have returned

    // The cleared user shows that the sign-out happened. Waiting for the account worker then lets
    // its completion close the callout, and no refusal box may have appeared.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return manager->user == nullptr; }));
    waitForAccountWorker();
    EXPECT_FALSE (presenter->hasCurrentCallout());
    EXPECT_EQ (dynamic_cast<QV_SimpleMessageBox*> (presenter->getCurrentContent()), nullptr);
}

// Run once under the address sanitizer: the refusal box deletes the callout whose button was
// clicked, and nothing may be used after that.
TEST_F (HeaderControllerTest, LogoutWhileADownloadRunsShowsTheLogOutBoxInsteadOfTheCallout)
{
    // A signed-in demo account with a held download gives an action in progress, which makes the
    // logout be refused.
    signIn (demoAccount (0));
    ASSERT_NE (manager->user, nullptr);
    startHeldDownload();

    clickAccountButton();
    const juce::Component::SafePointer<VEXO_AccountInfo> callout (accountCallout());
    ASSERT_NE (callout.getComponent(), nullptr);

    mouse.waitPastDoubleClick();
    mouse.click (mouse.centreOf (callout->logoutButton));
    ASSERT_TRUE (TestSupport::pumpUntil (
        [this] { return dynamic_cast<QV_SimpleMessageBox*> (presenter->getCurrentContent()); }));

    auto* box = dynamic_cast<QV_SimpleMessageBox*> (presenter->getCurrentContent());
    EXPECT_EQ (box->titleLabel.getText(), "Log Out");
    EXPECT_EQ (box->messageText.getAttributedText().getText(),
               "There are actions in progress.\nPlease wait the completion before Log Out");
    EXPECT_EQ (callout.getComponent(), nullptr);

    TestSupport::pumpFor (100);
    // After a moment the user is still signed in, because the refusal stops the sign-out.
    EXPECT_NE (manager->user, nullptr);
}

TEST_F (HeaderControllerTest, OpeningAnUpdateNotificationReachesEveryManagerListener)
{
    std::vector<juce::String> order;
    ManagerEventLog productsPage ("products page");
    // Both logs append to order, so the test sees the sequence across listeners rather than each
    // listener's entries alone.
    addListenerSharingTheLog (productsPage, order);

    auto product = ProductRecord { 7, "QV-SYNTH", "Nebula Synth" }.make();
    product->setStatus (ProductStatus::updateAvailable);
    // A product with an update available makes the Manager add one notification, which the badge
    // counts.
    manager->checkProductNotifications (product.get());
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return header->notificationBadge.text == "1"; }));

    header->notificationButton.onClick();
    auto* callout = dynamic_cast<VEXO_NotificationsInfo*> (presenter->getCurrentContent());
    ASSERT_NE (callout, nullptr);
    EXPECT_EQ (callout->getWidth(), 370);
    EXPECT_EQ (callout->getHeight(), 300);

    auto* item = callout->notificationList.getItemsToDisplay()[0];
    ASSERT_NE (item, nullptr);
    callout->notificationList.onItemClicked (callout->notificationList, *item);

    // At once, the most recently added listener first.
    EXPECT_EQ (order, (std::vector<juce::String> { "products page:userInterfaceAction(GOTO|Nebula Synth)",
                                                   "events:userInterfaceAction(GOTO|Nebula Synth)" }));
    EXPECT_FALSE (presenter->hasCurrentCallout());
    // Once the item is opened, the badge falls to 0, but only after the message loop runs.
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return header->notificationBadge.text == "0"; }));

    // productsPage is local, so it is removed from the Manager before it is destroyed at the end
    // of the test.
    manager->removeListener (&productsPage);
}

TEST_F (HeaderControllerTest, OnceDestroyedItNeitherListensNorLeavesActionsBehind)
{
    // Destroying the controller must clear the button callbacks it set and stop its listening, so
    // a new notification leaves the badge at its built-in text "!".
    controller.reset();

    EXPECT_EQ (header->accountButton.onClick, nullptr);
    EXPECT_EQ (header->mainMenuButton.onClick, nullptr);

    manager->notificationManager.addNotification ("a", "a", "message", {});
    TestSupport::flushMessageThread();
    EXPECT_EQ (header->notificationBadge.text, "!");
}
