#include "services/Manager.h"

#include "services/ManagerInternals.h"
#include "services/ProductStatus.h"

#include <algorithm>

//==============================================================================
void Manager::downloadAndInstallProduct (Product* product)
{
    if (product != nullptr)
        productsInstallerManager.downloadAndInstallProduct (product, accountManager.getUserAccountDetails().token);
}

void Manager::uninstallProduct (Product* product)
{
    if (product != nullptr)
        productsInstallerManager.uninstallProduct (product);
}

void Manager::downloadAndInstallAllProducts (bool everyStatus)
{
    // Chosen before queuing: a job's events must not change the selection half-way.
    juce::Array<Product*> selection;

    for (auto* product : products)
        if (isTakenByInstallAll (*product, everyStatus))
            selection.add (product);

    for (auto* product : selection)
        downloadAndInstallProduct (product);
}

int Manager::getNumberOfAvailableUpdates() const
{
    return (int)std::count_if (products.begin(), products.end(),
                               [this] (const auto* product) { return isTakenByInstallAll (*product, false); });
}

int Manager::getNumberOfOfAvailableDownloads() const
{
    const auto withFree = !excludesFreeProducts();

    return (int)std::count_if (products.begin(), products.end(),
                               [withFree] (const auto* product) {
                                   return product->status != ProductStatus::discontinued &&
                                          (withFree || !product->isFree());
                               });
}

bool Manager::isTakenByInstallAll (const Product& product, bool everyStatus) const
{
    if (product.isFree() && excludesFreeProducts())
        return false;

    if (everyStatus)
        return true;

    const int status = product.status;
    return status != ProductStatus::upToDate && status != ProductStatus::discontinued;
}

bool Manager::excludesFreeProducts() const
{
    return settings.excludeFreeProductsFromInstallAll();
}

//==============================================================================
void Manager::downloadInvalid (Product*)
{
    updateConnectionCheck();
}

void Manager::downloadStarted (Product*)
{
    updateConnectionCheck();
}

void Manager::downloadFinished (Product* product, bool success, int)
{
    updateConnectionCheck();

    // A failed download ends its job here, without an installation to report it: the pages
    // re-read the product and enable what an ended job enables.
    if (! success)
        postStatusCheck (product);
}

void Manager::updateConnectionCheck()
{
    const HandlerScope scope (*this);

    // The queue counts the download out before it reports its end, so the probe comes back
    // on exactly when the last product download has ended.
    if (scope)
        accountManager.connectionCheckEnabled = productsInstallerManager.getActiveJobs() == 0;
}

void Manager::installationFinished (Product* product)
{
    postStatusCheck (product);
}

void Manager::uninstallationFinished (Product* product)
{
    postStatusCheck (product);
}

void Manager::postStatusCheck (Product* product)
{
    const HandlerScope scope (*this);

    if (!scope)
        return;

    // The check runs on the message thread, where the pages read the product, and only while
    // the product is still in the catalogue: an uninstallation may outlast a refresh.
    postToMessageThread (
        [product] (Manager& manager)
        {
            if (manager.products.contains (product))
            {
                manager.verifyProductStatus (product);
                manager.checkProductNotifications (product);
            }

            manager.listeners.call ([] (Listener& l) { l.updateReport (true); });
        });
}
