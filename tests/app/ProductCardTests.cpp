// The product card alone: its layout, its status table with and without a job, the events
// that move it through its job states, and its details panel's progress.

#include "app/pages/VEXO_ProductComponent.h"
#include "kit/themes/QV_LookAndFeel.h"
#include "services/ProductStatus.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/ManagerTestFixture.h"
#include "tools/devbackend/DemoImages.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace
{
// Each test builds its own products and cards on a 1024 by 768 themed window, and all cards share
// that window's themes, so a picture or icon loaded by one card can be seen by the next.
class ProductCardTest : public ::testing::Test
{
protected:
    // Every product made here is product 12, code TST-CARD, version 1.2.3, so two of them count as
    // one product to a card unless a test changes the identifier. The argument of make is the free
    // flag, and status and upgraded are set afterwards on the fields.
    std::unique_ptr<Product> makeProduct (int status, bool free = false, bool upgraded = false)
    {
        auto product = ProductRecord { 12, "TST-CARD", "Test Piano", "Pianos", "1.2.3" }.make (free);
        product->shortDescription = "A piano for tests.";
        product->status = status;
        product->upgraded = upgraded;
        return product;
    }

    // The card is 800 by 100, the size that the bounds in the layout test and the spinner's place
    // in the queued test are measured against.
    std::unique_ptr<VEXO_ProductComponent> makeCard (Product& product)
    {
        auto card = std::make_unique<VEXO_ProductComponent> (&product, desktop.themes);
        card->setBounds (0, 0, 800, 100);
        desktop.window.addAndMakeVisible (*card);
        return card;
    }

    /** Lets every posted update run. */
    static void deliver() { TestSupport::pumpFor (30); }

    // isVisible reads only the child's own flag, so this checks what the card chose to show, not
    // whether the window is on screen. A child that belongs to another parent never counts.
    static bool shows (const juce::Component& parent, const juce::Component& child)
    {
        return child.getParentComponent() == &parent && child.isVisible();
    }

    DialogTestSupport::ThemedDesktop desktop { 1024, 768 };
};

// Wraps a 32-bit ARGB colour constant of the card so that it compares with juce::Colour values in
// EXPECT_EQ.
juce::Colour colourOf (juce::uint32 argb)
{
    return juce::Colour (argb);
}
} // namespace

