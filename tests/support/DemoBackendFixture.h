#pragma once

#include "tests/support/CleanStoreBackendFixture.h"
#include "tools/devbackend/DemoData.h"

/** The development backend serving the demo data (accounts, catalogue, downloads and
    pictures) over a clean local store: where the services and the application meet the
    backend as a customer's copy would.

    A fixture that derives from it passes its backend options to the constructor and calls
    this SetUp() first from its own, as with DevBackendFixture. */
class DemoBackendFixture : public CleanStoreBackendFixture
{
protected:
    using CleanStoreBackendFixture::CleanStoreBackendFixture;

    void serve (DevBackend& server) override { DemoData::install (server); }
};
