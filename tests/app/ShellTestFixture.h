#pragma once

#include "app/MainComponent.h"
#include "app/VEXO_Logos.h"
#include "services/BuildSettings.h"

#include "tests/support/DevBackendFixture.h"
#include "tests/support/InMemorySecretStore.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

/** A secret store that hands every call on to one store the test holds, so the test sees what
    the application's account service keeps. */
class ForwardingSecretStore final : public SecretStore
{
public:
    explicit ForwardingSecretStore (std::shared_ptr<SecretStore> targetToUse)
        : target (std::move (targetToUse))
    {
    }

    juce::Result store (const Credentials& credentials) override { return target->store (credentials); }
    juce::Result load (std::optional<Credentials>& found) override { return target->load (found); }
    juce::Result remove() override { return target->remove(); }

private:
    std::shared_ptr<SecretStore> target;
};

//==============================================================================
/** A clean local store, the development backend with the demo data on a free port, the build
    settings pointed at it and an in-memory secret store in place of the system's. */
class ShellTest : public DevBackendFixture
{
protected:
    void serve (DevBackend& server) override { DemoData::install (server); }

    void SetUp() override
    {
        TestSupport::wipeLocalStore();
        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());
        pointSettingsAt (backend.getPort());

        SecretStore::setPlatformStoreFactoryForTesting ([store = secrets]
                                                        { return std::make_unique<ForwardingSecretStore> (store); });
    }

    void TearDown() override
    {
        mainComponent.reset();
        backend.stop();
        SecretStore::setPlatformStoreFactoryForTesting (nullptr);
        BuildSettings::setCurrent (BuildSettings::defaults());
    }

    static void pointSettingsAt (int port)
    {
        auto settings = BuildSettings::defaults();
        settings.apiBaseUrl = "http://127.0.0.1:" + juce::String (port) + "/api/";
        settings.avatarServiceUrl = "http://127.0.0.1:" + juce::String (port) + "/";
        settings.customerPortalUrl = "https://portal.example.com";
        BuildSettings::setCurrent (settings);
    }

    MainComponent& createMainComponent()
    {
        mainComponent = std::make_unique<MainComponent>();
        return *mainComponent;
    }

    /** Runs the message loop until every call posted so far has run. */
    static void flushMessageThread()
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        ASSERT_TRUE (TestSupport::pumpUntil ([done] { return *done; }));
    }

    /** Waits until the account worker has ended and every report of its requests has reached
        the window. After a sign-in it still checks the application's version once the list
        shows; a report of that check that came later would undo an offline report the test
        makes meanwhile. */
    void waitForAccountWorker()
    {
        ASSERT_TRUE (TestSupport::pumpUntil (
            [this] { return ! mainComponent->manager.accountManager.isRequestRunning(); }, 20000));
        flushMessageThread();
    }

    bool waitForPage (juce::Component& page, int timeoutMs = 10000)
    {
        return TestSupport::pumpUntil ([this, &page] { return mainComponent->pageFrame.getMainContent() == &page; },
                                       timeoutMs);
    }

    /** The endpoints the backend has received, oldest first. */
    std::vector<std::string> endpoints() const
    {
        std::vector<std::string> names;

        for (const auto& request : backend.getRequests())
            names.push_back (request.endpoint);

        return names;
    }

    int countRequests (const std::string& endpoint) const { return backend.countRequests (endpoint); }

    /** The text the splash page shows now. */
    juce::String splashTitle() const
    {
        for (auto* child : mainComponent->splashScreen.getChildren())
            if (dynamic_cast<QV_FormattedText*> (child) != nullptr)
                return child->getTitle();

        return {};
    }

    /** The image a page's logo shows. */
    static juce::Image logoOf (juce::Component& page)
    {
        for (auto* child : page.getChildren())
            if (auto* image = dynamic_cast<juce::ImageComponent*> (child))
                return image->getImage();

        return {};
    }

    static const DemoAccount& demoAccount (int index) { return DemoAccounts::all().at ((size_t) index); }

    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<MainComponent> mainComponent;
};
