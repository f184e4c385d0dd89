#pragma once

#include "app/MainComponent.h"
#include "app/VEXO_Logos.h"
#include "services/BuildSettings.h"

#include "tests/support/DemoBackendFixture.h"
#include "tests/support/InMemorySecretStore.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <atomic>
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
class ShellTest : public DemoBackendFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (DemoBackendFixture::SetUp());
        pointSettingsAt (backend.getPort());

        SecretStore::setPlatformStoreFactoryForTesting ([store = secrets]
                                                        { return std::make_unique<ForwardingSecretStore> (store); });
    }

    void TearDown() override
    {
        downloadsReleased->store (true);
        mainComponent.reset();
        backend.stop();
        SecretStore::setPlatformStoreFactoryForTesting (nullptr);
        BuildSettings::setCurrent (BuildSettings::defaults());
    }

    /** Points the build settings at a backend on this loopback port. */
    void pointSettingsAt (int port) const
    {
        auto settings = settingsForBackend (port);
        settings.customerPortalUrl = "https://portal.example.com";
        BuildSettings::setCurrent (settings);
    }

    /** Builds the window's content and waits until the first probe's report has come in (the
        probe runs on its own thread) and its relayout has run. */
    MainComponent& createMainComponent()
    {
        auto& main = constructMainComponent();
        EXPECT_TRUE (TestSupport::pumpUntil ([&main] { return ! main.checkingConnection.load(); }, 20000));
        TestSupport::flushMessageThread();
        return main;
    }

    /** Builds the window's content and returns at once, in the checking state. */
    MainComponent& constructMainComponent()
    {
        mainComponent = std::make_unique<MainComponent>();
        return *mainComponent;
    }

    /** Waits until the account worker has ended and every report of its requests has reached
        the window. After a sign-in it still checks the application's version once the list
        shows; a report of that check that came later would undo an offline report the test
        makes meanwhile. */
    void waitForAccountWorker()
    {
        ASSERT_TRUE (TestSupport::pumpUntil (
            [this] { return ! mainComponent->manager.accountManager.isRequestRunning(); }, 20000));
        TestSupport::flushMessageThread();
    }

    bool waitForPage (juce::Component& page, int timeoutMs = 10000)
    {
        return TestSupport::pumpUntil ([this, &page] { return mainComponent->pageFrame.getMainContent() == &page; },
                                       timeoutMs);
    }

    /** Builds the window, signs the first demo account in and waits until its ten cards are
        listed and the account worker has ended. */
    void signInAndWaitForTheList()
    {
        auto& main = createMainComponent();
        ASSERT_TRUE (waitForPage (main.loginView));

        const auto& account = DemoAccounts::all().front();
        main.manager.accountManager.logIn (account.email, account.password);
        ASSERT_TRUE (waitForPage (main.mainView, 20000));
        ASSERT_TRUE (
            TestSupport::pumpUntil ([&main] { return main.mainViewController.getCards().size() == 10; }, 20000));
        waitForAccountWorker();
    }

    /** Shows the window's content on the desktop, as the application does. */
    static void putOnTheDesktop (MainComponent& main)
    {
        main.setVisible (true);
        main.addToDesktop (0);
        ASSERT_NE (main.getPeer(), nullptr);
    }

    /** Waits until the side panel is all in and the menu shows the page with this title, its
        slide ended. */
    bool menuShows (const juce::String& title)
    {
        auto& main = *mainComponent;
        const auto shown = TestSupport::pumpUntil (
            [&main, title]
            {
                return main.pageFrame.getSidePanel() == &main.mainMenu &&
                       main.pageFrame.getSidePanelPosition() == 1.0f &&
                       main.mainMenu.header.titleLabel.getText() == title &&
                       ! main.mainMenu.stackPanel.carousel.isAnimating();
            });

        if (! shown)
            ADD_FAILURE() << "the menu shows " << main.mainMenu.header.titleLabel.getText() << " at "
                          << main.pageFrame.getSidePanelPosition() << ", not " << title;

        return shown;
    }

    /** Hides the side panel, waits until it is all out, and lets what that posted run. */
    void closeTheSidePanel()
    {
        auto& main = *mainComponent;
        main.pageFrame.hideSidePanel();
        ASSERT_TRUE (TestSupport::pumpUntil ([&main] { return main.pageFrame.getSidePanelPosition() == 0.0f; }));
        TestSupport::flushMessageThread();
    }

    /** Holds every product's disk image after its first bytes until released. */
    void holdProductDownloads()
    {
        backend.setPage ("/downloads/products/",
                         [released = downloadsReleased] (const DevBackend::Request&)
                         {
                             DevBackend::Reply reply { 200, std::string (64 * 1024, 'x'), "application/octet-stream" };
                             reply.chunked = true;
                             reply.stallUntil = [released] { return released->load(); };
                             return reply;
                         });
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
    std::shared_ptr<std::atomic<bool>> downloadsReleased = std::make_shared<std::atomic<bool>> (false);
};