//==============================================================================
TEST_F (ProductCardTest, AnIdleCardFollowsTheStatusTable)
{
    // One idle state per row: the status text, the colour that the status, the details panel and
    // the download button's background all take, then which buttons and badges show and the
    // download button's caption and text colour.
    struct Row
    {
        int status;
        bool upgraded;
        const char* text;
        juce::uint32 colour;
        bool download;
        const char* caption;
        bool upgradeButton;
        bool discontinuedBadge;
        juce::Colour buttonText;
    };

    // Discontinued appears twice, and upgraded alone tells the two rows apart. Not upgraded means
    // "Upgrade Available!" with the upgrade button. Upgraded means "Upgraded" in the up-to-date
    // colour with no upgrade button. Both keep the badge and a hidden download button captioned
    // UPDATE.
    const Row rows[] = {
        { ProductStatus::upToDate, false, "Up To Date", VEXO_ProductComponent::upToDateColour, false, "", false, false,
          juce::Colours::white },
        { ProductStatus::updateAvailable, false, "Update Available", VEXO_ProductComponent::updateAvailableColour, true,
          "UPDATE", false, false, juce::Colours::white },
        { ProductStatus::notInstalled, false, "Ready To Install", VEXO_ProductComponent::readyToInstallColour, true,
          "INSTALL", false, false, juce::Colours::black },
        { ProductStatus::betaInstalled, false, "Beta", VEXO_ProductComponent::betaColour, true, "OFFICIAL\nRELEASE",
          false, false, juce::Colours::white },
        { ProductStatus::discontinued, false, "Upgrade Available!", VEXO_ProductComponent::upgradeAvailableColour,
          false, "UPDATE", true, true, juce::Colours::white },
        { ProductStatus::discontinued, true, "Upgraded", VEXO_ProductComponent::upToDateColour, false, "UPDATE", false,
          true, juce::Colours::white },
    };

    for (const auto& row : rows)
    {
        // The trace names the status and, for the second discontinued row, adds " upgraded", since
        // the two rows share a status number.
        SCOPED_TRACE (juce::String (row.status) + (row.upgraded ? " upgraded" : ""));
        auto product = makeProduct (row.status, false, row.upgraded);
        auto card = makeCard (*product);
        deliver();

        // The same status text must reach the card and its details panel, and the same colour must
        // reach the card, the panel and the download button.
        EXPECT_EQ (card->getStatusText(), row.text);
        EXPECT_EQ (card->statusColour, colourOf (row.colour));
        EXPECT_EQ (card->detailsPanel.statusColour, colourOf (row.colour));
        EXPECT_EQ (card->detailsPanel.productStatus.getAttributedText().getText(), row.text);
        EXPECT_TRUE (shows (*card, card->optionsButton));
        EXPECT_FALSE (shows (*card, card->spinner));
        EXPECT_FALSE (shows (*card, card->cancelButton));
        EXPECT_EQ (shows (*card, card->downloadButton), row.download);
        EXPECT_EQ (card->downloadButton.getButtonText(), row.caption);
        EXPECT_EQ (shows (*card, card->upgradeButton), row.upgradeButton);
        EXPECT_EQ (shows (*card, card->discontinuedLabel), row.discontinuedBadge);
        // FREE stays hidden in every row because makeProduct is called here with free set to
        // false.
        EXPECT_FALSE (shows (*card, card->freeLabel));
        EXPECT_EQ (card->downloadButton.findColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId),
                   colourOf (row.colour));
        EXPECT_EQ (card->downloadButton.findColour (QV_LookAndFeel::toggleButtonOffTextColourId), row.buttonText);
        EXPECT_TRUE (card->downloadButton.isEnabled());
        EXPECT_FALSE (card->downloadButton.getToggleState());
        EXPECT_EQ (card->cancelButton.findColour (QV_LookAndFeel::toggleButtonOffBackgroundColourId),
                   DialogTestSupport::errorColour);
    }
}

TEST_F (ProductCardTest, AQueuedJobShowsWaitingInBusyColourOverEveryStatusButDiscontinued)
{
    // The five statuses of the idle table, each on a fresh product and card.
    for (const int status : { ProductStatus::upToDate, ProductStatus::updateAvailable, ProductStatus::notInstalled,
                              ProductStatus::betaInstalled, ProductStatus::discontinued })
    {
        SCOPED_TRACE (status);
        // The free flag is set here, so the FREE label is expected in every state while the job
        // waits.
        auto product = makeProduct (status, true);
        auto card = makeCard (*product);

        // Called on the message thread, the download button is disabled before any posted update
        // runs. The rest changes only after deliver.
        card->downloadAddedToQueue (product.get());
        EXPECT_FALSE (card->downloadButton.isEnabled()) << "disabled at once on the message thread";
        deliver();

        // A discontinued product keeps its "Upgrade Available!" text and colour with a job queued,
        // while the spinner, CANCEL and FREE still change like every other status.
        const auto discontinued = status == ProductStatus::discontinued;
        EXPECT_EQ (card->getStatusText(), discontinued ? "Upgrade Available!" : "Waiting...");
        EXPECT_EQ (card->statusColour, colourOf (discontinued ? VEXO_ProductComponent::upgradeAvailableColour
                                                              : VEXO_ProductComponent::busyColour));
        EXPECT_TRUE (shows (*card, card->spinner));
        // These are the Options button's bounds in the idle layout test, since the spinner takes
        // that button's place.
        EXPECT_EQ (card->spinner.getBounds(), juce::Rectangle<int> (737, 12, 53, 76))
            << "in the Options button's place";
        EXPECT_FALSE (shows (*card, card->optionsButton));
        EXPECT_FALSE (shows (*card, card->downloadButton));
        EXPECT_TRUE (shows (*card, card->cancelButton));
        EXPECT_TRUE (shows (*card, card->freeLabel)) << "FREE in every state";
        EXPECT_TRUE (card->downloadButton.getToggleState());
        EXPECT_FALSE (shows (card->detailsPanel, card->detailsPanel.productDescription));
        EXPECT_FALSE (shows (card->detailsPanel, card->detailsPanel.progression));
    }
}

