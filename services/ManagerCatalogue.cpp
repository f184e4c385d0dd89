#include "services/Manager.h"

#include "services/ApiIdentifiers.h"
#include "services/ApiRequest.h"
#include "services/BuildSettings.h"
#include "services/ManagerInternals.h"
#include "services/RecordReading.h"

#include <algorithm>

namespace
{
bool hasTagName (const juce::XmlElement& element, const juce::String& tagName)
{
    return element.getTagName().equalsIgnoreCase (tagName);
}
} // namespace

//==============================================================================
void Manager::requestProductsList()
{
    std::unique_lock<std::mutex> running (refreshLock, std::defer_lock);

    // The message thread must never wait for the account worker's refresh: that worker's
    // requests report to listeners that may take the message-manager lock.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (!running.try_lock())
            return;
    }
    else
    {
        running.lock();
    }

    runRefresh();
}

void Manager::runRefresh()
{
    postToListeners ([] (Listener& l) { l.updateReport (false); });

    auto catalogue = std::make_shared<Catalogue>();

    requestProductFamiliesList (*catalogue);
    requestProductList ("installer/products", "Request User Products List", false, *catalogue);
    requestProductList ("installer/freeproducts", "Request Free Products List", true, *catalogue);

    auto merged = catalogue->merge.takeProducts();

    for (auto* product : merged)
        catalogue->products.add (product);

    merged.clear (false);

    for (auto* product : catalogue->products)
    {
        verifyProductStatus (product);
        checkProductNotifications (product);
    }

    // The new lists take their place on the message thread, each just before its notification;
    // the replaced ones come back into `catalogue` until every listener has heard that the
    // products were replaced. A replaced product may live on in a job that holds it; its
    // family goes now, so it points to none.
    postToMessageThread (
        [catalogue] (Manager& manager)
        {
            manager.families.swapWith (catalogue->families);
            manager.listeners.call ([] (Listener& l) { l.productFamilyAdded (nullptr); });
        });

    postToMessageThread (
        [catalogue] (Manager& manager)
        {
            manager.products.swapWith (catalogue->products);
            manager.listeners.call ([] (Listener& l) { l.productAdded (nullptr); });

            for (auto* replaced : catalogue->products)
                replaced->linkedFamily = nullptr;

            manager.replacedProducts.takeOver (catalogue->products);
            catalogue->families.clear();
        });

    postToListeners ([] (Listener& l) { l.updateReport (true); });
}

Product* Manager::findProduct (int productId) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (auto* product : products)
        if (product->id == productId)
            return product;

    return nullptr;
}

//==============================================================================
// The reply's document as ApiManager parsed it while judging the envelope: a catalogue reply
// can run to many mebibytes, and parsing it a second time would cost as much as the first.
std::shared_ptr<const juce::XmlElement> Manager::fetchCatalogueReply (const juce::String& endpoint,
                                                                      const juce::String& logLine)
{
    ApiRequest request (ApiRequest::Method::get, endpoint, logLine);
    request.withAccessToken (accountManager.getUserAccountDetails().token);

    const auto response = send (request);

    if (!response.valid || response.error.isNotEmpty())
        return nullptr;

    return response.document;
}

void Manager::requestProductFamiliesList (Catalogue& catalogue)
{
    const auto reply = fetchCatalogueReply ("installer/families", "Request Families List");

    if (reply == nullptr || !hasTagName (*reply, ApiIdentifiers::responseType))
        return;

    for (const auto* record : reply->getChildIterator())
    {
        if (!hasTagName (*record, ApiIdentifiers::item))
            continue;

        const auto family = ProductFamily::fromRecord (*record);
        const auto known = std::any_of (catalogue.families.begin(), catalogue.families.end(),
                                        [&] (const auto* f) { return f->identifier == family.identifier; });

        if (!known)
            catalogue.families.add (new ProductFamily (family));
    }
}

void Manager::requestProductList (const juce::String& endpoint, const juce::String& logLine, bool freeList,
                                  Catalogue& catalogue)
{
    const auto reply = fetchCatalogueReply (endpoint, logLine);

    // The free-products list is read whatever its root element is called.
    if (reply == nullptr || (!freeList && !hasTagName (*reply, ApiIdentifiers::responseType)))
        return;

    for (const auto* child : reply->getChildIterator())
    {
        if (hasTagName (*child, ApiIdentifiers::products))
            mergeProducts (child, freeList, catalogue);
        else if (hasTagName (*child, ApiIdentifiers::item))
            mergeProducts (RecordReading::firstChildNamed (*child, ApiIdentifiers::products), freeList, catalogue);
    }
}

void Manager::mergeProducts (const juce::XmlElement* productList, bool freeList, Catalogue& catalogue)
{
    catalogue.merge.add (productList, freeList);
}
