#pragma once

#include "app/pages/VEXO_MainView.h"
#include "app/pages/VEXO_ProductListBuilder.h"
#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/lists/QV_NavigationInstructions.h"
#include "kit/themes/QV_GraphicThemes.h"
#include "kit/views/QV_PageFrame.h"
#include "services/DownloadFailureCause.h"
#include "services/Manager.h"

#include <vector>

class VEXO_ProductComponent;

/** Drives the products page: shows the fetching panel around a catalogue refresh, rebuilds
    the sections and product cards when the catalogue was replaced, keeps "Refresh" and
    "Install All (n)" in step with the installation queue and the settings, scrolls to a
    product when its update notification is opened, reports an invalid download link, and
    gives every card its actions (the options menu, install, cancel, open, uninstall, links).
    A download that fails after it started, and an installation that fails, are told in a
    message box naming the product; such a box waits while another callout is showing, so
    that none is lost, and several wait their turn.

    Threads
    -------
    Manager's notifications, the settings tree, the buttons and the card actions arrive on the
    message thread, and so does everything that touches the view. The installation queue's
    events arrive on the thread that raises them (the message thread, the account worker when
    a sign-in cancels every job, a job's thread); there the controller only posts: its own
    asynchronous update, or the "Ops.." message box with the product's name taken at once. It
    never waits there, so leaving the queue's listeners, which waits for such calls running on
    other threads (see ListenerRemovalWaitsForCalls), cannot wait for ever; after that no call
    reaches a destroyed controller.

    The list is built in slices across turns of the message loop (VEXO_ProductListBuilder), the
    cards in view first, and emptied at once with its cards deleted in slices too: a sign-in,
    a refresh and a sign-out hold the loop only for a few milliseconds at a time, whatever the
    catalogue's size. A sign-in, a refresh or a sign-out drops the rows not yet built.

    Products across a refresh follow Manager's rule (see Manager): a card points to its product
    only until productAdded (nullptr) rebuilds the list: its rows hold products of the new list
    only, and every old card, in the list or still waiting to be deleted, is deleted first. A
    refresh asks for the catalogue only once the old cards are deleted, so that none waits for
    that then; a sign-out keeps the products (they go with the next catalogue). What may outlive
    a rebuild (the options menu's rows, the cancel button's call to the queue) keeps the
    product's identifier and acts on Manager::findProduct() of it, or not at all. The options
    menu closes as soon as its card leaves the list, not when the card's deletion in slices
    reaches it. The queue's events carry the job's own product, which the job holds, so the
    failure texts read its name there; cards take the events of their product's identifier,
    and a card made while a job of its product runs takes that job up.

    Build and destroy on the message thread, before the view and after Manager (it is destroyed
    before both). Each card's destruction hook holds the installation queue itself, so cards
    destroyed after the controller (at shutdown, with the view) still leave the queue.
*/
class VEXO_MainViewController final : public juce::ReferenceCountedObject,
                                      private Manager::Listener,
                                      private juce::AsyncUpdater,
                                      public ProductsInstallerManager::Listener,
                                      private juce::ValueTree::Listener,
                                      private juce::Timer,
                                      private AccountManager::Listener,
                                      public ListenerRemovalWaitsForCalls
{
public:
    /** The message box of a job whose download failed for want of an answer or of bytes, or
        whose installation failed. */
    struct FailureTexts
    {
        static constexpr const char* downloadTitle = "Download Failed";
        static constexpr const char* installationTitle = "Installation Failed";
        static constexpr const char* button = "Got it!";

        /** What the user is told of a download that failed for that cause (an invalid link
            has its own box). */
        static juce::String downloadMessage (DownloadFailureCause cause, const juce::String& productName)
        {
            switch (cause)
            {
                case DownloadFailureCause::timedOut:
                    return "The download of " + productName +
                           " timed out: the server sent nothing for too long.\nPlease check your connection, then "
                           "try again.";
                case DownloadFailureCause::writeFailed:
                    return "The download of " + productName +
                           " could not be saved in the downloads folder.\nPlease check the free disk space, then "
                           "try again.";
                case DownloadFailureCause::damaged:
                    return "The download of " + productName +
                           " arrived damaged: the file cannot be read.\nPlease check your connection, then try "
                           "again.";
                case DownloadFailureCause::pastUnpackingBounds:
                    return "The download of " + productName +
                           " cannot be unpacked: the image holds more files, more data or deeper folders than any "
                           "installer needs.\nTrying again will not help.";
                case DownloadFailureCause::invalidLink:
                case DownloadFailureCause::cutShort:
                    break;
            }

            return "The download of " + productName +
                   " was cut short: the file arrived incomplete.\nPlease check your connection, then try again.";
        }

        static juce::String installationMessage (const juce::String& productName)
        {
            return "The installation of " + productName +
                   " failed.\nPlease check that the installation folder can be written, then try again.";
        }
    };

    //==============================================================================
    /** The order of the list: each family's header followed by its cards (by product ordering,
        then identifier), the header "Discontinued Products" and then every discontinued card.
        A product without a linked family takes the key noFamilyKey for its section and card. */
    struct ProductsListSorter
    {
        static int compareElements (QV_ListPanel::Item* first, QV_ListPanel::Item* second);
    };

    /** What the page says of the lists of a catalogue that could not be read, naming them
        ("The free products could not be read. Please Refresh to try again."); the products
        list as a whole when none was read; empty when every list was read. */
    static juce::String unreadableListsText (const Manager::UnreadableLists& lists);

    static constexpr int discontinuedSectionKey = 9999;
    static constexpr int noFamilyKey = 9998;
    static inline const juce::String discontinuedSectionTitle { "Discontinued Products" };

    //==============================================================================
    VEXO_MainViewController (VEXO_MainView& view, QV_PageFrame& pageFrame, QV_NavigationInstructions& navigation,
                             Manager& manager, QV_GraphicThemes& themes, QV_CalloutPresenter& calloutPresenter);

    ~VEXO_MainViewController() override;

    //==============================================================================
    /** Empties the notifications, shows the fetching panel, empties the list and posts the
        catalogue refresh. Only while no download-and-install job is active. */
    void triggerRefresh();

    /** "Install All", or the main menu at "Plugins, Formats & Path" while the Welcome page is
        due. Only while no download-and-install job is active. */
    void triggerInstall();

    /** Rebuilds the sections and cards from Manager's product list: the old cards are deleted
        at once, the first screen of the new list is built now and the rest in later turns. */
    void populateProductList();

    /** Creates, wires and appends one card. */
    void addProduct (Product* product);

    /** Whether rows of the list are still waiting to be built. */
    bool isBuildingList() const noexcept { return listBuilder.isBuilding(); }

    /** "Install All (n)" with n the products it would queue; enabled when n > 0 and no job is
        active. */
    void updateUpdateAllButton();

    //==============================================================================
    // The installation queue's events (any thread).
    void downloadAddedToQueue (Product*) override;
    void downloadInvalid (Product*) override;
    void downloadCanceled (Product*) override;
    void downloadFinished (Product*, bool success, int httpStatusCode) override;
    void downloadFailed (Product*, DownloadFailureCause) override;
    void installationFailed (Product*, InstallationFailureCause) override;

    /** The product cards in display order (only those built so far while isBuildingList()). */
    juce::Array<VEXO_ProductComponent*> getCards() const;

private:
    //==============================================================================
    void productAdded (Product*) override;
    void userChanged (User*) override;
    void updateReport (bool ended) override;
    void userInterfaceAction (juce::StringArray action) override;
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    void loggedOut() override;

    bool noJobActive() const;
    std::vector<VEXO_ProductListBuilder::Row> makeRows() const;
    void appendRow (const VEXO_ProductListBuilder::Row& row);
    void removeCards();
    void requestCatalogueOnceCardsAreGone();
    void requestCatalogueIfOldCardsAreGone();
    void showInvalidDownload (const juce::String& productName);

    // The failure boxes: posted from any thread, shown on the message thread one at a time.
    void postFailure (const juce::String& title, const juce::String& message);
    void addFailure (const juce::String& title, const juce::String& message);
    void showNextFailure();
    bool calloutIsShowing() const;
    void timerCallback() override;

    // The card actions.
    void wireCard (VEXO_ProductComponent& card);
    void showOptionsMenu (VEXO_ProductComponent& card);
    void closeOptionsMenuOf (const VEXO_ProductComponent& card);
    void installProduct (Product* product);
    bool welcomePageIsDue() const;

    //==============================================================================
    VEXO_MainView& view;
    QV_PageFrame& pageFrame;
    QV_NavigationInstructions& navigation;
    Manager& manager;
    QV_GraphicThemes& themes;
    QV_CalloutPresenter& calloutPresenter;

    juce::WeakReference<VEXO_MainViewController> selfReference; // made on the message thread; other threads copy it

    struct Failure
    {
        juce::String title, message;
    };

    std::vector<Failure> pendingFailures; // message thread only

    VEXO_ProductListBuilder listBuilder { view.productList, [this] (const auto& row) { appendRow (row); } };

    // A refresh's catalogue request, waiting a pass of the loop at a time for the old cards to go.
    LoopPassCaller catalogueRequestAfterOldCards { [this] { requestCatalogueIfOldCardsAreGone(); } };

    // The options menu the presenter shows (it owns it) and the card it belongs to.
    juce::Component::SafePointer<juce::Component> optionsMenu;
    const VEXO_ProductComponent* optionsMenuCard = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VEXO_MainViewController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEXO_MainViewController)
};
