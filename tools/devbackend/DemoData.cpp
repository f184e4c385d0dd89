/*
 * Connects the demo accounts and the demo catalogue to a DevBackend. install() sets a token
 * validator and registers the sign-in, families, owned-products and free-products endpoints, then
 * hands the backend to the downloads and images modules. The handlers read the backend's base
 * address on every request, so the addresses in the replies follow its current port. The
 * owned-products handler can instead give the first account a large generated catalogue. That
 * catalogue's size is read from an atomic at install time, and its reply body is built once per
 * base address and then shared.
 */
#include "tools/devbackend/DemoData.h"

#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"
#include "tools/devbackend/DemoImages.h"
#include "tools/devbackend/DevBackend.h"
#include "tools/devbackend/GeneratedCatalogue.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace DemoData
{
namespace
{
DevBackend::Reply accepted (const std::string& payload)
{
    return DevBackend::Reply { 200, DevBackend::envelope (1, {}, payload) };
}

DevBackend::Reply signIn (const DevBackend::Request& request, const std::string& baseUrl)
{
    const auto* account = DemoAccounts::findByEmail (request.param ("username"));

    // An unknown address and a wrong password both get status 0 with the same error text, and both
    // go out with HTTP 200, not 401.
    if (account == nullptr || account->password != request.param ("password"))
        return DevBackend::Reply { 200, DevBackend::envelope (0, DemoAccounts::wrongCredentialsError) };

    return accepted (DemoAccounts::signInPayload (*account, baseUrl));
}

// Only install() reads this value, so changing it affects the backends installed after the change.
std::atomic<int> generatedOwnedProducts { 0 };

/** The first account's generated catalogue, made once per backend: tens of thousands of
    records take a while to write out. */
class GeneratedOwnedProducts
{
public:
    explicit GeneratedOwnedProducts (int productCount) : count (productCount) {}

    bool isActive() const { return count > 0; }

    DevBackend::Reply reply (const std::string& baseUrl)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // The records hold absolute addresses, so the body is rebuilt when the base address
        // changes; otherwise the same shared string is handed out. Because of the mutex,
        // concurrent first requests build the body only once.
        if (madeFor != baseUrl || body == nullptr)
        {
            body = std::make_shared<const std::string> (
                DevBackend::envelope (1, {}, GeneratedCatalogue::ownedProductsPayload (count, true, baseUrl)));
            madeFor = baseUrl;
        }

        DevBackend::Reply generatedReply;
        // Only the shared body is set, so the status and the content type keep the Reply's
        // defaults.
        generatedReply.sharedBody = body;
        return generatedReply;
    }

private:
    const int count;
    std::mutex mutex;
    std::string madeFor;
    std::shared_ptr<const std::string> body;
};

DevBackend::Reply ownedProducts (const DevBackend::Request& request, const std::string& baseUrl,
                                 GeneratedOwnedProducts& generated)
{
    // A test may let other tokens through the backend's check; they own nothing here.
    const auto* account = DemoAccounts::findByToken (request.header ("Authorization"));

    if (account == nullptr)
        return DevBackend::Reply { 401, DevBackend::envelope (0, "Not authorized") };

    // The accounts are compared by address; all() always returns the same static vector, so
    // front() is the first table row.
    if (generated.isActive() && account == &DemoAccounts::all().front())
        return generated.reply (baseUrl);

    return accepted (DemoCatalogue::ownedProductsPayload (account->ownedProducts, baseUrl));
}
} // namespace

void install (DevBackend& backend)
{
    using Access = DevBackend::Access;

    // A token passes only if some demo row holds it exactly. An empty token never passes.
    backend.setTokenValidator ([] (const std::string& token) { return DemoAccounts::findByToken (token) != nullptr; });

    // Sign-in needs only the API key, because the client has no token until this reply gives it
    // one.
    backend.setEndpoint ("POST", "installer/token", Access::apiKey, [&backend] (const DevBackend::Request& request)
    {
        return signIn (request, backend.getBaseUrl());
    });

    backend.setEndpoint ("GET", "installer/families", Access::apiKeyAndToken, [] (const DevBackend::Request&)
    {
        return accepted (DemoCatalogue::familiesPayload());
    });

    // The shared_ptr keeps the cache alive for as long as the handler lambda holds it.
    const auto generated = std::make_shared<GeneratedOwnedProducts> (generatedOwnedProducts.load());

    backend.setEndpoint ("GET", "installer/products", Access::apiKeyAndToken,
                         [&backend, generated] (const DevBackend::Request& request)
    {
        return ownedProducts (request, backend.getBaseUrl(), *generated);
    });

    backend.setEndpoint ("GET", "installer/freeproducts", Access::apiKeyAndToken,
                         [&backend] (const DevBackend::Request&)
    {
        return accepted (DemoCatalogue::freeProductsPayload (backend.getBaseUrl()));
    });

    DemoDownloads::registerEndpoints (backend);
    DemoImages::registerPages (backend);
}

void setGeneratedOwnedProducts (int count)
{
    // A negative count becomes 0, which turns isActive() false and gives back the demo products.
    generatedOwnedProducts = std::max (count, 0);
}
} // namespace DemoData