TEST_F (ProductCardTest, EventsOfOneJobMoveTheCardThroughItsStates)
{
    auto product = makeProduct (ProductStatus::notInstalled);
    auto other = makeProduct (ProductStatus::notInstalled);
    // Both products come from makeProduct with identifier 12. Raising the other to 13 makes its
    // events belong to a different product.
    other->id = product->id + 1; // cards know their product by identifier
    auto card = makeCard (*product);
    auto& panel = card->detailsPanel;

    card->downloadAddedToQueue (other.get());
    deliver();
    EXPECT_FALSE (card->isBusy()) << "another product's event changes nothing";

    // Queued, started and at 37 per cent before any update is delivered, so the card must end in
    // the started state, not the queued one.
    card->downloadAddedToQueue (product.get());
    card->downloadStarted (product.get());
    card->downloadProgress (product.get(), 0.37f, 200);
    deliver();

    EXPECT_EQ (card->getStatusText(), "Updating...");
    EXPECT_FALSE (card->isQueued());
    EXPECT_TRUE (shows (panel, panel.progression));
    EXPECT_EQ (panel.progression.getAttributedText().getText(), "37%");
    EXPECT_TRUE (shows (*card, card->cancelButton));

    // The bar: 37 % of the track, in the busy colour.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    const auto track = panel.progressBarArea;
    const auto midY = track.getCentreY();
    EXPECT_EQ (image.getPixelAt (track.getX() + (int) (track.getWidth() * 0.2f), midY),
               colourOf (VEXO_ProductComponent::busyColour));
    EXPECT_NE (image.getPixelAt (track.getX() + (int) (track.getWidth() * 0.6f), midY),
               colourOf (VEXO_ProductComponent::busyColour));

    // A successful download hides the percentage and brings back the description, yet the status
    // stays "Updating..." and CANCEL stays until the installer starts.
    card->downloadFinished (product.get(), true, 200);
    deliver();
    EXPECT_FALSE (shows (panel, panel.progression));
    EXPECT_TRUE (shows (panel, panel.productDescription));
    EXPECT_EQ (card->getStatusText(), "Updating...");
    EXPECT_TRUE (shows (*card, card->cancelButton)) << "until the installer starts";

    card->installationStarted (product.get());
    deliver();
    EXPECT_EQ (card->getStatusText(), "Installing...");
    EXPECT_FALSE (shows (*card, card->cancelButton));
    EXPECT_TRUE (shows (*card, card->spinner));

    // The status is changed before installationFinished, so the idle card that follows reads "Up
    // To Date" and, as in the table, hides the download button while leaving it enabled.
    product->setStatus (ProductStatus::upToDate);
    card->installationFinished (product.get());
    deliver();
    EXPECT_EQ (card->getStatusText(), "Up To Date");
    EXPECT_FALSE (card->isBusy());
    EXPECT_TRUE (shows (*card, card->optionsButton));
    EXPECT_FALSE (shows (*card, card->spinner));
    EXPECT_FALSE (shows (*card, card->downloadButton));
    EXPECT_TRUE (card->downloadButton.isEnabled());
}

