#pragma once

#include "services/ApiManager.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Product.h"
#include "services/ProductsInstallerManager.h"
#include "services/Settings.h"
#include "services/platform/DiskImage.h"
#include "ground/platform/SpecialFolders.h"
#include "tests/support/DemoBackendFixture.h"
#include "tests/support/ReplyGate.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

/** Every event of the installation queue, with the thread it came on. */
class QueueEvents final : public ProductsInstallerManager::Listener
{
public:
    struct Event
    {
        std::string name;
        Product* product = nullptr;
        bool success = false;
        int status = 0;
        float ratio = 0.0f;
        std::thread::id thread;
        juce::String threadName;
        bool onMessageThread = false;
        std::chrono::steady_clock::time_point at {};
    };

    /** Called on the thread of each downloadCanceled, after it was recorded. */
    std::function<void (Product*)> onCanceled;

    void downloadAddedToQueue (Product* p) override { record ("downloadAddedToQueue", p); }
    void downloadInvalid (Product* p) override { record ("downloadInvalid", p); }
    void downloadStarted (Product* p) override { record ("downloadStarted", p); }
    void installationStarted (Product* p) override { record ("installationStarted", p); }
    void installationFailed (Product* p, InstallationFailureCause cause) override
    {
        record ("installationFailed", p, false, (int) cause);
    }
    void installationFinished (Product* p) override { record ("installationFinished", p); }
    void uninstallationStarted (Product* p) override { record ("uninstallationStarted", p); }
    void uninstallationFinished (Product* p) override { record ("uninstallationFinished", p); }

    void downloadCanceled (Product* p) override
    {
        record ("downloadCanceled", p);

        if (onCanceled)
            onCanceled (p);
    }

    void downloadFinished (Product* p, bool success, int status) override
    {
        record ("downloadFinished", p, success, status);
    }

    void downloadProgress (Product* p, float ratio, int status) override
    {
        record ("downloadProgress", p, false, status, ratio);
    }

    /** Recorded with the cause as its status; left out of sequence(). */
    void downloadFailed (Product* p, DownloadFailureCause cause) override
    {
        record ("downloadFailed", p, false, (int) cause);
    }

    /** The causes of the product's failed downloads, oldest first. */
    std::vector<DownloadFailureCause> causes (const Product* product) const
    {
        std::vector<DownloadFailureCause> found;

        for (const auto& event : named ("downloadFailed", product))
            found.push_back ((DownloadFailureCause) event.status);

        return found;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.clear();
    }

    std::vector<Event> all() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return events;
    }

    /** The events of that name (of that product, when one is given), oldest first. */
    std::vector<Event> named (const std::string& name, const Product* product = nullptr) const
    {
        std::vector<Event> found;

        for (const auto& event : all())
            if (event.name == name && (product == nullptr || event.product == product))
                found.push_back (event);

        return found;
    }

    int count (const std::string& name, const Product* product = nullptr) const
    {
        return (int) named (name, product).size();
    }

    /** The product's event names in order, without progress, the posted queue report and the
        cause of a failure. */
    std::vector<std::string> sequence (const Product* product) const
    {
        std::vector<std::string> names;

        for (const auto& event : all())
            if (event.product == product && event.name != "downloadProgress" && event.name != "downloadAddedToQueue" &&
                event.name != "downloadFailed")
                names.push_back (event.name);

        return names;
    }

    /** Every event's name in order, of every product, without progress. */
    std::vector<std::string> namesWithoutProgress() const
    {
        std::vector<std::string> names;

        for (const auto& event : all())
            if (event.name != "downloadProgress")
                names.push_back (event.name);

        return names;
    }

    /** The product's event names in order, without progress and the posted queue report. */
    std::vector<std::string> sequenceWithCauses (const Product* product) const
    {
        std::vector<std::string> names;

        for (const auto& event : all())
            if (event.product == product && event.name != "downloadProgress" && event.name != "downloadAddedToQueue")
                names.push_back (event.name);

        return names;
    }

    /** Pumps the message loop until that many events of the name have come. */
    bool waitFor (const std::string& name, int howMany, const Product* product = nullptr, int timeoutMs = 20000) const
    {
        return TestSupport::pumpUntil ([&] { return count (name, product) >= howMany; }, timeoutMs);
    }

private:
    void record (const char* name, Product* product, bool success = false, int status = 0, float ratio = 0.0f)
    {
        Event event { name,   product, success,
                      status, ratio,   std::this_thread::get_id(),
                      {},     false,   std::chrono::steady_clock::now() };

        if (auto* thread = juce::Thread::getCurrentThread())
            event.threadName = thread->getThreadName();

        event.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();

        const std::lock_guard<std::mutex> guard (lock);
        events.push_back (std::move (event));
    }

    mutable std::mutex lock;
    std::vector<Event> events;
};

