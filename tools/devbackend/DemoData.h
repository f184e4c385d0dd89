#pragma once

class DevBackend;

/** The demo accounts and the demo catalogue served by the development backend. */
namespace DemoData
{
    /** Registers the sign-in, the three catalogue endpoints, the download link and the
        application version with the demo data, makes the demo accounts' tokens the ones
        "Authorization" may carry, and serves the account and product pictures, the products'
        disk images and the application's update files. Call before start(); the addresses in
        the replies are made at request time from the backend's own base address. */
    void install (DevBackend& backend);

    /** From the next install() on, the first demo account (lena.marsh@example.com) owns a
        generated catalogue of this many products (GeneratedCatalogue) instead of its demo
        products; 0 gives it its demo products again. */
    void setGeneratedOwnedProducts (int count);
}