TEST_F (ProductCardTest, EventsFromAnotherThreadChangeTheComponentsOnlyThroughTheMessageThread)
{
    auto product = makeProduct (ProductStatus::updateAvailable);
    auto card = makeCard (*product);

    // Joining before the checks means the call has returned on the other thread while no posted
    // update has run yet.
    std::thread pipeline ([&] { card->uninstallationStarted (product.get()); });
    pipeline.join();

    // The busy flag is already set from the other thread, while the button's enabled state waits
    // for the message loop.
    EXPECT_TRUE (card->isBusy());
    EXPECT_TRUE (card->downloadButton.isEnabled()) << "not touched off the message thread";
    deliver();
    EXPECT_EQ (card->getStatusText(), "Uninstalling...");
    EXPECT_FALSE (card->downloadButton.isEnabled());
    EXPECT_FALSE (shows (*card, card->cancelButton));
    EXPECT_TRUE (card->spinner.getAngle() >= 0.0);

    std::thread ending ([&] { card->uninstallationFinished (product.get()); });
    ending.join();
    deliver();
    // The product's status was never changed, so the finished uninstallation returns the card to
    // its idle "Update Available" row.
    EXPECT_EQ (card->getStatusText(), "Update Available");
    EXPECT_TRUE (card->downloadButton.isEnabled());
}

TEST_F (ProductCardTest, CancelledInvalidAndFailedDownloadsReturnTheCardToIdle)
{
    using Ending = std::function<void (VEXO_ProductComponent&, Product*)>;
    // Each ending carries a name for SCOPED_TRACE and a call that ends a download already at 50
    // per cent.
    const std::pair<const char*, Ending> endings[] {
        { "downloadCanceled", [] (VEXO_ProductComponent& c, Product* p) { c.downloadCanceled (p); } },
        { "downloadInvalid", [] (VEXO_ProductComponent& c, Product* p) { c.downloadInvalid (p); } },
        { "downloadFinished without success",
          [] (VEXO_ProductComponent& c, Product* p) { c.downloadFinished (p, false, 200); } },
    };

    for (const auto& [name, end] : endings)
    {
        SCOPED_TRACE (name);
        auto product = makeProduct (ProductStatus::notInstalled);
        auto card = makeCard (*product);

        card->downloadAddedToQueue (product.get());
        card->downloadStarted (product.get());
        card->downloadProgress (product.get(), 0.5f, 200);
        deliver();

        end (*card, product.get());

        deliver();
        EXPECT_FALSE (card->isBusy());
        EXPECT_FALSE (card->isQueued());
        // Every ending lands on the idle row for notInstalled: "Ready To Install", the download
        // button shown and enabled, and no spinner, CANCEL or percentage.
        EXPECT_EQ (card->getStatusText(), "Ready To Install");
        EXPECT_TRUE (shows (*card, card->downloadButton));
        EXPECT_TRUE (card->downloadButton.isEnabled());
        EXPECT_FALSE (shows (*card, card->cancelButton));
        EXPECT_FALSE (shows (*card, card->spinner));
        EXPECT_FALSE (shows (card->detailsPanel, card->detailsPanel.progression));
    }
}

// The download button and CANCEL take turns in one place: the second click of the user's double
// click must not undo what the first one did, either way; a click later, or one not made with
// the mouse, is taken.
TEST_F (ProductCardTest, TheSecondClickOfADoubleClickOnTheActionButtonIsIgnoredEitherWay)
{
    // Both statuses show the download button when idle, which the first click needs.
    for (const auto status : { ProductStatus::notInstalled, ProductStatus::updateAvailable })
    {
        SCOPED_TRACE (status);
        auto product = makeProduct (status);
        auto card = makeCard (*product);
        int downloads = 0, cancels = 0;

        // What the installation queue answers, at once.
        card->onDownloadClicked = [&]
        {
            // The handlers answer at once, as the queue would: a download click queues the job,
            // which puts CANCEL in the button's place, and a cancel click ends it, which brings
            // the button back.
            ++downloads;
            card->downloadAddedToQueue (product.get());
        };
        card->onCancelClicked = [&]
        {
            ++cancels;
            card->downloadCanceled (product.get());
        };
        deliver();

        // One clock for every press, so the framework counts the clicks as a user's would be.
        ListPanelTestSupport::MouseDriver mouse (desktop.window);
        // One point is used for every click, which works because CANCEL lies exactly where the
        // download button was, as checked just after.
        const auto place = mouse.centreOf (card->downloadButton);
        mouse.click (place);
        deliver();
        ASSERT_TRUE (shows (*card, card->cancelButton));
        ASSERT_EQ (mouse.centreOf (card->cancelButton), place) << "CANCEL takes the button's place";

        // A second click within the double-click interval lands on CANCEL and must not cancel: one
        // download, no cancel.
        mouse.click (place);
        deliver();
        EXPECT_EQ (downloads, 1);
        EXPECT_EQ (cancels, 0) << "the second click of the double click on the download button";
        EXPECT_TRUE (card->isBusy());

        mouse.click (place);
        deliver();
        EXPECT_EQ (cancels, 0) << "the third click of a triple click";

        // Past the interval the same place counts again, now as a cancel, and the download button
        // returns.
        mouse.waitPastDoubleClick();
        mouse.click (place);
        deliver();
        EXPECT_EQ (cancels, 1) << "a click on CANCEL once the double-click interval has passed";
        ASSERT_TRUE (shows (*card, card->downloadButton));

        // A click right after that cancel is the second of a double click on CANCEL, so no second
        // download starts.
        mouse.click (place);
        deliver();
        EXPECT_EQ (downloads, 1) << "the second click of a double click on CANCEL";
        EXPECT_FALSE (card->isBusy());

        mouse.waitPastDoubleClick();
        mouse.click (place);
        deliver();
        EXPECT_EQ (downloads, 2);
        ASSERT_TRUE (shows (*card, card->cancelButton));

        // The keyboard's and the code's clicks have no second click to tell apart.
        card->cancelButton.triggerClick();
        // triggerClick comes right after a mouse click, yet it counts, since it is not the second
        // click of any double click.
        deliver();
        EXPECT_EQ (cancels, 2);
    }
}

