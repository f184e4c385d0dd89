#pragma once

#include "services/Product.h"
#include "services/ProductsInstallerManager.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <functional>

/** A listener of the installation queue that holds the first installation it hears of on the
    job's thread, between its download and its installer, until `released` is set (at the
    latest after a minute); with `holdsUninstallations` set, it holds the first uninstallation
    instead, before its uninstaller. Add it last, so that it is called first; keep it alive
    until the queue has gone or its threads have ended. */
class InstallationHold final : public ProductsInstallerManager::Listener
{
public:
    void downloadInvalid (Product*) override {}

    void installationStarted (Product*) override
    {
        if (! holdsUninstallations)
            hold();
    }

    void uninstallationStarted (Product*) override
    {
        if (holdsUninstallations)
            hold();
    }

    std::atomic<bool> held { false }, holding { false }, released { false }, holdsUninstallations { false };

    /** Run on the job's thread once released, before the event goes on to other listeners. */
    std::function<void()> whileHeld;

private:
    void hold()
    {
        if (held.exchange (true))
            return;

        holding = true;
        TestSupport::waitUntil ([this] { return released.load(); }, 60000);

        if (whileHeld != nullptr)
            whileHeld();

        holding = false;
    }
};
