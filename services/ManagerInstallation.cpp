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

    return ProductStatus::offersInstallation (product.status);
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

void Manager::postStatusCheck (const Product* product)
{
    const HandlerScope scope (*this);

    if (!scope || product == nullptr)
        return;

    // The check runs on the message thread, where the pages read the product, on the product
    // listed under the job's identifier then: a refresh may have replaced the job's own.
    postToMessageThread (
        [productId = product->id] (Manager& manager)
        {
            if (auto* current = manager.findProduct (productId))
            {
                manager.verifyProductStatus (current);
                manager.checkProductNotifications (current);
            }

            manager.listeners.call ([] (Listener& l) { l.updateReport (true); });
        });
}