// The button changes what it does by itself when a job ends, fails, is cancelled from elsewhere
// or is queued by "Install All": a click that comes right after, within the double-click
// interval of the change but the first click of the user there, runs what the button now shows.
TEST_F (ProductCardTest, AFirstClickRightAfterTheButtonChangedByItselfStartsItsAction)
{
    using Event = std::function<void (VEXO_ProductComponent&, Product&)>;

    // jobRunsBefore says whether startJob runs before the change. change is the event that swaps
    // the button by itself, and cancelShowsAfter says which button the click targets and which
    // counter must reach one.
    struct Case
    {
        const char* name;
        bool jobRunsBefore;
        Event change;
        bool cancelShowsAfter;
    };

    // Queues and starts a job, which leaves CANCEL showing. It is used both as the setup and as
    // the Install All change.
    const Event startJob = [] (VEXO_ProductComponent& c, Product& p)
    {
        c.downloadAddedToQueue (&p);
        c.downloadStarted (&p);
    };

    // The uninstallation case runs both its start and its finish, so the card is back on the
    // download button before the click.
    const Case cases[] {
        { "the job cancelled from elsewhere", true, [] (auto& c, auto& p) { c.downloadCanceled (&p); }, false },
        { "the download link invalid", true, [] (auto& c, auto& p) { c.downloadInvalid (&p); }, false },
        { "the download failed", true, [] (auto& c, auto& p) { c.downloadFinished (&p, false, 503); }, false },
        { "the uninstallation ended", false,
          [] (auto& c, auto& p)
          {
              c.uninstallationStarted (&p);
              c.uninstallationFinished (&p);
          },
          false },
        { "a job queued by Install All", false, startJob, true },
    };

    // Cards are 100 high, so placing each one 110 below the last keeps every case's button on
    // different pixels.
    int row = 0;

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto product = makeProduct (ProductStatus::notInstalled);
        auto card = makeCard (*product);
        // Each case's button lies elsewhere: no press of an earlier case makes a double click.
        card->setTopLeftPosition (0, 110 * row++);
        int downloads = 0, cancels = 0;
        // The handlers only count and never touch the card, so each counter tells only whether the
        // one click ran.
        card->onDownloadClicked = [&downloads] { ++downloads; };
        card->onCancelClicked = [&cancels] { ++cancels; };

        if (testCase.jobRunsBefore)
            startJob (*card, *product);

        deliver();
        ASSERT_EQ (shows (*card, card->cancelButton), testCase.jobRunsBefore);

        testCase.change (*card, *product);
        deliver();
        ASSERT_EQ (shows (*card, card->cancelButton), testCase.cancelShowsAfter);

        // The driver's clock starts now: its press comes just after the change.
        ListPanelTestSupport::MouseDriver mouse (desktop.window);
        // The cast gives both branches of the conditional the same juce::Component& type.
        mouse.click (mouse.centreOf (testCase.cancelShowsAfter ? static_cast<juce::Component&> (card->cancelButton)
                                                               : card->downloadButton));
        deliver();
        // The click comes within the double-click interval of the change, yet it is the first
        // click there, so it runs the button that is now shown exactly once.
        EXPECT_EQ (downloads, testCase.cancelShowsAfter ? 0 : 1);
        EXPECT_EQ (cancels, testCase.cancelShowsAfter ? 1 : 0);
    }
}

