#include "app/pages/VEXO_MainViewController.h"

#include "app/menu/VEXO_MainMenuSections.h"
#include "app/VEXO_PageNames.h"

#include "app/pages/VEXO_ProductComponent.h"
#include "kit/dialogs/QV_SimpleMessageBox.h"
#include "kit/themes/QV_ColourIds.h"
#include "services/ProductStatus.h"
#include "services/VEXO_SettingsProperties.h"

#include <algorithm>
#include <vector>

namespace
{
bool isDiscontinued (const Product& product)
{
    return product.status == ProductStatus::discontinued;
}

int familyOrdering (const Product& product)
{
    return product.linkedFamily != nullptr ? product.linkedFamily->ordering : VEXO_MainViewController::noFamilyKey;
}

int compare (int first, int second)
{
    return first < second ? -1 : (first > second ? 1 : 0);
}

Product* productOf (QV_ListPanel::Item* item)
{
    if (auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content))
        return card->product;

    return nullptr;
}

/** What the order of the list looks at in a row: a card's product, or a header's key. */
struct SortKey
{
    bool isCard = false;
    bool isHeader = false;
    const Product* product = nullptr;
    int headerKey = 0;
};

SortKey sortKeyOf (QV_ListPanel::Item* item)
{
    SortKey key;

    if (auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content))
    {
        key.isCard = true;
        key.product = card->product;
    }
    else if (auto* header = dynamic_cast<QV_ListPanel::HeaderSection*> (item->content))
    {
        key.isHeader = true;
        key.headerKey = header->height;
    }

    return key;
}

SortKey sortKeyOf (const VEXO_ProductListBuilder::Row& row)
{
    SortKey key;
    key.isCard = row.product != nullptr;
    key.isHeader = row.product == nullptr;
    key.product = row.product;
    key.headerKey = row.key;
    return key;
}

int compareKeys (const SortKey& first, const SortKey& second)
{
    if (first.isCard && second.isCard)
    {
        const auto* a = first.product;
        const auto* b = second.product;

        if (a == nullptr || b == nullptr)
            return 0;

        if (isDiscontinued (*a) != isDiscontinued (*b))
            return isDiscontinued (*a) ? 1 : -1;

        if (const auto byFamily = compare (familyOrdering (*a), familyOrdering (*b)); byFamily != 0)
            return byFamily;

        if (const auto byOrdering = compare (a->ordering, b->ordering); byOrdering != 0)
            return byOrdering;

        return compare (a->id, b->id);
    }

    if (first.isHeader && second.isHeader)
        return compare (first.headerKey, second.headerKey);

    // A card against a header: where the card stands relative to that section.
    const auto cardAgainstHeader = [] (const Product& product, int headerKey)
    {
        if (isDiscontinued (product))
            return 1;

        return familyOrdering (product) >= headerKey ? 1 : -1;
    };

    if (first.isCard && second.isHeader && first.product != nullptr)
        return cardAgainstHeader (*first.product, second.headerKey);

    if (first.isHeader && second.isCard && second.product != nullptr)
        return -cardAgainstHeader (*second.product, first.headerKey);

    return 0;
}

/** The section headers, one for each title in the order the products first name it, with
    the key the list is sorted by. */
std::vector<VEXO_ProductListBuilder::Row> sectionRows (const juce::ReferenceCountedArray<Product>& products)
{
    std::vector<VEXO_ProductListBuilder::Row> rows;
    juce::StringArray titles;

    for (const auto* product : products)
    {
        VEXO_ProductListBuilder::Row row;

        if (isDiscontinued (*product))
        {
            row.title = VEXO_MainViewController::discontinuedSectionTitle;
            row.key = VEXO_MainViewController::discontinuedSectionKey;
        }
        else
        {
            row.title = product->linkedFamily != nullptr ? product->linkedFamily->name : product->familyText;
            row.key = familyOrdering (*product);
        }

        if (titles.contains (row.title))
            continue;

        titles.add (row.title);
        rows.push_back (row);
    }

    return rows;
}
} // namespace

//==============================================================================
int VEXO_MainViewController::ProductsListSorter::compareElements (QV_ListPanel::Item* first, QV_ListPanel::Item* second)
{
    return compareKeys (sortKeyOf (first), sortKeyOf (second));
}

