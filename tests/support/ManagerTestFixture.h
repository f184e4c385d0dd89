#pragma once

#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Manager.h"

#include "tests/support/DemoBackendFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

/** Writes down every Manager notification, as text, in the order of arrival. */
class ManagerEventLog final : public Manager::Listener
{
public:
    explicit ManagerEventLog (juce::String nameToUse = {}) : name (std::move (nameToUse)) {}

    void productFamilyAdded (ProductFamily* family) override { add ("productFamilyAdded", pointer (family)); }
    void productAdded (Product* product) override { add ("productAdded", pointer (product)); }
    void userChanged (User* user) override { add ("userChanged", user != nullptr ? user->email : "null"); }
    void updateReport (bool ended) override { add ("updateReport", ended ? "true" : "false"); }
    void applicationUpdateStarted (juce::File file) override
    {
        add ("applicationUpdateStarted", file.getFullPathName());
    }
    void applicationUpdateFinished (juce::File file) override
    {
        add ("applicationUpdateFinished", file.getFullPathName());
    }
    void applicationUpdateFailed (juce::File file) override { add ("applicationUpdateFailed", file.getFullPathName()); }
    void userInterfaceAction (juce::StringArray action) override
    {
        add ("userInterfaceAction", action.joinIntoString ("|"));
    }

    int count (const juce::String& event) const
    {
        int n = 0;

        for (const auto& e : events)
            n += e == event ? 1 : 0;

        return n;
    }

    void clear() { events.clear(); }

    juce::StringArray events;
    bool allOnMessageThread = true;
    std::vector<juce::String>* sharedLog = nullptr; ///< Also written here, prefixed with the name.

private:
    static juce::String pointer (const void* p) { return p == nullptr ? "null" : "object"; }

    void add (const juce::String& operation, const juce::String& argument)
    {
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        events.add (operation + "(" + argument + ")");

        if (sharedLog != nullptr)
            sharedLog->push_back (name + ":" + events.strings.getLast());
    }

    juce::String name;
};

//==============================================================================
/** One product record of a backend list. */
struct ProductRecord
{
    int id;
    juce::String code;
    juce::String name;
    juce::String family = {};
    juce::String version = "1.0.0";
    int build = 1;
    int upgradeTo = -1;
    bool discontinued = false;

    std::string xml() const
    {
        const auto text = "<item><id>" + juce::String (id) + "</id>" + "<ProductCode>" +
                          juce::String (DevBackend::escapeXml (code.toStdString())) + "</ProductCode>" +
                          "<ProductName>" + juce::String (DevBackend::escapeXml (name.toStdString())) +
                          "</ProductName>" + "<family>" + family + "</family>" + "<version>" + version + "</version>" +
                          "<build_number>" + juce::String (build) + "</build_number>" + "<upgrade_to>" +
                          (upgradeTo >= 0 ? juce::String (upgradeTo) : juce::String()) + "</upgrade_to>" +
                          "<discontinued>" + (discontinued ? "1" : "0") + "</discontinued></item>";
        return text.toStdString();
    }

    /** A product built from the record, as the catalogue would build it. */
    std::unique_ptr<Product> make (bool free = false) const
    {
        const auto element = juce::parseXML (juce::String (xml()));
        return std::make_unique<Product> (element.get(), free);
    }
};

inline std::string productList (const std::vector<ProductRecord>& records)
{
    std::string text = "<products>";

    for (const auto& record : records)
        text += record.xml();

    return text + "</products>";
}

//==============================================================================
/** A clean local store, the development backend with the demo data on a free port, the build
    settings pointed at it, and a Manager with an event log. */
class ManagerTest : public DemoBackendFixture
{
protected:
    static constexpr const char* testKey = "0c9b8a7f-6e5d-4c3b-2a19-08f7e6d5c4b3";
    static constexpr const char* probeWord = "Connected";
    static constexpr const char* excludedCode = "QV-INSTALLER";

    ManagerTest() : DemoBackendFixture (DevBackend::Options { testKey, probeWord }) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (DemoBackendFixture::SetUp());

        auto settings = settingsForBackend();
        settings.excludedProductCodes = juce::StringArray (excludedCode);
        BuildSettings::setCurrent (settings);