TEST_F (ProductCardTest, TheSameFractionPostsOnePercentageUpdateAndADestroyedPanelGetsNone)
{
    auto product = makeProduct (ProductStatus::notInstalled);
    auto card = makeCard (*product);
    auto& panel = card->detailsPanel;

    // The panel is first put in its updating state at 0 per cent, and that update is delivered.
    panel.setUpdatingFlag (true, 0.0f, false);
    deliver();
    // The same fraction is set twice before one delivery; the check below is that 50 per cent is
    // what shows.
    panel.setUpdatingFlag (true, 0.5f, false);
    panel.setUpdatingFlag (true, 0.5f, false);
    deliver();
    EXPECT_EQ (panel.progression.getAttributedText().getText(), "50%");

    // A percentage posted from a download thread, then the card destroyed before it runs.
    std::thread download ([&] { panel.setUpdatingFlag (true, 0.75f, false); });
    // After the join, the 75 per cent update has been posted from the other thread, and the card
    // is destroyed before any message runs.
    download.join();
    card.reset();
    deliver(); // would touch the deleted panel
    // Passing here means only that the delivery after the reset ran without touching the destroyed
    // panel.
    SUCCEED();
}

TEST_F (ProductCardTest, LayoutOfAnIdleCardAndItsBadges)
{
    auto product = makeProduct (ProductStatus::notInstalled);
    auto card = makeCard (*product);

    // At 800 by 100 the panel spans x 10 to 556, the Options button 737 to 790 with a right margin
    // of 10, and the download button 636 to 727, 10 short of Options. The 52-high button sits from
    // 24 to 76, centred in the 100-high card.
    EXPECT_EQ (card->detailsPanel.getBounds(), juce::Rectangle<int> (10, 12, 546, 76));
    EXPECT_EQ (card->optionsButton.getBounds(), juce::Rectangle<int> (737, 12, 53, 76));
    EXPECT_EQ (card->downloadButton.getBounds(), juce::Rectangle<int> (636, 24, 91, 52));

    auto discontinued = makeProduct (ProductStatus::discontinued, true);
    auto both = makeCard (*discontinued);
    // Both badges span the whole card width, FREE at y 48 above the discontinued badge at y 72.
    // Only their tag widths differ, 100 against 40.
    EXPECT_EQ (both->discontinuedLabel.getBounds(), juce::Rectangle<int> (0, 72, 800, 20));
    EXPECT_EQ (both->freeLabel.getBounds(), juce::Rectangle<int> (0, 48, 800, 20));
    EXPECT_EQ (both->discontinuedLabel.getTagWidth(), 100);
    EXPECT_EQ (both->freeLabel.getTagWidth(), 40);

    // At a width of 15 the margins leave no room, and every child must end at a width of 0, not a
    // negative one.
    card->setSize (15, 100);
    for (auto* child :
         { static_cast<juce::Component*> (&card->detailsPanel), static_cast<juce::Component*> (&card->optionsButton),
           static_cast<juce::Component*> (&card->downloadButton) })
        EXPECT_EQ (child->getWidth(), 0) << child->getName();
}

