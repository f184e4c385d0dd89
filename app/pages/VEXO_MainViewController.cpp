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

/** An item of the products list with what its content is, looked up once: sorting compares
    each item many times, and looking the content's type up at every comparison took a good
    share of the rebuild of a long list. */
struct SortEntry
{
    explicit SortEntry (QV_ListPanel::Item* itemToSort)
        : item (itemToSort),
          card (dynamic_cast<VEXO_ProductComponent*> (itemToSort->content)),
          header (dynamic_cast<QV_ListPanel::HeaderSection*> (itemToSort->content))
    {
    }

    QV_ListPanel::Item* item;
    VEXO_ProductComponent* card;
    QV_ListPanel::HeaderSection* header;
};

int compareEntries (const SortEntry& first, const SortEntry& second)
{
    if (first.card != nullptr && second.card != nullptr)
    {
        const auto* a = first.card->product;
        const auto* b = second.card->product;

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

    if (first.header != nullptr && second.header != nullptr)
        return compare (first.header->height, second.header->height);

    // A card against a header: where the card stands relative to that section.
    const auto cardAgainstHeader = [] (const Product& product, const QV_ListPanel::HeaderSection& header)
    {
        if (isDiscontinued (product))
            return 1;

        return familyOrdering (product) >= header.height ? 1 : -1;
    };

    if (first.card != nullptr && second.header != nullptr && first.card->product != nullptr)
        return cardAgainstHeader (*first.card->product, *second.header);

    if (first.header != nullptr && second.card != nullptr && second.card->product != nullptr)
        return -cardAgainstHeader (*second.card->product, *first.header);

    return 0;
}

/** Sorts the items as juce::OwnedArray::sort (ProductsListSorter, false) does (the same
    unstable std::sort on the same comparisons), looking each content's type up once. */
void sortProductItems (juce::OwnedArray<QV_ListPanel::Item>& items)
{
    std::vector<SortEntry> entries (items.begin(), items.end());
    std::sort (entries.begin(), entries.end(),
               [] (const SortEntry& a, const SortEntry& b) { return compareEntries (a, b) < 0; });

    auto* sorted = items.getRawDataPointer();

    for (const auto& entry : entries)
        *sorted++ = entry.item;
}
} // namespace

//==============================================================================
int VEXO_MainViewController::ProductsListSorter::compareElements (QV_ListPanel::Item* first, QV_ListPanel::Item* second)
{
    return compareEntries (SortEntry (first), SortEntry (second));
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

    view.installAllButton.onClick = [this] { triggerInstall(); };
    view.refreshButton.onClick = [this] { triggerRefresh(); };
}

VEXO_MainViewController::~VEXO_MainViewController()
{
    manager.removeListener (this);
    manager.productsInstallerManager.removeListener (this); // waits for calls on other threads
    manager.settings.removeSettingsListener (this);
    cancelPendingUpdate();
    stopTimer();
}

//==============================================================================
bool VEXO_MainViewController::noJobActive() const
{
    return manager.productsInstallerManager.getActiveJobs() == 0;
}

void VEXO_MainViewController::productAdded (Product*)
{
    populateProductList();
}

void VEXO_MainViewController::populateProductList()
{
    view.productList.clearAllItems (false, false);

    addSections();

    for (auto* product : manager.products)
        addProduct (product);

    view.refreshButton.setEnabled (noJobActive());
    updateUpdateAllButton();

    auto& list = view.productList;

    if (list.items.size() >= 2)
    {
        sortProductItems (list.items);
        list.resized();
    }

    int purchased = 0;

    for (const auto* product : manager.products)
        purchased += product->isFree() ? 0 : 1;

    const auto text = "Here you can manage your " + juce::String (purchased) + " purchased products";
    view.titleLabel.setTitle (text);
    view.titleLabel.setDescription (text);
}

void VEXO_MainViewController::addSections()
{
    juce::StringArray titles;
    const auto textColour = themes.getColourById (QV_ColourIds::labelMainColour);
    const auto background = themes.getColourById (QV_ColourIds::windowBackgroundColour);

    for (const auto* product : manager.products)
    {
        juce::String title;
        int key = 0;

        if (isDiscontinued (*product))
        {
            title = discontinuedSectionTitle;
            key = discontinuedSectionKey;
        }
        else
        {
            title = product->linkedFamily != nullptr ? product->linkedFamily->name : product->familyText;
            key = familyOrdering (*product);
        }

        if (titles.contains (title))
            continue;

        titles.add (title);
        view.productList.addSection (title, textColour, background, key);
    }
}

void VEXO_MainViewController::addProduct (Product* product)
{
    auto* card = new VEXO_ProductComponent (product, themes);
    product->addChangeListener (card);
    wireCard (*card);
    view.productList.insertItem (card, true, -1, true, true);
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
}

void VEXO_MainViewController::userChanged (User*)
{
    view.productList.clearAllItems (false, false);
    triggerAsyncUpdate();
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

void VEXO_MainViewController::installationFailed (Product* product)
{
    if (product != nullptr)
        postFailure (FailureTexts::installationTitle, FailureTexts::installationMessage (product->name));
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
    view.productList.clearAllItems (false, false);

    juce::MessageManager::callAsync (
        [target = juce::WeakReference<Manager> (&manager)]
        {
            if (auto* m = target.get())
                m->requestProductsList();
        });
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