        createManager();
    }

    void TearDown() override
    {
        downloadReleased->store (true);
        destroyManager();
        backend.stop();
        BuildSettings::setCurrent (BuildSettings::defaults());
    }

    void createManager()
    {
        manager = std::make_unique<Manager>();
        manager->addListener (&events);
    }

    void destroyManager()
    {
        if (manager == nullptr)
            return;

        manager->removeListener (&events);
        manager.reset();
    }

    /** Adds another event log to the manager, after `events`; both also write into the order
        log, so it shows which listener heard what first. The caller removes the other log
        from the manager before it goes. */
    void addListenerSharingTheLog (ManagerEventLog& other, std::vector<juce::String>& order)
    {
        events.sharedLog = &order;
        other.sharedLog = &order;
        manager->addListener (&other);
    }

    /** Signs in through the account service and waits until Manager's whole reaction (user,
        refresh, version check) has reached the message thread. */
    void signIn (const DemoAccount& account) { signIn (account.email, account.password); }

    void signIn (const juce::String& email, const juce::String& password)
    {
        manager->accountManager.logIn (email, password);
        waitForAccountWorker();
    }

    void waitForAccountWorker()
    {
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return !manager->accountManager.isRequestRunning(); }, 20000));
        TestSupport::flushMessageThread();
    }

    static const DemoAccount& demoAccount (int index) { return DemoAccounts::all().at ((size_t)index); }

    /** Replaces a catalogue endpoint by one that answers with this envelope payload and needs
        only the API key, so no sign-in is needed. */
    void serveCatalogue (const std::string& endpoint, const std::string& payload, int status = 1)
    {
        backend.setEndpoint ("GET", endpoint, DevBackend::Access::apiKey,
                             [payload, status] (const DevBackend::Request&) {
                                 return DevBackend::Reply{200, DevBackend::envelope (status, {}, payload)};
                             });
    }

    void serveCatalogueBody (const std::string& endpoint, const std::string& body)
    {
        backend.setEndpoint ("GET", endpoint, DevBackend::Access::apiKey,
                             [body] (const DevBackend::Request&) {
                                 return DevBackend::Reply{200, body};
                             });
    }

    /** A catalogue refresh asked for on the message thread (it runs on the refresh worker),
        waited for, with its posted notifications delivered. */
    void refresh()
    {
        manager->requestProductsList();
        waitForRefresh();
    }

    void waitForRefresh()
    {
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! manager->isRefreshRunning(); }, 20000));
        TestSupport::flushMessageThread();
    }

    static juce::File versionFile (const juce::String& code)
    {
        return LocalStoreFilePaths::versionDirectoryPath.getChildFile (code + "_version.txt");
    }

    static void writeVersionFile (const juce::String& code, const juce::String& text)
    {
        LocalStoreFilePaths::versionDirectoryPath.createDirectory();
        ASSERT_TRUE (versionFile (code).replaceWithText (text));
    }

    int countRequests (const std::string& endpoint) const { return backend.countRequests (endpoint); }

    juce::StringArray productNames() const
    {
        juce::StringArray names;

        for (const auto* product : manager->products)
            names.add (product->name);

        return names;
    }

    const Product* findProduct (const juce::String& code) const
    {
        for (const auto* product : manager->products)
            if (product->code == code)
                return product;

        return nullptr;
    }

    /** Queues the first product and holds its download half sent until the test ends (or
        downloadReleased is set), so one job counts as active meanwhile. */
    void startHeldDownload()
    {
        backend.setPage (
            "/downloads/products/",
            [released = downloadReleased] (const DevBackend::Request& request)
            {
                for (const auto& demo : DemoCatalogue::products())
                {
                    if (DemoDownloads::imageUrl (demo, "/") != request.endpoint)
                        continue;

                    DevBackend::Reply reply { 200, DemoDownloads::imageBytes (demo), "application/octet-stream" };
                    reply.chunked = true;
                    reply.stallUntil = [released] { return released->load(); };
                    return reply;
                }

                return DevBackend::Reply { 404, "not found" };
            });

        manager->downloadAndInstallProduct (manager->products.getFirst().get());
        ASSERT_TRUE (
            TestSupport::pumpUntil ([this] { return manager->productsInstallerManager.getActiveJobs() == 1; }));
    }

    juce::StringArray requestLogMessages() const
    {
        juce::StringArray lines;
        lines.addLines (TestSupport::readFile (manager->apiManager.getLogFile()));
        lines.removeEmptyStrings();

        for (auto& line : lines)
            line = line.fromFirstOccurrenceOf ("\t\t", false, false);

        return lines;
    }

    ManagerEventLog events{"events"};
    std::unique_ptr<Manager> manager;
    std::shared_ptr<std::atomic<bool>> downloadReleased = std::make_shared<std::atomic<bool>> (false);
};