//==============================================================================
/** A clean local store with its settings files, an in-process development backend with the
    demo data on a free port, an ApiManager and an installation queue whose events are
    recorded. Products install into the sandbox's applications folder. */
class InstallerTestFixture : public DemoBackendFixture
{
protected:
    static constexpr const char* testKey = "0f1e2d3c-4b5a-4978-8675-a4b3c2d1e0f9";

    InstallerTestFixture()
        : InstallerTestFixture (0.0)
    {
    }

    /** With the backend sending every reply body at that many bytes a second at most. */
    explicit InstallerTestFixture (double rateLimitBytesPerSecond)
        : DemoBackendFixture (DevBackend::Options { testKey, "Connected", "127.0.0.1", rateLimitBytesPerSecond })
    {
    }

    void SetUp() override
    {
        applicationsFolder().deleteRecursively();
        ASSERT_NO_FATAL_FAILURE (DemoBackendFixture::SetUp());

        BuildSettings::setCurrent (settingsForBackend());

        settings = std::make_unique<Settings> (nullptr); // writes QV_Config.xml, which the installers read
        api = std::make_unique<ApiManager>();
        queue = std::make_unique<ProductsInstallerManager> (*api);
        queue->addListener (&events);
    }

    void TearDown() override
    {
        if (queue != nullptr)
            queue->removeListener (&events);

        queue.reset();
        gate.releaseAll();
        backend.stop();
        api.reset();
        settings.reset();

        for (const auto& volume : DiskImage::mountRoot().findChildFiles (juce::File::findDirectories, false))
            DiskImage::unmount (volume.getFileName());

        TestSupport::wipeLocalStore();
        applicationsFolder().deleteRecursively();
        BuildSettings::setCurrent (BuildSettings::defaults());
    }

    //==============================================================================
    /** A catalogue product built from the demo backend's record of that id, reference counted
        as the catalogue holds it (the jobs hold their products too). */
    Product::Ptr demoProduct (int id) const
    {
        const auto* demo = DemoCatalogue::findProduct (id);
        EXPECT_NE (demo, nullptr) << id;

        const auto record = juce::parseXML (DemoCatalogue::productRecord (*demo, backend.getBaseUrl()));
        return new Product (record.get(), false);
    }

    static const DemoAccount& account() { return DemoAccounts::all().front(); }
    static juce::String token() { return account().token; }

    static juce::File applicationsFolder() { return SpecialFolders::globalApplications(); }

    static juce::File productFolder (const Product& product)
    {
        return applicationsFolder().getChildFile ("Quarvel").getChildFile (product.name);
    }

    static juce::File versionFile (const Product& product)
    {
        return LocalStoreFilePaths::versionDirectoryPath.getChildFile (product.code + "_version.txt");
    }

    static juce::File downloads() { return LocalStoreFilePaths::tempDownloadsDirectoryPath; }

    //==============================================================================
    /** The requests the backend got for that endpoint (pages: their path), oldest first. */
    std::vector<DevBackend::Request> requestsFor (const std::string& endpoint) const
    {
        std::vector<DevBackend::Request> found;

        for (const auto& request : backend.getRequests())
            if (request.endpoint == endpoint)
                found.push_back (request);

        return found;
    }

    std::vector<std::string> linkRequestProducts() const
    {
        std::vector<std::string> ids;

        for (const auto& request : requestsFor ("installer/download"))
            ids.push_back (request.param ("product"));

        return ids;
    }

    /** Makes every link request wait at the gate, keyed by its product id, before the demo
        backend answers it. */
    void holdLinkRequests()
    {
        backend.setEndpoint ("POST", "installer/download", DevBackend::Access::apiKeyAndToken,
                             [this] (const DevBackend::Request& request)
        {
            gate.waitFor (request.param ("product"));
            return DemoDownloads::downloadLink (request, backend.getBaseUrl());
        });
    }

    /** A link reply with these elements; a null text leaves its element out. */
    static std::string linkReply (const char* file, const char* fileName, const char* executable)
    {
        std::string payload;

        for (const auto& [name, text] : { std::pair { "file", file }, { "filename", fileName }, { "executable", executable } })
            if (text != nullptr)
                payload += std::string ("<") + name + ">" + DevBackend::escapeXml (text) + "</" + name + ">";

        return DevBackend::envelope (1, {}, payload);
    }

    /** Waits on the message loop until the function, run on a thread of its own, returns. */
    static std::thread::id runOnOtherThread (const std::function<void()>& function)
    {
        std::atomic<bool> done { false };
        std::thread thread ([&] { function(); done = true; });
        const auto id = thread.get_id();

        EXPECT_TRUE (TestSupport::pumpUntil ([&] { return done.load(); }, 20000));
        thread.join();
        return id;
    }

    ReplyGate gate { std::chrono::seconds (10) }; ///< Keyed by the product id of a link request.
    QueueEvents events;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ApiManager> api;
    std::unique_ptr<ProductsInstallerManager> queue;
};