//==============================================================================
VEXO_MainViewController::VEXO_MainViewController (VEXO_MainView& viewToDrive, QV_PageFrame& frame,
                                                  QV_NavigationInstructions& navigationToUse, Manager& managerToUse,
                                                  QV_GraphicThemes& themesToUse, QV_CalloutPresenter& presenter)
    : view (viewToDrive),
      pageFrame (frame),
      navigation (navigationToUse),
      manager (managerToUse),
      themes (themesToUse),
      calloutPresenter (presenter)
{
    // Made here, once the weak-reference master (declared last) exists.
    selfReference = this;

    manager.addListener (this);
    manager.productsInstallerManager.addListener (this);
    manager.settings.addSettingsListener (this);
    manager.accountManager.addListener (this);

    view.installAllButton.onClick = [this] { triggerInstall(); };
    view.refreshButton.onClick = [this] { triggerRefresh(); };
}

VEXO_MainViewController::~VEXO_MainViewController()
{
    manager.removeListener (this);
    manager.productsInstallerManager.removeListener (this); // waits for calls on other threads
    manager.accountManager.removeListener (this);           // waits for calls on other threads
    manager.settings.removeSettingsListener (this);
    cancelPendingUpdate();
    stopTimer();
}

//==============================================================================
bool VEXO_MainViewController::noJobActive() const
{
    return manager.productsInstallerManager.getActiveJobs() == 0;
}

juce::String VEXO_MainViewController::unreadableListsText (const Manager::UnreadableLists& lists)
{
    if (lists.families && lists.ownedProducts && lists.freeProducts)
        return VEXO_MainView::unreadableCatalogueText;

    juce::StringArray names;

    if (lists.families)
        names.add ("product families");

    if (lists.ownedProducts)
        names.add ("owned products");

    if (lists.freeProducts)
        names.add ("free products");

    if (names.isEmpty())
        return {};

    return "The " + names.joinIntoString (" and the ") + " could not be read. Please Refresh to try again.";
}

void VEXO_MainViewController::productAdded (Product*)
{
    populateProductList();
}

void VEXO_MainViewController::populateProductList()
{
    // Every old card goes now, also those still waiting to be deleted: their products may be
    // deleted as soon as this notification is over.
    listBuilder.cancel();
    view.productList.clearAllItems (false, false);

    listBuilder.start (makeRows());
    view.unreadableListsText = unreadableListsText (manager.getUnreadableLists());

    // A new catalogue comes only after the user's own asks, a sign-in or a refresh: the pictures
    // whose downloads failed in a way that may pass are asked for again, once for each. The old
    // cards are gone, so only what is shown from now on waits for them.
    view.askAgainForFailedPicturesNow();

    view.refreshButton.setEnabled (noJobActive());
    updateUpdateAllButton();

    int purchased = 0;

    for (const auto* product : manager.products)
        purchased += product->isFree() ? 0 : 1;

    const auto text = "Here you can manage your " + juce::String (purchased) + " purchased products";
    view.titleLabel.setTitle (text);
    view.titleLabel.setDescription (text);
}

std::vector<VEXO_ProductListBuilder::Row> VEXO_MainViewController::makeRows() const
{
    // The headers, then the products in the catalogue's order, sorted by the same unstable
    // sort on the same comparisons as ever: rows that compare equal (two families of equal
    // ordering) keep the places they always had.
    auto rows = sectionRows (manager.products);
    rows.reserve (rows.size() + (size_t) manager.products.size());

    for (auto* product : manager.products)
    {
        VEXO_ProductListBuilder::Row row;
        row.product = product;
        rows.push_back (row);
    }

    std::sort (rows.begin(), rows.end(),
               [] (const auto& a, const auto& b) { return compareKeys (sortKeyOf (a), sortKeyOf (b)) < 0; });
    return rows;
}

void VEXO_MainViewController::appendRow (const VEXO_ProductListBuilder::Row& row)
{
    if (row.product != nullptr)
    {
        addProduct (row.product);
        return;
    }

    view.productList.addSection (row.title, themes.getColourById (QV_ColourIds::labelMainColour),
                                 themes.getColourById (QV_ColourIds::windowBackgroundColour), row.key);
}

void VEXO_MainViewController::addProduct (Product* product)
{
    auto* card = new VEXO_ProductComponent (product, themes);
    product->addChangeListener (card);
    wireCard (*card);
    view.productList.insertItem (card, true, -1, true, true);

    // The card's texts are built in this slice of the list rather than in the update the card
    // posts: a slice's worth of those, run after it, can outlast the pause before the next slice,
    // and JUCE's loop then runs the next slice in the same turn, and so on to the last.
    card->detailsPanel.updateNowIfPending();
}

