#pragma once

class DevBackend;

/** The demo accounts and the demo catalogue served by the development backend. */
namespace DemoData
{
    /** Registers the sign-in and the three catalogue endpoints with the demo data, and makes the
        demo accounts' tokens the ones "Authorization" may carry, and serves the account and product
        pictures. Call before start(); the
        addresses in the replies are made at request time from the backend's own base address. */
    void install (DevBackend& backend);
}
