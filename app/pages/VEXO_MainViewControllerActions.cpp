// The actions the products page controller gives each card: the options menu and its rows,
// install and reinstall, cancel, and the destruction hook.

#include "app/pages/VEXO_MainViewController.h"

#include "app/menu/VEXO_MainMenuSections.h"
#include "app/VEXO_PageNames.h"

#include "app/pages/VEXO_ProductComponent.h"
#include "ground/platform/PlatformOpener.h"
#include "kit/base/QV_AccessibilityHelpers.h"
#include "kit/dialogs/QV_PopupMenu.h"
#include "kit/text/QV_Label.h"
#include "kit/themes/QV_ColourIds.h"
#include "services/ProductContextMenuIdentifiers.h"
#include "services/ProductStatus.h"

namespace
{
// Matches the link type case-insensitively against every context menu item of the product; a
// product with no items gives false, so its menu gets no row of that type.
bool hasLinkOfType (const Product& product, const juce::String& type)
{
    for (const auto* link : product.contextMenuItems)
        if (link->type.equalsIgnoreCase (type))
            return true;

    return false;
}

/** The folder named in the product's version file, handed over only when it exists. */
void openInstallFolder (const Product& product)
{
    const auto folder = product.installFolder;

    // An empty path or a folder that is not there opens nothing, and the user is not told.
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        PlatformOpener::openFolder (folder);
}

// The type is a reference to one of the ProductContextMenuIdentifiers, which outlive the local
// array; the row's lambda copies the string (`type = link.type`), so a click does not depend on
// the array.
struct LinkItem
{
    const char* text;
    const juce::String& type;
};
} // namespace

//==============================================================================
void VEXO_MainViewController::wireCard (VEXO_ProductComponent& card)
{
    auto* product = card.product;
    auto& queue = manager.productsInstallerManager;

    card.onDownloadClicked = [this, product] { installProduct (product); };
    // Captures only the product's id, so cancel works on whatever jobs the queue holds under that
    // id when clicked.
    card.onCancelClicked = [&queue, productId = product->id] { queue.cancelJobsOf (productId); };
    card.updateVisualState();
    card.optionsButton.onClick = [this, cardToShow = &card] { showOptionsMenu (*cardToShow); };
    // The card listens to the queue before it takes up a job already running, so events from then
    // on reach it.
    queue.addListener (&card);
    card.takeUpRunningJob (queue);

    // Holds the queue, not the controller: at shutdown the cards go after the controller.
    card.onDestroy = [&queue, controller = selfReference, cardToRemove = &card]
    {
        queue.removeListener (cardToRemove);

        // After the controller is gone, `get()` gives null and only the listener removal runs.
        if (auto* c = controller.get())
            c->closeOptionsMenuOf (*cardToRemove);
    };
}

void VEXO_MainViewController::closeOptionsMenuOf (const VEXO_ProductComponent& card)
{
    // Only the card whose menu is open has anything to close; every other card returns here.
    if (optionsMenuCard != &card)
        return;

    optionsMenuCard = nullptr;

    // Hides the callout only while it still shows this menu, so a callout opened since then is
    // left alone.
    if (optionsMenu != nullptr && calloutPresenter.getCurrentContent() == optionsMenu.getComponent())
        calloutPresenter.hideCurrentCallout();
}

void VEXO_MainViewController::installProduct (Product* product)
{
    // While the welcome page is due, an install click opens the main menu at its paths section
    // instead, and nothing is queued.
    if (welcomePageIsDue())
    {
        navigation.showPage (VEXO_PageNames::mainMenu, { VEXO_MainMenuSections::paths });
        return;
    }

    manager.downloadAndInstallProduct (product);
}

void VEXO_MainViewController::showOptionsMenu (VEXO_ProductComponent& card)
{
    auto* product = card.product;
    auto* menu = new QV_PopupMenu (themes);

    auto* header = new QV_Label (product->name,
                                 QV_Label::standardText (themes.getColourById (QV_ColourIds::labelMainColour),
                                                         juce::Justification::centred, QV_Fonts::bold),
                                 product->name + " Menu Header");
    header->setInterceptsMouseClicks (false, false);
    QV_AccessibilityHelpers::makeComponentAccessible (*header, false, {});
    // The header row goes in first and is paired with an empty callback, so clicking it does
    // nothing.
    menu->list.insertItem (header, true, -1, false, true);
    menu->callbacks.push_back ({});

    menu->addSeparator();

    // The rows keep the product's identifier: the menu may be clicked after a refresh has
    // replaced the product, and then acts on the product listed under it now, or not at all.
    const auto productId = product->id;
    using RowAction = std::function<void (VEXO_MainViewController&, Product&)>;
    // Wraps a row action so that at click time it finds the controller and the product with this
    // id again. If either is gone, the click does nothing.
    const auto onCurrent = [controller = selfReference, productId] (RowAction act)
    {
        return [controller, productId, act]
        {
            if (auto* c = controller.get())
                if (auto* current = c->manager.findProduct (productId))
                    act (*c, *current);
        };
    };

    // The status at opening time decides which rows show. The rows still act on the product found
    // when clicked.
    const auto installed = ProductStatus::isInstalled (product->status);

    if (installed)
    {
        menu->addItem ("Open", nullptr, onCurrent ([] (auto&, Product& current) { openInstallFolder (current); }));
        menu->addSeparator();
    }

    // The link rows appear in this order, each only when the product has a link of that type.
    const LinkItem links[] = { { "Tutorial", ProductContextMenuIdentifiers::tutorial },
                               { "Manuals", ProductContextMenuIdentifiers::manual },
                               { "Release Notes", ProductContextMenuIdentifiers::releaseNotes },
                               { "Support", ProductContextMenuIdentifiers::support } };

    for (const auto& link : links)
        if (hasLinkOfType (*product, link.type))
            menu->addItem (link.text, nullptr,
                           onCurrent ([type = link.type] (auto&, Product& current)
                                      { current.openContextMenuItemLink (type); }));

    if (installed)
    {
        const auto errorColour = themes.getColourById (QV_ColourIds::labelErrorColour);
        menu->addSeparator();
        menu->addColouredItem ("Uninstall", nullptr, errorColour,
                               onCurrent ([] (VEXO_MainViewController& c, Product& current)
                                          { c.manager.uninstallProduct (&current); }));
        // Reinstall goes through installProduct, so the welcome page check applies to it as it
        // does to the card's button.
        menu->addColouredItem ("Reinstall", nullptr, errorColour,
                               onCurrent ([] (VEXO_MainViewController& c, Product& current)
                                          { c.installProduct (&current); }));
    }

    calloutPresenter.showMenuList (card.optionsButton, menu);

    // Closed when its card leaves the list (removeCards) or goes (closeOptionsMenuOf).
    optionsMenu = menu;
    optionsMenuCard = &card;
}