void VEXO_MainViewController::removeCards()
{
    listBuilder.cancel();

    // The cards leave the list now but are deleted over many later turns: a card's menu goes
    // with its card now, not when its deletion comes.
    if (optionsMenuCard != nullptr)
        closeOptionsMenuOf (*optionsMenuCard);

    view.productList.clearAllItemsDeletingLater();
}

void VEXO_MainViewController::updateUpdateAllButton()
{
    const auto available = manager.getNumberOfAvailableUpdates();
    auto& button = view.installAllButton;

    button.setEnabled (available > 0 && noJobActive());

    const auto caption =
        available > 0 ? "Install All (" + juce::String (available) + ")" : juce::String ("Install All");

    if (button.getButtonText() != caption)
    {
        button.setButtonText (caption);
        view.resized(); // a longer count needs a wider button
        button.repaint();
    }
}

juce::Array<VEXO_ProductComponent*> VEXO_MainViewController::getCards() const
{
    juce::Array<VEXO_ProductComponent*> cards;

    for (auto* item : view.productList.getItemsToDisplay())
        if (auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content))
            cards.add (card);

    return cards;
}

//==============================================================================
void VEXO_MainViewController::handleAsyncUpdate()
{
    view.refreshButton.setEnabled (noJobActive());
    updateUpdateAllButton();
    view.updateVisualState();

    // A busy card shows no options: a job that began while its menu was open (Install All from
    // the keyboard) takes the menu away too, so that its rows cannot act on the running job.
    // The cards hear the queue's events before the controller, so the card knows it by now.
    if (optionsMenuCard != nullptr && optionsMenuCard->isBusy())
        closeOptionsMenuOf (*optionsMenuCard);
}

void VEXO_MainViewController::userChanged (User*)
{
    // A refresh still waiting for the old cards belonged to the previous account.
    catalogueRequestAfterOldCards.stop();
    removeCards();
    view.unreadableListsText = {}; // that was the previous account's catalogue
    triggerAsyncUpdate();
}

void VEXO_MainViewController::loggedOut()
{
    // On the account worker: the list is emptied on the message thread, and a refresh still
    // waiting there for the old cards asks for nothing (the Manager would drop it too).
    juce::MessageManager::callAsync (
        [controller = selfReference]
        {
            if (auto* c = controller.get())
            {
                c->catalogueRequestAfterOldCards.stop();
                c->removeCards();
            }
        });
}

void VEXO_MainViewController::updateReport (bool ended)
{
    view.fetching = ! ended;

    if (ended)
        triggerAsyncUpdate();
    else
        view.updateVisualState();
}

void VEXO_MainViewController::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == VEXO_SettingsProperties::excludeFreeProductsFromInstallAll)
        updateUpdateAllButton();
}

void VEXO_MainViewController::userInterfaceAction (juce::StringArray action)
{
    if (action.size() != 2 || ! action[0].equalsIgnoreCase ("GOTO"))
        return;

    // The card asked for may not be built yet.
    listBuilder.finishNow();

    for (auto* item : view.productList.getItemsToDisplay())
    {
        const auto* product = productOf (item);

        if (product != nullptr && product->name.equalsIgnoreCase (action[1]))
        {
            auto& viewport = view.productList.viewport;
            viewport.setViewPosition (viewport.getViewPositionX(), item->getY());
            return;
        }
    }
}

//==============================================================================
void VEXO_MainViewController::downloadAddedToQueue (Product*)
{
    triggerAsyncUpdate();
}

void VEXO_MainViewController::downloadCanceled (Product*)
{
    triggerAsyncUpdate();
}

void VEXO_MainViewController::downloadInvalid (Product*)
{
    triggerAsyncUpdate();
}

void VEXO_MainViewController::downloadFinished (Product*, bool success, int)
{
    if (! success)
        triggerAsyncUpdate();
}

void VEXO_MainViewController::downloadFailed (Product* product, DownloadFailureCause cause)
{
    if (product == nullptr)
        return;

    if (cause != DownloadFailureCause::invalidLink)
    {
        postFailure (FailureTexts::downloadTitle, FailureTexts::downloadMessage (cause, product->name));
        return;
    }

    // The name is read now, while the job still holds the product.
    juce::MessageManager::callAsync (
        [controller = selfReference, name = product->name]
        {
            if (auto* c = controller.get())
                c->showInvalidDownload (name);
        });
}

