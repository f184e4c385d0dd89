// The products page with a large catalogue, signed in for the first time (empty image cache)
// against the development backend in this process, every product with a picture:
//   - the time from productAdded until the list is rebuilt and laid out;
//   - the resident memory of the process afterwards, and its growth per product;
//   - the longest turn of the message loop while the pictures arrive, outside the rebuild and
//     apart from the account's periodic connection probe (every 60 s, on the message thread),
//     whose longest turn is given on its own.
//
// Each count runs twice: as a baseline without pictures, then with them.
//
// Run under a display:  xvfb-run -a build/benchmarks/products_page_benchmark [counts...]
// (default 100 1000). Each run is a fresh process in a sandbox of its own (HOME and the XDG
// folders point into a temporary folder), so nothing of the user's is read or written.

#include "app/pages/VEXO_MainViewController.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "kit/VEXO_LookAndFeel.h"
#include "services/BuildSettings.h"
#include "tests/support/SandboxEnvironment.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/DevBackend.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr const char* sandboxVariable = "VEXO_BENCHMARK_SANDBOX";
constexpr const char* apiKey = "7b6a5948-3726-4150-9e8d-7c6b5a493827";

struct Figures
{
    int products = 0;
    bool withPictures = true;
    double listMs = 0.0;          // productAdded until the list is laid out
    double rssBeforeMiB = 0.0;    // page built, nobody signed in
    double rssAfterMiB = 0.0;     // list laid out, every picture arrived
    double longestTurnMs = 0.0;   // longest message-loop turn outside the rebuild and the probes
    double longestProbeTurnMs = 0.0; // longest turn holding the account's periodic connection probe
    double picturesSeconds = 0.0; // sign-in until every card shows its picture
    int pictures = 0;
};

double residentMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string key;

    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            double kiB = 0.0;
            status >> kiB;
            return kiB / 1024.0;
        }

        status.ignore (4096, '\n');
    }

    return 0.0;
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** A catalogue of `count` products over the demo families, each with a picture of its own, or
    none (an empty address) for the baseline. */
std::string productsPayload (int count, bool withPictures, const std::string& baseUrl)
{
    const auto& families = DemoCatalogue::families();
    std::string records;

    for (int i = 0; i < count; ++i)
    {
        const auto& family = families[(size_t) i % families.size()];
        const DemoProduct product { 10000 + i,
                                    "BENCH-" + std::to_string (count) + "-" + std::to_string (i),
                                    "Bench Product " + std::to_string (i),
                                    family.name,
                                    "1.0." + std::to_string (i % 10),
                                    1,
                                    i,
                                    "A product of the benchmark catalogue.",
                                    "Benchmark",
                                    -1,
                                    false,
                                    {} };
        auto record = DemoCatalogue::productRecord (product, baseUrl);

        if (! withPictures)
            record = juce::String (record)
                         .replace (juce::String (DemoCatalogue::iconUrl (product, baseUrl)), {})
                         .toStdString();

        records += record;
    }

    return "<products>" + records + "</products>";
}

struct NoNavigation final : public QV_NavigationInstructions
{
    void showPage (const juce::String&, const juce::StringArray&) override {}
};

/** Calls its action when the product list was replaced. */
struct OnCatalogueReplaced final : public Manager::Listener
{
    explicit OnCatalogueReplaced (std::function<void()> action)
        : onReplaced (std::move (action))
    {
    }

    void productAdded (Product* product) override
    {
        if (product == nullptr)
            onReplaced();
    }

    std::function<void()> onReplaced;
};

/** Notes when a backend reply is reported on the message thread: the account's periodic
    connection probe runs there, blocking, by design (every 60 s), and is not the page's. */
struct ProbeOnMessageThread final : ApiManager::Listener
{
    void serverStatusNotify (ApiManager::ServerStatus, int) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            lastReportMs = juce::Time::getMillisecondCounterHiRes();
    }

    std::atomic<double> lastReportMs { 0.0 };
};

