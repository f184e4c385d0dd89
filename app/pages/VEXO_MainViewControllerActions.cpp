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
bool isInstalled (const Product& product)
{
    const int status = product.status;
    return status == ProductStatus::upToDate || status == ProductStatus::updateAvailable ||
           status == ProductStatus::betaInstalled;
}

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

    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        PlatformOpener::openFolder (folder);
}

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

    card.downloadButton.onClick = [this, product] { installProduct (product); };
    card.cancelButton.onClick = [&queue, product] { queue.cancelJobsOf (product); };
    card.updateVisualState();
    card.optionsButton.onClick = [this, cardToShow = &card] { showOptionsMenu (*cardToShow); };
    queue.addListener (&card);

    // Holds the queue, not the controller: at shutdown the cards go after the controller.
    card.onDestroy = [&queue, cardToRemove = &card] { queue.removeListener (cardToRemove); };
}

void VEXO_MainViewController::installProduct (Product* product)
{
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
    menu->list.insertItem (header, true, -1, false, true);
    menu->callbacks.push_back ({});

    menu->addSeparator();

    const auto installed = isInstalled (*product);

    if (installed)
    {
        menu->addItem ("Open", nullptr, [product] { openInstallFolder (*product); });
        menu->addSeparator();
    }

    const LinkItem links[] = { { "Tutorial", ProductContextMenuIdentifiers::tutorial },
                               { "Manuals", ProductContextMenuIdentifiers::manual },
                               { "Release Notes", ProductContextMenuIdentifiers::releaseNotes },
                               { "Support", ProductContextMenuIdentifiers::support } };

    for (const auto& link : links)
        if (hasLinkOfType (*product, link.type))
            menu->addItem (link.text, nullptr,
                           [product, type = link.type] { product->openContextMenuItemLink (type); });

    if (installed)
    {
        const auto errorColour = themes.getColourById (QV_ColourIds::labelErrorColour);
        menu->addSeparator();
        menu->addColouredItem ("Uninstall", nullptr, errorColour,
                               [this, product] { manager.uninstallProduct (product); });
        menu->addColouredItem ("Reinstall", nullptr, errorColour, [this, product] { installProduct (product); });
    }

    calloutPresenter.showMenuList (card.optionsButton, menu);
}