void VEXO_MainViewController::installationFailed (Product* product, InstallationFailureCause cause)
{
    if (product == nullptr)
        return;

    // An image that unpacks damaged, or past the unpacking's bounds, arrived so: the user is
    // told as of a download that failed for that cause.
    switch (cause)
    {
        case InstallationFailureCause::imageDamaged:
            postFailure (FailureTexts::downloadTitle,
                         FailureTexts::downloadMessage (DownloadFailureCause::damaged, product->name));
            break;
        case InstallationFailureCause::pastUnpackingBounds:
            postFailure (FailureTexts::downloadTitle,
                         FailureTexts::downloadMessage (DownloadFailureCause::pastUnpackingBounds, product->name));
            break;
        case InstallationFailureCause::notInstalled:
            postFailure (FailureTexts::installationTitle, FailureTexts::installationMessage (product->name));
            break;
    }
}

void VEXO_MainViewController::postFailure (const juce::String& title, const juce::String& message)
{
    // The texts are made now, while the job still holds the product.
    juce::MessageManager::callAsync (
        [controller = selfReference, title, message]
        {
            if (auto* c = controller.get())
                c->addFailure (title, message);
        });
}

void VEXO_MainViewController::addFailure (const juce::String& title, const juce::String& message)
{
    const auto alreadyWaiting = std::any_of (pendingFailures.begin(), pendingFailures.end(),
                                             [&message] (const Failure& f) { return f.message == message; });

    if (! alreadyWaiting)
        pendingFailures.push_back ({ title, message });

    showNextFailure();
}

void VEXO_MainViewController::showNextFailure()
{
    if (pendingFailures.empty())
    {
        stopTimer();
        return;
    }

    // The user's menu or box is not taken away; the failure waits for it to close, which
    // Escape does without a notification, so the presenter is looked at now and then.
    if (calloutIsShowing())
    {
        startTimer (250);
        return;
    }

    const auto next = pendingFailures.front();
    pendingFailures.erase (pendingFailures.begin());

    calloutPresenter.showSimpleMessageBox (
        new QV_SimpleMessageBox (next.title, next.message, FailureTexts::button, themes), nullptr, true, 0, nullptr,
        false);

    if (! pendingFailures.empty())
        startTimer (250);
}

bool VEXO_MainViewController::calloutIsShowing() const
{
    const auto* box = calloutPresenter.getCurrentCalloutBox();
    return box != nullptr && box->isVisible();
}

void VEXO_MainViewController::timerCallback()
{
    showNextFailure();
}

void VEXO_MainViewController::showInvalidDownload (const juce::String& productName)
{
    // Dropped, not queued, while the user is busy with another callout.
    if (calloutPresenter.hasCurrentCallout())
        return;

    auto* box = new QV_SimpleMessageBox ("Ops..",
                                         "It seems that the download link is not valid or file for " + productName +
                                             " doesn't exist.\nPlease retry. If the problem persists, contact the "
                                             "Quarvel support.",
                                         "Ok", themes);
    calloutPresenter.showSimpleMessageBox (box, nullptr, true, 0, nullptr, false);
}

//==============================================================================
void VEXO_MainViewController::triggerRefresh()
{
    manager.notificationManager.clearNotifications();
    updateReport (false);
    removeCards();
    requestCatalogueOnceCardsAreGone();
}

void VEXO_MainViewController::requestCatalogueOnceCardsAreGone()
{
    // The new catalogue deletes whatever old card is left at once, in one turn; so the request
    // waits behind the list's deleting of them. It looks once in each pass of the loop: a call
    // that posted itself again would keep the loop in its posted messages, where neither the
    // deleting nor the window's input could go on.
    catalogueRequestAfterOldCards.start();
}

void VEXO_MainViewController::requestCatalogueIfOldCardsAreGone()
{
    if (view.productList.hasClearedItemsToDelete())
        return;

    catalogueRequestAfterOldCards.stop();
    manager.requestProductsList();
}

void VEXO_MainViewController::triggerInstall()
{
    if (welcomePageIsDue())
    {
        navigation.showPage (VEXO_PageNames::mainMenu, { VEXO_MainMenuSections::paths });
        return;
    }

    manager.downloadAndInstallAllProducts (false);
}

bool VEXO_MainViewController::welcomePageIsDue() const
{
    return manager.settings.showWelcomePage();
}