Figures measure (int count, bool withPictures)
{
    Figures figures;
    figures.products = count;
    figures.withPictures = withPictures;

    DevBackend backend (DevBackend::Options { apiKey, "Connected" });
    DemoData::install (backend);
    backend.start (0);

    const auto& account = DemoAccounts::all().front();
    const auto payload = productsPayload (count, withPictures, backend.getBaseUrl());
    backend.setEndpoint ("GET", "installer/products", DevBackend::Access::apiKeyAndToken,
                         [payload] (const DevBackend::Request&) {
                             return DevBackend::Reply { 200, DevBackend::envelope (1, {}, payload) };
                         });
    backend.setEndpoint ("GET", "installer/freeproducts", DevBackend::Access::apiKeyAndToken,
                         [] (const DevBackend::Request&) {
                             return DevBackend::Reply { 200, DevBackend::envelope (1, {}, "<item><products/></item>") };
                         });

    auto settings = BuildSettings::defaults();
    settings.apiBaseUrl = backend.getApiBaseUrl();
    settings.apiKey = apiKey;
    settings.probeAnswer = "Connected";
    settings.avatarServiceUrl = backend.getBaseUrl();
    BuildSettings::setCurrent (settings);

    {
        Manager manager;
        QV_GraphicThemes themes;
        VEXO_LookAndFeel lookAndFeel (themes);
        juce::Component window;
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (0, 0, 1024, 768); // laid out as on screen; no window is opened

        QV_CalloutPresenter presenter (window);
        QV_PageFrame pageFrame (themes);
        NoNavigation navigation;
        VEXO_MainView view (themes);
        view.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (view);

        // Manager calls the most recently added listener first: `after` hears productAdded once
        // the controller has rebuilt the list, `before` before it starts.
        double rebuildStart = 0.0, rebuildEnd = 0.0;
        OnCatalogueReplaced after (
            [&]
            {
                view.productList.getItemsToDisplay(); // runs the coalesced layout
                rebuildEnd = now();
            });
        manager.addListener (&after);
        VEXO_MainViewController controller (view, pageFrame, navigation, manager, themes, presenter);
        OnCatalogueReplaced before ([&] { rebuildStart = now(); });
        manager.addListener (&before);

        ProbeOnMessageThread probes;
        manager.apiManager.addListener (&probes);

        auto* messageManager = juce::MessageManager::getInstance();
        messageManager->runDispatchLoopUntil (100);
        figures.rssBeforeMiB = residentMiB();

        const auto picturesShown = [&]
        {
            int shown = 0;

            for (auto* card : controller.getCards())
                shown += card->detailsPanel.productIcon.getImage().isValid() ? 1 : 0;

            return shown;
        };

        const auto signInStart = now();
        manager.accountManager.logIn (account.email, account.password);

        auto turnStart = now();
        const auto deadline = signInStart + 300000.0;

        while (now() < deadline)
        {
            messageManager->runDispatchLoopUntil (1);
            const auto turnEnd = now();

            // The turn in which the list was rebuilt is the rebuild's, not a picture's.
            const auto within = [&] (double moment) { return moment >= turnStart && moment <= turnEnd; };

            if (within (probes.lastReportMs))
            {
                figures.longestProbeTurnMs = juce::jmax (figures.longestProbeTurnMs, turnEnd - turnStart);
            }
            else if (! within (rebuildStart))
            {
                figures.longestTurnMs = juce::jmax (figures.longestTurnMs, turnEnd - turnStart);

                // When the loop was held, so that a profile of the run can be cut to that moment.
                if (turnEnd - turnStart > 50.0)
                    std::cerr << "  a turn of " << juce::roundToInt (turnEnd - turnStart) << " ms, ending "
                              << (turnEnd - signInStart) / 1000.0 << " s after sign-in\n";
            }

            const auto done = rebuildEnd > 0.0 && controller.getCards().size() == count &&
                              (withPictures ? picturesShown() == count : now() > rebuildEnd + 2000.0);
            turnStart = now(); // the benchmark's own look at the cards is not a turn of the loop

            if (done)
                break;
        }

        figures.picturesSeconds = (now() - signInStart) / 1000.0;
        figures.pictures = picturesShown();
        figures.listMs = rebuildEnd - rebuildStart;
        figures.rssAfterMiB = residentMiB();

        manager.apiManager.removeListener (&probes);
        manager.removeListener (&before);
        manager.removeListener (&after);
        window.setLookAndFeel (nullptr);
    }

    backend.stop();
    return figures;
}

