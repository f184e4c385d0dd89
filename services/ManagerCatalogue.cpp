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
    // The message thread never waits for the backend: its refresh runs on the refresh worker,
    // and is dropped while another one runs (that one posts its notifications all the same).
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (claimRefresh (RefreshWhileRunning::drop))
            if (! refreshWorker.post ([this, ticket = currentSignIn()] { runClaimedRefreshOnWorker (ticket); }))
                releaseRefresh();

        return;
    }

    claimRefresh (RefreshWhileRunning::wait);
    runClaimedRefresh (currentSignIn());
}

bool Manager::isRefreshRunning() const
{
    const std::lock_guard<std::mutex> guard (refreshStateLock);
    return refreshRunning;
}

Manager::UnreadableLists Manager::getUnreadableLists() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return unreadableLists;
}

bool Manager::isCatalogueUnreadable() const
{
    return getUnreadableLists().any();
}

bool Manager::claimRefresh (RefreshWhileRunning whileRunning)
{
    std::unique_lock<std::mutex> guard (refreshStateLock);

    if (whileRunning == RefreshWhileRunning::drop && refreshRunning)
        return false;

    refreshEnded.wait (guard, [this] { return ! refreshRunning; });
    refreshRunning = true;
    return true;
}

void Manager::releaseRefresh()
{
    {
        const std::lock_guard<std::mutex> guard (refreshStateLock);
        refreshRunning = false;
    }

    refreshEnded.notify_all();
}

void Manager::runClaimedRefreshOnWorker (SignInTicket ticket)
{
    const HandlerScope scope (*this);

    if (scope)
        runClaimedRefresh (ticket);
    else
        releaseRefresh();
}

void Manager::runClaimedRefresh (SignInTicket ticket)
{
    runRefresh (ticket);
    releaseRefresh();
}

void Manager::runRefresh (SignInTicket ticket)
{
    postToListeners ([] (Listener& l) { l.updateReport (false); });

    auto catalogue = std::make_shared<Catalogue>();

    if (! fetchCatalogue (*catalogue, ticket) || ! verifyNewProducts (*catalogue, ticket))
    {
        // Left by a sign-out, a new sign-in or the end of the run: the catalogue kept stays as
        // it is, and the fetching panel is closed as after any refresh.
        apiManager.logMessage ("Catalogue Refresh Dropped");
        postToListeners ([] (Listener& l) { l.updateReport (true); });
        return;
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
            manager.unreadableLists = catalogue->unreadable;
            manager.listeners.call ([] (Listener& l) { l.productAdded (nullptr); });

            for (auto* replaced : catalogue->products)
                replaced->linkedFamily = nullptr;

            manager.replacedProducts.takeOver (catalogue->products);
            catalogue->families.clear();
        });

    postToListeners ([] (Listener& l) { l.updateReport (true); });
}

// Families, owned products, free products; false when the refresh was left on the way.
bool Manager::fetchCatalogue (Catalogue& catalogue, SignInTicket ticket)
{
    requestProductFamiliesList (catalogue, ticket);
    requestProductList ("installer/products", "Request User Products List", false, catalogue, ticket);
    requestProductList ("installer/freeproducts", "Request Free Products List", true, catalogue, ticket);

    if (isLeft (ticket))
        return false;

    auto merged = catalogue.merge.takeProducts();

    for (auto* product : merged)
        catalogue.products.add (product);

    merged.clear (false);
    return ! isLeft (ticket);
}

// Looks for a stop between products: with many thousands, reading every version file takes a
// while, and a quit or sign-out must not wait for the rest.
bool Manager::verifyNewProducts (Catalogue& catalogue, SignInTicket ticket)
{
    for (auto* product : catalogue.products)
    {
        if (isLeft (ticket))
            return false;

        verifyProductStatus (product);
        checkProductNotifications (product);
    }

    return true;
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
                                                                      const juce::String& logLine, bool& unreadable,
                                                                      SignInTicket ticket)
{
    ApiRequest request (ApiRequest::Method::get, endpoint, logLine);
    request.withAccessToken (accountManager.getUserAccountDetails().token);

    const auto response = send (request, ticket);
    unreadable = response.unreadable;

    if (!response.valid || response.error.isNotEmpty())
        return nullptr;

    return response.document;
}

void Manager::requestProductFamiliesList (Catalogue& catalogue, SignInTicket ticket)
{
    const auto reply =
        fetchCatalogueReply ("installer/families", "Request Families List", catalogue.unreadable.families, ticket);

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
                                  Catalogue& catalogue, SignInTicket ticket)
{
    auto& unreadable = freeList ? catalogue.unreadable.freeProducts : catalogue.unreadable.ownedProducts;
    const auto reply = fetchCatalogueReply (endpoint, logLine, unreadable, ticket);

    // The free-products list is read whatever its root element is called.
    if (reply == nullptr || (!freeList && !hasTagName (*reply, ApiIdentifiers::responseType)))
        return;

    for (const auto* child : reply->getChildIterator())
    {
        if (hasTagName (*child, ApiIdentifiers::products))
            mergeProducts (child, freeList, catalogue, ticket);
        else if (hasTagName (*child, ApiIdentifiers::item))
            mergeProducts (RecordReading::firstChildNamed (*child, ApiIdentifiers::products), freeList, catalogue,
                           ticket);
    }
}

// Looks for a stop between products, as verifyNewProducts() does.
void Manager::mergeProducts (const juce::XmlElement* productList, bool freeList, Catalogue& catalogue,
                             SignInTicket ticket)
{
    catalogue.merge.add (productList, freeList, [this, ticket] { return isLeft (ticket); });
}
