// Catalogue refresh with a catalogue of a given size, served by the development backend on
// loopback: half of the products owned, half free (a tenth of the free ones also owned), one
// in twenty an upgrade of another, and half of them with a version file on disk. Prints the
// time of the whole refresh and of the merge alone (medians) and the process's resident memory.
//
// It writes version files into the local store, so run it in a sandbox:
//     benchmarks/run-services-benchmarks.sh catalogue

#include "benchmarks/ResidentMemory.h"
#include "benchmarks/SyntheticProduct.h"
#include "services/ApiIdentifiers.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Manager.h"
#include "services/ProductListMerge.h"
#include "services/SafeXml.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Builds a synthetic catalogue's three replies, serves them from an in-process development
// backend, and times Manager's product-list refresh against it. The merge is also timed on its own
// from pre-parsed replies, and resident memory is sampled before the first refresh and after the
// last. Build settings must point at the backend before the Manager exists, and the version files
// must be written first so the refresh sees them.
constexpr const char* apiKey = "catalogue-benchmark-key";
constexpr int runs = 3;

/** Every twentieth product upgrades to another of the catalogue. */
DemoProduct catalogueProduct (int id, int count)
{
    // The upgrade target is the next id, wrapping at the end: with count 1000, id 20 upgrades to
    // 21 and id 1000 to 1.
    return syntheticProduct (id, id % 20 == 0 ? (id % count) + 1 : -1);
}

std::string productList (int firstId, int lastId, int count, const std::string& baseUrl)
{
    std::string records;

    for (int id = firstId; id <= lastId; ++id)
        records += DemoCatalogue::productRecord (catalogueProduct (id, count), baseUrl);

    return "<products>" + records + "</products>";
}

struct Replies
{
    std::string families, owned, free;
};

Replies makeReplies (int count, const std::string& baseUrl)
{
    std::string families;

    // Twenty families with ids 1 to 20, each ordered by its index.
    for (int i = 0; i < 20; ++i)
        families += "<item><id_family>" + std::to_string (i + 1) + "</id_family><name>Family " + std::to_string (i)
                  + "</name><ordering>" + std::to_string (i) + "</ordering><active>1</active></item>";

    // With count 1000, half is 500: owned covers 1–500 and free covers 451–1000, so 451–500 (a
    // tenth of the free ones) appear in both.
    const auto half = count / 2;
    return { DevBackend::envelope (1, {}, families),
             DevBackend::envelope (1, {}, productList (1, half, count, baseUrl)),
             DevBackend::envelope (1, {}, productList (half - half / 10 + 1, count, count, baseUrl)) };
}

void writeVersionFiles (int count)
{
    const auto folder = LocalStoreFilePaths::versionDirectoryPath;
    folder.createDirectory();

    // Odd ids only, so half of the products get a version file.
    for (int id = 1; id <= count; id += 2)
    {
        const auto product = catalogueProduct (id, count);
        folder.getChildFile (juce::String (product.code) + "_version.txt")
            .replaceWithText (juce::String (product.name) + "\n1.2.0-10");
    }
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    // Takes the upper middle for an even count; with runs = 3 it is the second value.
    return values[values.size() / 2];
}

template <typename Function>
double millisecondsOf (Function&& function)
{
    const auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

double mergeAloneMs (const Replies& replies)
{
    // Parsing happens outside the timed lambda, so "merge alone" excludes XML reading.
    const auto owned = SafeXml::parse (juce::String (replies.owned));
    const auto free = SafeXml::parse (juce::String (replies.free));
    const auto familiesXml = SafeXml::parse (juce::String (replies.families));

    juce::OwnedArray<ProductFamily> families;

    for (const auto* record : familiesXml->getChildWithTagNameIterator (ApiIdentifiers::item))
        families.add (new ProductFamily (ProductFamily::fromRecord (*record)));

    std::vector<double> times;

    for (int run = 0; run < runs; ++run)
    {
        times.push_back (millisecondsOf ([&]
        {
            // A fresh merge in each run, so no run reuses an earlier run's products.
            ProductListMerge merge (families, BuildSettings::current().excludedProductCodes);
            merge.add (owned->getChildByName (ApiIdentifiers::products), false);
            merge.add (free->getChildByName (ApiIdentifiers::products), true);
            const auto products = merge.takeProducts();
            juce::ignoreUnused (products);
        }));
    }

    return median (times);
}
} // namespace

int main (int argc, char** argv)
{
    // Without an argument the catalogue has 1000 products.
    const auto count = argc > 1 ? std::atoi (argv[1]) : 1000;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    DevBackend backend (DevBackend::Options { apiKey, "Connected" });

    if (! backend.start (0))
        return 1;

    const auto replies = makeReplies (count, backend.getBaseUrl());

    // Each handler holds a pointer into replies, which stays alive until after backend.stop().
    for (const auto& [endpoint, body] : { std::pair { "installer/families", &replies.families },
                                          { "installer/products", &replies.owned },
                                          { "installer/freeproducts", &replies.free } })
        backend.setEndpoint ("GET", endpoint, DevBackend::Access::apiKey,
                             [body] (const DevBackend::Request&) { return DevBackend::Reply { 200, *body }; });

    // Must happen before the Manager is constructed, so its requests go to the loopback backend
    // with the matching key.
    auto settings = BuildSettings::defaults();
    settings.apiBaseUrl = backend.getApiBaseUrl();
    settings.apiKey = apiKey;
    BuildSettings::setCurrent (settings);

    writeVersionFiles (count);
    // Taken after the replies are built and the files written, so the difference reflects the
    // Manager's refreshes.
    const auto residentBefore = ResidentMemory::kiB();

    std::vector<double> refreshTimes;
    int listed = 0;

    {
        // Scoped so the Manager is destroyed before the backend stops.
        Manager manager;

        for (int run = 0; run < runs; ++run)
        {
            refreshTimes.push_back (millisecondsOf ([&]
            {
                manager.requestProductsList();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }));
        }

        // Pumps the message loop for up to 200 × 10 ms = 2 s until products appear.
        for (int i = 0; i < 200 && manager.products.size() == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        listed = manager.products.size();
        std::printf ("products %d (listed %d): refresh %.1f ms, merge alone %.2f ms, resident %.1f MiB (%.1f MiB more "
                     "than before the first refresh, %.2f KiB per product)\n",
                     count, listed, median (refreshTimes), mergeAloneMs (replies), ResidentMemory::kiB() / 1024.0,
                     (ResidentMemory::kiB() - residentBefore) / 1024.0,
                     (double) (ResidentMemory::kiB() - residentBefore) / count);
    }

    backend.stop();
    // Fails the run when the refresh listed nothing.
    return listed > 0 ? 0 : 1;
}