void writeFigures (const Figures& f, const std::string& path)
{
    std::ofstream out (path);
    out << f.products << " " << f.withPictures << " " << f.listMs << " " << f.rssBeforeMiB << " " << f.rssAfterMiB
        << " " << f.longestTurnMs << " " << f.picturesSeconds << " " << f.pictures << " " << f.longestProbeTurnMs << "\n";
}

bool readFigures (const std::string& path, Figures& f)
{
    std::ifstream in (path);
    return static_cast<bool> (in >> f.products >> f.withPictures >> f.listMs >> f.rssBeforeMiB >> f.rssAfterMiB >>
                              f.longestTurnMs >> f.picturesSeconds >> f.pictures >> f.longestProbeTurnMs);
}

/** Runs this program for one count in a fresh sandbox and reads back its figures. */
bool runInSandbox (const char* self, int count, bool withPictures, Figures& figures)
{
    char pattern[] = "/tmp/vexo-benchmark-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
        return false;

    const std::filesystem::path sandbox (root);

    TestSupport::enterSandboxEnvironment (sandbox);
    setenv (sandboxVariable, root, 1);

    const auto countText = std::to_string (count);
    char* arguments[] = { const_cast<char*> (self), const_cast<char*> (countText.c_str()),
                          const_cast<char*> (withPictures ? "pictures" : "none"), nullptr };
    pid_t child = 0;
    int status = 0;
    bool ok = posix_spawn (&child, "/proc/self/exe", nullptr, nullptr, arguments, environ) == 0;

    if (ok)
    {
        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }
        ok = WIFEXITED (status) && WEXITSTATUS (status) == 0 && readFigures ((sandbox / "figures").string(), figures);
    }

    std::error_code ignored;
    std::filesystem::remove_all (sandbox, ignored);
    unsetenv (sandboxVariable);
    return ok;
}

void print (const Figures& f)
{
    const auto perProductKiB = (f.rssAfterMiB - f.rssBeforeMiB) * 1024.0 / juce::jmax (1, f.products);
    std::cout << f.products << (f.withPictures ? " products with pictures" : " products without pictures (baseline)")
              << ": list rebuilt and laid out in " << f.listMs << " ms; resident " << f.rssBeforeMiB << " MiB before, "
              << f.rssAfterMiB << " MiB after (" << perProductKiB
              << " KiB per product); longest message-loop turn outside the rebuild " << f.longestTurnMs
              << " ms (turns holding the periodic connection probe, which runs on the message thread: up to "
              << f.longestProbeTurnMs << " ms); "
              << f.pictures << " pictures shown " << f.picturesSeconds << " s after sign-in\n";
}
} // namespace

int main (int argc, char** argv)
{
    if (std::getenv (sandboxVariable) != nullptr)
    {
        // The child: one count, figures into the sandbox.
        const auto count = argc > 1 ? std::atoi (argv[1]) : 100;
        const auto withPictures = argc <= 2 || std::string (argv[2]) == "pictures";
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        const auto figures = measure (count, withPictures);
        writeFigures (figures, std::string (std::getenv (sandboxVariable)) + "/figures");
        return 0;
    }

    std::vector<int> counts;

    for (int i = 1; i < argc; ++i)
        counts.push_back (std::atoi (argv[i]));

    if (counts.empty())
        counts = { 100, 1000 };

    std::vector<Figures> results;

    for (const auto count : counts)
    {
        for (const bool withPictures : { false, true })
        {
            Figures figures;

            if (! runInSandbox (argv[0], count, withPictures, figures))
            {
                std::cerr << "the run with " << count << " products failed\n";
                return 1;
            }

            print (figures);

            if (withPictures)
                results.push_back (figures);
        }
    }

    if (results.size() >= 2 && results.front().listMs > 0.0)
        std::cout << "ratio of list times, " << results.back().products << " to " << results.front().products
                  << " products: " << results.back().listMs / results.front().listMs << "\n";

    return 0;
}