// A catalogue's product of a name of one word of 100 KiB and a short description of 1 MiB: both
// reach the card cut, and the card shows their beginnings, not the version alone on the name's
// row nor a line from the description's middle.
TEST_F (ProductCardTest, ALongNameAndDescriptionShowTheirBeginnings)
{
    // The name is 102,400 characters with no space, and the description is "First " followed by
    // 1,048,576 characters.
    const auto name = juce::String::repeatedString ("N", 100 * 1024);
    const auto description = "First " + juce::String::repeatedString ("s", 1024 * 1024);
    const auto record = juce::parseXML ("<item><id>12</id><ProductCode>TST-LONG</ProductCode><ProductName>" + name +
                                        "</ProductName><version>1.4.2</version><short_description>" + description +
                                        "</short_description></item>");
    // The product is built straight from the parsed item, so the cut happens on the way in: under
    // 1000 characters of name and under 10000 of description.
    Product product (record.get(), false);
    auto card = makeCard (product);
    deliver();

    EXPECT_LT (product.name.length(), 1000);
    EXPECT_LT (product.shortDescription.length(), 10000);

    const auto shownName = card->detailsPanel.productName.getShownText();
    EXPECT_TRUE (shownName.startsWith ("NNNN")) << shownName;
    EXPECT_TRUE (shownName.endsWith ("...")) << shownName;
    // A cut name must not leave only the version on the name's row.
    EXPECT_FALSE (shownName.contains ("V. 1.4.2"));

    const auto shownDescription = card->detailsPanel.productDescription.getShownText();
    EXPECT_TRUE (shownDescription.startsWith ("First")) << shownDescription;
    EXPECT_TRUE (shownDescription.endsWith ("...")) << shownDescription;
}

TEST_F (ProductCardTest, ImageKeyAndAccessibilityTexts)
{
    auto product = makeProduct (ProductStatus::notInstalled);
    // Product 12 at version 1.2.3 gives the key "12_123", and an empty version gives "7_-1-1-1"
    // for product 7.
    EXPECT_EQ (VEXO_ProductComponent::DetailsPanel::imageKey (*product), "12_123");

    auto unset = ProductRecord { 7, "TST-X", "X", "Pianos", "" }.make();
    EXPECT_EQ (VEXO_ProductComponent::DetailsPanel::imageKey (*unset), "7_-1-1-1");

    auto card = makeCard (*product);
    // The card reads as the name, "Version" and the version, then the short description on a new
    // line. The details panel is left out of accessibility.
    EXPECT_EQ (card->getDescription(), "Test Piano. Version 1.2.3\nA piano for tests.");
    EXPECT_EQ (card->cancelButton.getDescription(), "Stop Download of Test Piano");
    EXPECT_EQ (card->optionsButton.getDescription(), "Options for Test Piano");
    EXPECT_FALSE (card->detailsPanel.isAccessible());
}

