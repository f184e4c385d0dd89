#include "tools/devbackend/DemoData.h"

#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"
#include "tools/devbackend/DemoImages.h"
#include "tools/devbackend/DevBackend.h"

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

    if (account == nullptr || account->password != request.param ("password"))
        return DevBackend::Reply { 200, DevBackend::envelope (0, DemoAccounts::wrongCredentialsError) };

    return accepted (DemoAccounts::signInPayload (*account, baseUrl));
}

DevBackend::Reply ownedProducts (const DevBackend::Request& request, const std::string& baseUrl)
{
    // A test may let other tokens through the backend's check; they own nothing here.
    const auto* account = DemoAccounts::findByToken (request.header ("Authorization"));

    if (account == nullptr)
        return DevBackend::Reply { 401, DevBackend::envelope (0, "Not authorized") };

    return accepted (DemoCatalogue::ownedProductsPayload (account->ownedProducts, baseUrl));
}
} // namespace

void install (DevBackend& backend)
{
    using Access = DevBackend::Access;

    backend.setTokenValidator ([] (const std::string& token) { return DemoAccounts::findByToken (token) != nullptr; });

    backend.setEndpoint ("POST", "installer/token", Access::apiKey, [&backend] (const DevBackend::Request& request)
    {
        return signIn (request, backend.getBaseUrl());
    });

    backend.setEndpoint ("GET", "installer/families", Access::apiKeyAndToken, [] (const DevBackend::Request&)
    {
        return accepted (DemoCatalogue::familiesPayload());
    });

    backend.setEndpoint ("GET", "installer/products", Access::apiKeyAndToken,
                         [&backend] (const DevBackend::Request& request)
    {
        return ownedProducts (request, backend.getBaseUrl());
    });

    backend.setEndpoint ("GET", "installer/freeproducts", Access::apiKeyAndToken,
                         [&backend] (const DevBackend::Request&)
    {
        return accepted (DemoCatalogue::freeProductsPayload (backend.getBaseUrl()));
    });

    DemoDownloads::registerEndpoints (backend);
    DemoImages::registerPages (backend);
}
} // namespace DemoData