TEST_F (ProductCardTest, ThePictureArrivesWithoutHoldingTheMessageThread)
{
    // The picture's server holds its answer until the test lets it go; at the latest after a
    // while of its own, so that a card waiting for it on the message thread fails the test
    // instead of hanging it.
    struct HeldAnswer
    {
        // The server's handler runs on another thread, hence the atomics. The two plain flags are
        // touched only by the posted call and the pumping loop, both on the message thread.
        std::atomic<bool> asked { false }, released { false }, answered { false };
        bool postedCallRan = false, ranWhileHeld = false;
    };
    // The state is shared by the server's page and the posted call, so it lives as long as
    // whichever of them ends last.
    const auto held = std::make_shared<HeldAnswer>();

    DevBackend pictures;
    pictures.setPage ("/images/",
                      [held] (const DevBackend::Request& request)
                      {
                          held->asked = true;
                          // The handler blocks until released, for at most 30000, so a card that
                          // blocks the message thread fails the test instead of hanging it.
                          TestSupport::waitUntil ([&] { return held->released.load(); }, 30000);
                          held->answered = true;
                          return DevBackend::Reply { 200, DemoImages::makeProductPng (request.endpoint), "image/png" };
                      });
    ASSERT_TRUE (pictures.start (0));

    // Every early return from an ASSERT still releases the held answer, so the server's thread
    // stops waiting.
    struct ReleaseOnExit
    {
        std::atomic<bool>& released;
        ~ReleaseOnExit() { released = true; }
    } releaseOnExit { held->released };

    auto product = makeProduct (ProductStatus::notInstalled);
    product->imageUrl = juce::URL (juce::String (pictures.getBaseUrl()) + "images/products/test.png");

    auto card = makeCard (*product);
    EXPECT_FALSE (card->detailsPanel.productIcon.getImage().isValid()) << "the empty picture until it arrives";

    // Meanwhile the message loop goes on: a call posted once the picture has been asked for
    // runs while the server still holds the answer.
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return held->asked.load(); })) << "the picture was never asked for";
    juce::MessageManager::callAsync (
        [held]
        {
            // Records whether the answer was still held when the posted call ran. It must be true
            // for the message thread not to have waited for the picture.
            held->ranWhileHeld = ! held->answered;
            held->postedCallRan = true;
        });
    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return held->postedCallRan; }));
    EXPECT_TRUE (held->ranWhileHeld) << "the message thread waited for the picture";
    EXPECT_FALSE (card->detailsPanel.productIcon.getImage().isValid());

    held->released = true;
    EXPECT_TRUE (TestSupport::pumpUntil ([&] { return card->detailsPanel.productIcon.getImage().isValid(); }, 10000));

    // The next card of the product takes it from the cache at once.
    auto second = makeCard (*product);
    EXPECT_TRUE (second->detailsPanel.productIcon.getImage().isValid());
    // Both cards are destroyed before the server stops.
    card.reset();
    second.reset();
    pictures.stop();
}

// A picture is kept with as many pixels as the sharpest display shows in its 76 points, not
// twice that on every display: a thousand cards would otherwise hold four times the memory.
TEST_F (ProductCardTest, APictureIsKeptAtTheSizeTheDisplayShows)
{
    juce::Image large (juce::Image::RGB, 600, 600, true);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (large, png));

    DevBackend pictures;
    // The PNG's bytes are copied into the reply body that every request for a picture gets.
    const std::string body (static_cast<const char*> (png.getData()), png.getDataSize());
    pictures.setPage ("/images/",
                      [body] (const DevBackend::Request&) {
                          return DevBackend::Reply { 200, body, "image/png" };
                      });
    ASSERT_TRUE (pictures.start (0));

    auto product = makeProduct (ProductStatus::notInstalled);
    product->imageUrl = juce::URL (juce::String (pictures.getBaseUrl()) + "images/products/large.png");
    auto card = makeCard (*product);

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return card->detailsPanel.productIcon.getImage().isValid(); }, 10000));

    // The sharpest display scale, never below 1.
    double sharpest = 1.0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        sharpest = juce::jmax (sharpest, display.scale);

    // For example, a display scale of 1.5 gives 76 times 1.5, or 114. A scale of 3 is capped at 2
    // and gives 152, and a scale of 1 gives 76.
    const auto expectedSide = juce::roundToInt (76 * juce::jmin (sharpest, 2.0));
    EXPECT_EQ (card->detailsPanel.productIcon.getImage().getWidth(), expectedSide);
    EXPECT_EQ (card->detailsPanel.productIcon.getImage().getHeight(), expectedSide);

    card.reset();
    pictures.stop();
}

TEST_F (ProductCardTest, EveryCardShowsTheSameSharedIcons)
{
    auto first = makeProduct (ProductStatus::notInstalled);
    auto second = makeProduct (ProductStatus::upToDate);
    const auto a = makeCard (*first);
    const auto b = makeCard (*second);

    // Comparing the icon pointers shows that both cards use one icon object, not equal copies of
    // it.
    ASSERT_NE (a->optionsButton.getIcon(), nullptr);
    ASSERT_NE (a->spinner.getIcon(), nullptr);
    EXPECT_EQ (a->optionsButton.getIcon(), b->optionsButton.getIcon()) << "one options icon for every card";
    EXPECT_EQ (a->spinner.getIcon(), b->spinner.getIcon()) << "one spinner icon for every card";
}
