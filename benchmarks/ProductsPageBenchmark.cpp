// The products page with a large catalogue against the development backend in this process,
// shown in a real window (so what a user waits for is painted, not only laid out):
//   - from the catalogue reply (productAdded (nullptr)) until the first screen of cards is
//     painted with their texts ("shown"), and until the last card is in the list ("all built");
//   - the longest turn of the message loop from the sign-in until the page has settled, every
//     turn counted, the rebuild included, apart from the turns holding the account's periodic
//     connection probe (every 60 s, on the message thread), whose longest turn is given on its
//     own; once every picture is shown the probe is made to run a few times more, and its
//     longest turn then is given too;
//   - the resident memory of the process afterwards, and its growth per product;
//   - the open descriptors before the sign-in and once every picture is shown;
//   - a refresh ("Refresh"): the longest turn while the cards are removed and built again,
//     apart from the turn during which the backend served the catalogue, which is given on its
//     own, and the time until all are built again;
//   - a sign-out: the longest turn while the cards are removed, and the time until the list
//     is empty;
//   - the time from the close request (the measuring process leaving its message loop once
//     all is measured) until the process has ended, as its parent sees it in waitpid.
//
// --refresh-memory instead gives, with pictures, the resident memory once the first sign-in has
// shown every picture and after each of ten refreshes in a row (each waited for until every
// card shows its picture again, the replaced products are let go and the allocator's trim that
// follows has run), in one process, with
// what the allocator holds in use and freed, and at the end the resident memory once the
// allocator has handed every free page back; and the longest turn of the message loop over the
// ten refreshes, with the turns over 50 ms and whether the allocator's trim after a refresh (the
// one that hands the replaced catalogue's free pages back) ran meanwhile. --no-trim makes that
// trim do nothing in the run (the baseline it is compared with).
//
// --first-pictures instead measures, with an empty picture cache, the time from the list laid
// out until the first ten cards of the list show their pictures (see measureFirstPictures).
//
// --long-texts instead signs in to a catalogue of the first count's products (at least 20) whose
// first product has a name of one word of 100 KiB and a short and a long description of 1 MiB
// each, and gives: the paint of that card (the card with its texts drawn into an image, median
// and longest of 10), and, each until the page is painted again, a step of the list's scrolling
// (the card passing through the visible area, 12 steps) and a repaint of the whole page (what the
// side panel's sliding in makes the page do, 10 times), median and longest; each series stops
// after a minute (a build that takes seconds for each gives fewer); and what the card's name
// label shows (see measureLongTexts).
//
// Each count runs as a baseline without pictures, then with pictures: a first sign-in with an
// empty picture cache, and a second sign-in in a new process of the same sandbox, with every
// picture already in the cache. --no-pictures runs the baseline alone (for large counts, whose
// pictures take long). --runs N repeats each (default 3) and prints the medians.
//
// Run under a display large enough for the 1024 x 768 window:
//     xvfb-run -a -s "-screen 0 1280x1024x24" build/benchmarks/products_page_benchmark [--runs N]
//         [--no-pictures | --first-pictures | --long-texts | --refresh-memory [--no-trim]] [--reply-delay-ms N]
//         [counts...]
// (default counts 100 1000; --reply-delay-ms N makes the backend send every reply N ms late, a
// far or slow backend, and the longest turn of a refresh is then the larger of its two refresh
// figures). Each run is a fresh process in a sandbox of its own (HOME and the
// XDG folders point into a temporary folder), so nothing of the user's is read or written.

#include "benchmarks/ResidentMemory.h"
#include "app/pages/VEXO_MainViewController.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "ground/platform/AllocatorTuning.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "tests/support/HeadlessDisplay.h"
#include "tests/support/SandboxEnvironment.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/DemoData.h"
#include "tools/devbackend/DevBackend.h"
#include "tools/devbackend/GeneratedCatalogue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

//==============================================================================
// The allocator's trim, as the program calls it, seen from here: each call's start and end are
// noted so that a long turn can be told apart as one the trim ran in, and with --no-trim (in
// the environment of the child) the calls made while the benchmark measures do nothing.
namespace TrimWatch
{
std::atomic<bool> skipping { false }, running { false };
std::atomic<double> lastStartMs { 0.0 }, lastEndMs { 0.0 };
std::atomic<int> calls { 0 }, requests { 0 }; // run; asked for, run or skipped
} // namespace TrimWatch

extern "C" int malloc_trim (size_t pad)
{
    using Trim = int (*) (size_t);
    static const auto realTrim = reinterpret_cast<Trim> (dlsym (RTLD_NEXT, "malloc_trim"));

    if (TrimWatch::skipping || realTrim == nullptr)
    {
        ++TrimWatch::requests;
        return 0;
    }

    ++TrimWatch::calls;
    TrimWatch::lastStartMs = juce::Time::getMillisecondCounterHiRes();
    TrimWatch::running = true;
    const auto result = realTrim (pad);
    TrimWatch::lastEndMs = juce::Time::getMillisecondCounterHiRes();
    TrimWatch::running = false;
    ++TrimWatch::requests;
    return result;
}

namespace
{
// The parent hands --reply-delay-ms to its children through the environment.
const char* const replyDelayVariable = "VEXO_BENCHMARK_REPLY_DELAY_MS";
constexpr const char* sandboxVariable = "VEXO_BENCHMARK_SANDBOX";
constexpr const char* noTrimVariable = "VEXO_BENCHMARK_NO_TRIM";
constexpr const char* apiKey = "7b6a5948-3726-4150-9e8d-7c6b5a493827";

/** How a run signs in: a catalogue without pictures, with pictures and an empty cache, or
    with pictures all in the cache already (the sandbox of an earlier run with pictures). */
enum class Mode
{
    noPictures,
    firstSignIn,
    cachedSignIn,
    firstPictures,
    refreshMemory,
    longTexts
};

const std::map<Mode, std::string> modeNames { { Mode::noPictures, "none" },
                                              { Mode::firstSignIn, "pictures" },
                                              { Mode::cachedSignIn, "cached" },
                                              { Mode::firstPictures, "first-pictures" },
                                              { Mode::refreshMemory, "refresh-memory" },
                                              { Mode::longTexts, "long-texts" } };

struct Figures
{
    double products = 0;
    double mode = 0;
    double shownMs = 0.0;            // catalogue reply until the first screen of cards is painted with its texts
    double allBuiltMs = 0.0;         // catalogue reply until the last card is in the list
    double replyAfterSignInMs = 0.0; // sign-in started until the catalogue reply
    double rssBeforeMiB = 0.0;       // page built, nobody signed in
    double rssAfterMiB = 0.0;        // all built, every picture arrived
    double longestTurnMs = 0.0;      // longest message-loop turn from the sign-in on, apart from the probes
    double longestProbeTurnMs = 0.0; // longest turn holding the account's periodic connection probe
    double picturesSeconds = 0.0;    // sign-in until every card shows its picture
    double pictures = 0;
    double descriptorsBefore = 0;  // open descriptors before the sign-in
    double descriptorsAfter = 0;   // ... once every picture is shown
    double probeAfterMs = 0.0;     // longest probe turn once every picture is shown
    double refreshLongestTurnMs = 0.0;  // a refresh: longest turn apart from its catalogue request's
    double refreshRequestTurnMs = 0.0;  // ... the turn of the catalogue request (on the message thread)
    double refreshAllBuiltMs = 0.0;     // ... catalogue reply until the last card is in again
    double signOutLongestTurnMs = 0.0;  // a sign-out: longest turn until the list has settled
    double signOutEmptiedMs = -1.0;     // ... sign-out asked until the list is empty (-1: it stays)
    double closeRequestedMs = 0.0; // steady clock, shared with the parent
    double quitMs = 0.0;           // filled in by the parent: close request until waitpid returned
};

/** Every figure, by name, as the child writes them and the parent reads them back. */
const std::vector<std::pair<std::string, double Figures::*>>& figureFields()
{
    static const std::vector<std::pair<std::string, double Figures::*>> fields {
        { "products", &Figures::products },
        { "mode", &Figures::mode },
        { "shownMs", &Figures::shownMs },
        { "allBuiltMs", &Figures::allBuiltMs },
        { "replyAfterSignInMs", &Figures::replyAfterSignInMs },
        { "rssBeforeMiB", &Figures::rssBeforeMiB },
        { "rssAfterMiB", &Figures::rssAfterMiB },
        { "longestTurnMs", &Figures::longestTurnMs },
        { "longestProbeTurnMs", &Figures::longestProbeTurnMs },
        { "picturesSeconds", &Figures::picturesSeconds },
        { "pictures", &Figures::pictures },
        { "descriptorsBefore", &Figures::descriptorsBefore },
        { "descriptorsAfter", &Figures::descriptorsAfter },
        { "probeAfterMs", &Figures::probeAfterMs },
        { "refreshLongestTurnMs", &Figures::refreshLongestTurnMs },
        { "refreshRequestTurnMs", &Figures::refreshRequestTurnMs },
        { "refreshAllBuiltMs", &Figures::refreshAllBuiltMs },
        { "signOutLongestTurnMs", &Figures::signOutLongestTurnMs },
        { "signOutEmptiedMs", &Figures::signOutEmptiedMs },
        { "closeRequestedMs", &Figures::closeRequestedMs },
        { "quitMs", &Figures::quitMs },
    };

    return fields;
}

/** What the allocator holds, in MiB: in use by the program, and freed but kept in its arenas. */
std::pair<double, double> allocatorMiB()
{
    const auto info = mallinfo2();
    const auto mib = [] (size_t bytes) { return (double) bytes / (1024.0 * 1024.0); };
    return { mib (info.uordblks + info.hblkhd), mib (info.fordblks) };
}

int openDescriptors()
{
    std::error_code error;
    const auto entries = std::filesystem::directory_iterator ("/proc/self/fd", error);
    return error ? -1 : (int) std::distance (std::filesystem::begin (entries), std::filesystem::end (entries));
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Milliseconds on a clock that this process and its parent share. */
double steadyMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct NoNavigation final : public QV_NavigationInstructions
{
    void showPage (const juce::String&, const juce::StringArray&) override {}
};

/** Notes the moment the product list was replaced: the catalogue reply reaching the page. */
struct OnCatalogueReplaced final : public Manager::Listener
{
    void productAdded (Product* product) override
    {
        if (product == nullptr)
            lastReplyMs = now();
    }

    double lastReplyMs = 0.0; // message thread
};

/** Notes when a backend reply is reported on the message thread: the account's periodic
    connection probe runs there, blocking, by design (every 60 s), and is not the page's. */
struct ProbeOnMessageThread final : ApiManager::Listener
{
    void serverStatusNotify (ApiManager::ServerStatus, int, ApiManager::AnswerNumber) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            lastReportMs = juce::Time::getMillisecondCounterHiRes();
    }

    std::atomic<double> lastReportMs { 0.0 };
};

/** The product cards in the list, counted without laying the list out (the benchmark's look
    must not run a layout the page would otherwise run in a turn of its own). */
juce::Array<VEXO_ProductComponent*> cardsIn (const QV_ListPanel& list)
{
    juce::Array<VEXO_ProductComponent*> cards;

    for (auto* item : list.items)
        if (auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content))
            cards.add (card);

    return cards;
}

/** Painted over the page, last: notes the first paint at which the list's visible area is
    filled with cards (or holds every card there is) and each card in it shows its texts. */
class FirstScreenWatch final : public juce::Component
{
public:
    FirstScreenWatch (VEXO_MainView& viewToWatch, int expectedCards)
        : view (viewToWatch), expected (expectedCards)
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
        setAlwaysOnTop (true);
    }

    /** Waits for the next first screen (after a refresh, say). */
    void reset() { shownMs = 0.0; }

    void paint (juce::Graphics&) override
    {
        if (shownMs == 0.0 && firstScreenIsComplete())
            shownMs = now();
    }

    double shownMs = 0.0;

private:
    bool firstScreenIsComplete() const
    {
        const auto& list = view.productList;

        if (! list.isShowing())
            return false;

        const auto visible = list.viewport.getViewArea();
        int cardsInView = 0, cardsBuilt = 0, coveredTo = 0;

        for (auto* item : list.items)
        {
            const auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content);
            cardsBuilt += card != nullptr ? 1 : 0;

            if (! item->getBounds().intersects (visible))
                continue;

            coveredTo = juce::jmax (coveredTo, item->getBottom());

            if (card == nullptr)
                continue;

            if (card->detailsPanel.productName.getAttributedText().getText().isEmpty())
                return false;

            ++cardsInView;
        }

        return cardsInView > 0 && (coveredTo >= visible.getBottom() || cardsBuilt == expected);
    }

    VEXO_MainView& view;
    const int expected;
};

/** The turns of the message loop, run one at a time for `forMs` at most or until `done`. Each
    turn is handed to `classify` with its start and end; the benchmark's own looks (`done`)
    are not part of any turn. */
template <typename Classify, typename Done>
void runTurns (double forMs, Classify classify, Done done)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto deadline = now() + forMs;
    auto turnStart = now();

    while (now() < deadline)
    {
        messageManager->runDispatchLoopUntil (1);
        const auto turnEnd = now();
        classify (turnStart, turnEnd);
        const auto finished = done();
        turnStart = now();

        if (finished)
            break;
    }
}

bool within (double moment, double start, double end)
{
    return moment >= start && moment <= end;
}

/** The window: the page fills it, over the theme's background. */
struct Window final : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

/** Everything one run measures lives here, built in the order the application builds it. */
struct Page
{
    Page (int productCount, bool withPictures)
        : count (productCount), pictures (withPictures)
    {
        window.setLookAndFeel (&lookAndFeel);
        window.setOpaque (true);
        window.setBounds (0, 0, 1024, 768);
        view.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (view);
        screenWatch.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (screenWatch);

        // Manager calls the most recently added listener first: `replies` hears of the new
        // catalogue before the controller starts on it.
        manager.addListener (&replies);
        manager.apiManager.addListener (&probes);

        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~Page()
    {
        manager.apiManager.removeListener (&probes);
        manager.removeListener (&replies);
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    int picturesShown() const
    {
        int shown = 0;

        for (auto* card : cardsIn (view.productList))
            shown += card->detailsPanel.productIcon.getImage().isValid() ? 1 : 0;

        return shown;
    }

    bool allBuilt() const { return cardsIn (view.productList).size() == count; }

    const int count;
    const bool pictures;
    Manager manager;
    QV_GraphicThemes themes;
    VEXO_LookAndFeel lookAndFeel { themes };
    Window window;
    QV_CalloutPresenter presenter { window };
    QV_PageFrame pageFrame { themes };
    NoNavigation navigation;
    VEXO_MainView view { themes };
    FirstScreenWatch screenWatch { view, count };
    OnCatalogueReplaced replies;
    VEXO_MainViewController controller { view, pageFrame, navigation, manager, themes, presenter };
    ProbeOnMessageThread probes;
};

/** The free list stays empty, and the program's settings point at the benchmark's backend. */
void serveNoFreeProductsAndPointTheAppAt (DevBackend& backend)
{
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
    QV_GraphicThemes::setStoreFolders ({ LocalStoreFilePaths::imagesCachePath, LocalStoreFilePaths::languagesPath });
}

/** The first sign-in of the run: until every card is built, the first screen shown and
    (with pictures) every picture in. */
void measureSignIn (Page& page, Figures& figures)
{
    const auto& account = DemoAccounts::all().front();
    const auto signInStart = now();
    page.manager.accountManager.logIn (account.email, account.password);

    double allBuiltAt = 0.0;
    double lastPictureLook = 0.0;
    int pictures = 0;

    runTurns (
        900000.0,
        [&] (double start, double end)
        {
            const auto turnMs = end - start;

            if (within (page.probes.lastReportMs, start, end) && ! within (page.replies.lastReplyMs, start, end))
            {
                figures.longestProbeTurnMs = juce::jmax (figures.longestProbeTurnMs, turnMs);
                return;
            }

            figures.longestTurnMs = juce::jmax (figures.longestTurnMs, turnMs);

            // When the loop was held, so that a profile of the run can be cut to that moment.
            if (turnMs > 50.0)
                std::cerr << "  a turn of " << juce::roundToInt (turnMs) << " ms, ending "
                          << (end - signInStart) / 1000.0 << " s after sign-in\n";
        },
        [&]
        {
            if (page.replies.lastReplyMs == 0.0)
                return false;

            if (allBuiltAt == 0.0 && page.allBuilt())
                allBuiltAt = now();

            if (allBuiltAt == 0.0 || page.screenWatch.shownMs == 0.0)
                return false;

            if (! page.pictures)
                return now() > allBuiltAt + 2000.0;

            // Looking at every card's picture is the benchmark's work: not at every turn.
            if (now() > lastPictureLook + 50.0)
            {
                pictures = page.picturesShown();
                lastPictureLook = now();
            }

            return pictures == page.count;
        });

    const auto replyMs = page.replies.lastReplyMs;
    figures.picturesSeconds = (now() - signInStart) / 1000.0;
    figures.pictures = page.picturesShown();
    figures.replyAfterSignInMs = replyMs - signInStart;
    figures.shownMs = page.screenWatch.shownMs > 0.0 ? page.screenWatch.shownMs - replyMs : -1.0;
    figures.allBuiltMs = allBuiltAt > 0.0 ? allBuiltAt - replyMs : -1.0;
}

/** The periodic probe, made to come every quarter of a second for a while, with every
    picture shown: its turns now are what a user meets once the page has settled. */
void measureProbesAfterwards (Page& page, Figures& figures)
{
    page.manager.accountManager.setTimerIntervalsForTesting (AccountManager::defaultLogInTimeout, 250);

    runTurns (
        1500.0,
        [&] (double start, double end)
        {
            if (within (page.probes.lastReportMs, start, end))
                figures.probeAfterMs = juce::jmax (figures.probeAfterMs, end - start);
        },
        [] { return false; });

    page.manager.accountManager.setTimerIntervalsForTesting (AccountManager::defaultLogInTimeout, 3600 * 1000);
}

/** "Refresh": the cards go and come back; the catalogue request itself runs on the message
    thread, in a turn of its own that is given apart. */
void measureRefresh (Page& page, Figures& figures, std::atomic<double>& catalogueServedMs)
{
    const auto repliesBefore = page.replies.lastReplyMs;

    // The refresh button's click is a turn of its own: the list leaves the page and is emptied.
    const auto askedAt = now();
    page.controller.triggerRefresh();
    figures.refreshLongestTurnMs = now() - askedAt;

    double allBuiltAt = 0.0;

    runTurns (
        120000.0,
        [&] (double start, double end)
        {
            const auto turnMs = end - start;

            if (within (catalogueServedMs, start, end))
                figures.refreshRequestTurnMs = juce::jmax (figures.refreshRequestTurnMs, turnMs);
            else if (! within (page.probes.lastReportMs, start, end))
                figures.refreshLongestTurnMs = juce::jmax (figures.refreshLongestTurnMs, turnMs);
        },
        [&]
        {
            if (page.replies.lastReplyMs == repliesBefore)
                return false;

            if (allBuiltAt == 0.0 && page.allBuilt())
                allBuiltAt = now();

            // Whatever the rebuild leaves for later turns counts too.
            return allBuiltAt > 0.0 && now() > allBuiltAt + 1000.0;
        });

    figures.refreshAllBuiltMs = allBuiltAt > 0.0 ? allBuiltAt - page.replies.lastReplyMs : -1.0;
}

/** A sign-out: until the list is empty and has settled, or for five seconds when it stays. */
void measureSignOut (Page& page, Figures& figures)
{
    const auto start = now();
    page.manager.accountManager.logOut();

    double emptiedAt = 0.0;

    runTurns (
        5000.0,
        [&] (double turnStart, double turnEnd)
        {
            if (! within (page.probes.lastReportMs, turnStart, turnEnd))
                figures.signOutLongestTurnMs = juce::jmax (figures.signOutLongestTurnMs, turnEnd - turnStart);
        },
        [&]
        {
            if (emptiedAt == 0.0 && page.view.productList.items.isEmpty())
                emptiedAt = now();

            return emptiedAt > 0.0 && now() > emptiedAt + 1000.0;
        });

    figures.signOutEmptiedMs = emptiedAt > 0.0 ? emptiedAt - start : -1.0;
}

void writeFigures (const Figures& f, const std::string& path)
{
    std::ofstream out (path);
    out.precision (17);

    for (const auto& [name, member] : figureFields())
        out << name << " " << f.*member << "\n";
}

bool readFigures (const std::string& path, Figures& f)
{
    std::ifstream in (path);
    std::map<std::string, double> values;
    std::string name;
    double value = 0.0;

    while (in >> name >> value)
        values[name] = value;

    for (const auto& [fieldName, member] : figureFields())
    {
        if (values.count (fieldName) == 0)
            return false;

        f.*member = values[fieldName];
    }

    return true;
}

/** The delay of every reply of the run's backend, as --reply-delay-ms gave it to the parent. */
int replyDelayFromParent()
{
    const char* text = std::getenv (replyDelayVariable);
    return text != nullptr ? std::max (0, std::atoi (text)) : 0;
}

/** Measures one run and writes its figures to `figuresPath` at the close request, before the
    page, the services and the backend are taken down and the process ends. */
void measure (int count, Mode mode, const std::string& figuresPath)
{
    const auto withPictures = mode != Mode::noPictures;
    Figures figures;
    figures.products = count;
    figures.mode = (int) mode;

    DevBackend::Options backendOptions { apiKey, "Connected" };
    backendOptions.replyDelayMs = replyDelayFromParent();
    DevBackend backend (backendOptions);
    DemoData::install (backend);
    backend.start (0);

    std::atomic<double> catalogueServedMs { 0.0 };
    const auto payload = GeneratedCatalogue::ownedProductsPayload (count, withPictures, backend.getBaseUrl());
    backend.setEndpoint ("GET", "installer/products", DevBackend::Access::apiKeyAndToken,
                         [payload, &catalogueServedMs] (const DevBackend::Request&)
                         {
                             catalogueServedMs = now();
                             return DevBackend::Reply { 200, DevBackend::envelope (1, {}, payload) };
                         });
    serveNoFreeProductsAndPointTheAppAt (backend);

    {
        Page page (count, withPictures);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // the window is up and painted
        figures.rssBeforeMiB = ResidentMemory::miB();
        figures.descriptorsBefore = openDescriptors();

        measureSignIn (page, figures);
        figures.rssAfterMiB = ResidentMemory::miB();
        figures.descriptorsAfter = openDescriptors();

        measureProbesAfterwards (page, figures);
        measureRefresh (page, figures, catalogueServedMs);
        measureSignOut (page, figures);

        // The close request: from here on the process takes itself down and ends.
        figures.closeRequestedMs = steadyMs();
        writeFigures (figures, figuresPath);
    }

    backend.stop();
}

//==============================================================================
// The first pictures: how soon the cards at the top of the list show their pictures when the
// picture cache is empty and the catalogue is large.

constexpr int firstCardsWatched = 10;

/** The first `firstCardsWatched` cards in the list's order, as far as they are built. */
juce::Array<VEXO_ProductComponent*> firstCardsOf (VEXO_MainView& view)
{
    juce::Array<VEXO_ProductComponent*> cards;

    for (auto* item : view.productList.items)
    {
        if (auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content))
            cards.add (card);

        if (cards.size() == firstCardsWatched)
            break;
    }

    return cards;
}

/** One run: the time from the list laid out until the first ten cards show their pictures,
    written as "<list ms> <first pictures ms>" (-1 when they did not come within two minutes). */
void measureFirstPictures (int count, const std::string& figuresPath)
{
    DevBackend backend (DevBackend::Options { apiKey, "Connected" });
    DemoData::install (backend);
    backend.start (0);

    const auto& account = DemoAccounts::all().front();
    const auto payload = GeneratedCatalogue::ownedProductsPayload (count, true, backend.getBaseUrl());
    backend.setEndpoint ("GET", "installer/products", DevBackend::Access::apiKeyAndToken,
                         [payload] (const DevBackend::Request&) {
                             return DevBackend::Reply { 200, DevBackend::envelope (1, {}, payload) };
                         });
    serveNoFreeProductsAndPointTheAppAt (backend);

    double listMs = -1.0, firstPicturesMs = -1.0;

    {
        Manager manager;
        QV_GraphicThemes themes;
        VEXO_LookAndFeel lookAndFeel (themes);
        juce::Component window;
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (0, 0, 1024, 768);

        QV_CalloutPresenter presenter (window);
        QV_PageFrame pageFrame (themes);
        NoNavigation navigation;
        VEXO_MainView view (themes);
        view.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (view);

        // The controller, added later, hears the reply first and builds the first screen of
        // cards in that same call, so the list is shown when this listener hears it.
        OnCatalogueReplaced after;
        manager.addListener (&after);
        const auto& listShown = after.lastReplyMs;
        VEXO_MainViewController controller (view, pageFrame, navigation, manager, themes, presenter);

        auto* messageManager = juce::MessageManager::getInstance();
        messageManager->runDispatchLoopUntil (100);

        const auto signInStart = now();
        manager.accountManager.logIn (account.email, account.password);

        const auto firstPicturesShown = [&]
        {
            const auto cards = firstCardsOf (view);
            return cards.size() == juce::jmin (count, firstCardsWatched)
                   && std::all_of (cards.begin(), cards.end(), [] (auto* card)
                                   { return card->detailsPanel.productIcon.getImage().isValid(); });
        };

        while (now() < signInStart + 120000.0)
        {
            messageManager->runDispatchLoopUntil (1);

            if (listShown > 0.0 && firstPicturesShown())
            {
                firstPicturesMs = now() - listShown;
                break;
            }
        }

        if (listShown > 0.0)
            listMs = listShown - signInStart;

        manager.removeListener (&after);
        window.setLookAndFeel (nullptr);
        std::ofstream (figuresPath) << listMs << " " << firstPicturesMs << "\n";
    }

    backend.stop();
}

//==============================================================================
// Memory across refreshes: resident memory after the first sign-in and after each refresh.

constexpr int refreshesInARow = 10;

/** The longest turn over the refreshes, and the turns over 50 ms: how many, and how many of
    them overlapped a run of the allocator's trim. */
struct RefreshTurns
{
    double longestMs = 0.0;
    int over50 = 0, over50WithTrim = 0;

    void note (double start, double end)
    {
        const auto turnMs = end - start;
        longestMs = juce::jmax (longestMs, turnMs);

        if (turnMs <= 50.0)
            return;

        ++over50;
        // A trim still under way at the turn's end has not noted its end yet.
        const bool trimmed = TrimWatch::lastStartMs <= end && (TrimWatch::running || TrimWatch::lastEndMs >= start);
        over50WithTrim += trimmed ? 1 : 0;
        std::cerr << "  a turn of " << juce::roundToInt (turnMs) << " ms" << (trimmed ? ", the trim ran in it" : "")
                  << "\n";
    }
};

/** Runs turns until every card of the new list shows its picture and the replaced products are
    let go, and, with `trimsBefore` given, the allocator's trim that follows a refresh has been
    asked for (run or skipped), then a second more for whatever is left for later turns. */
void waitUntilSettledWithPictures (Page& page, double repliesBefore, RefreshTurns* turns = nullptr,
                                   int trimsBefore = -1)
{
    double lastLook = 0.0, settledAt = 0.0;

    runTurns (
        900000.0,
        [turns] (double start, double end)
        {
            if (turns != nullptr)
                turns->note (start, end);
        },
        [&]
        {
            if (page.replies.lastReplyMs == repliesBefore || ! page.allBuilt())
                return false;

            if (settledAt == 0.0 && now() > lastLook + 100.0)
            {
                lastLook = now();

                if (page.picturesShown() == page.count && page.manager.replacedProducts.isEmpty() &&
                    TrimWatch::requests > trimsBefore)
                    settledAt = now();
            }

            return settledAt > 0.0 && now() > settledAt + 1000.0;
        });
}

void measureRefreshMemory (int count, const std::string& figuresPath)
{
    DevBackend backend (DevBackend::Options { apiKey, "Connected" });
    DemoData::install (backend);
    backend.start (0);

    const auto payload = GeneratedCatalogue::ownedProductsPayload (count, true, backend.getBaseUrl());
    backend.setEndpoint ("GET", "installer/products", DevBackend::Access::apiKeyAndToken,
                         [payload] (const DevBackend::Request&) {
                             return DevBackend::Reply { 200, DevBackend::envelope (1, {}, payload) };
                         });
    serveNoFreeProductsAndPointTheAppAt (backend);

    {
        Page page (count, true);
        std::ofstream out (figuresPath);
        const auto note = [&out] (const std::string& moment)
        {
            const auto [inUse, keptFree] = allocatorMiB();
            out << moment << " " << ResidentMemory::miB() << " " << inUse << " " << keptFree << std::endl;
        };

        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        note ("before");

        const auto& account = DemoAccounts::all().front();
        page.manager.accountManager.logIn (account.email, account.password);
        waitUntilSettledWithPictures (page, 0.0);
        note ("signed-in");

        RefreshTurns turns;
        TrimWatch::skipping = std::getenv (noTrimVariable) != nullptr;
        const auto trimsBefore = TrimWatch::calls.load();

        for (int refresh = 1; refresh <= refreshesInARow; ++refresh)
        {
            const auto repliesBefore = page.replies.lastReplyMs;
            const auto trimRequestsBefore = TrimWatch::requests.load();
            page.controller.triggerRefresh();
            waitUntilSettledWithPictures (page, repliesBefore, &turns, trimRequestsBefore);
            note ("refresh-" + std::to_string (refresh));
        }

        TrimWatch::skipping = false;
        std::ofstream (figuresPath + ".turns") << turns.longestMs << " " << turns.over50 << " " << turns.over50WithTrim
                                               << " " << TrimWatch::calls.load() - trimsBefore << "\n";

        // What of the resident memory is only freed memory the allocator keeps: once it has
        // handed back every free page (not a figure of the goal, a hint where growth comes from).
        const auto trimStart = juce::Time::getMillisecondCounterHiRes();
        AllocatorTuning::returnFreedPages();
        std::fprintf (stderr, "  handing the free pages back took %.1f ms\n",
                      juce::Time::getMillisecondCounterHiRes() - trimStart);
        note ("allocator-trimmed");
    }

    backend.stop();
}

//==============================================================================
// A catalogue whose texts no real product has: what a card costs to paint and what a scroll
// step or a repaint of the page waits for when one product's name is one word of 100 KiB and
// its descriptions are 1 MiB each.

/** Paints appear here last, over the whole page: the moment the page was painted again. */
struct PaintWatch final : public juce::Component
{
    PaintWatch() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics&) override
    {
        ++paints;
        lastPaintMs = now();
    }

    int paints = 0;
    double lastPaintMs = 0.0;
};

/** The milliseconds from `change` until the page has been painted again (-1: not within 30 s). */
template <typename Change>
double untilPainted (PaintWatch& watch, Change change)
{
    const auto before = watch.paints;
    const auto start = now();
    change();

    while (watch.paints == before && now() < start + 30000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return watch.paints != before ? watch.lastPaintMs - start : -1.0;
}

std::pair<double, double> medianAndLongest (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? std::pair<double, double> { -1.0, -1.0 }
                          : std::pair<double, double> { values[values.size() / 2], values.back() };
}

std::string longTextsPayload (int count, const std::string& baseUrl)
{
    auto products = GeneratedCatalogue::products (count);
    products.front().name = std::string (100 * 1024, 'N');
    products.front().shortDescription = std::string (1024 * 1024, 's');

    std::string description;

    while (description.size() < 1024 * 1024)
        description += "a long description ";

    products.front().description = description;
    std::string records;

    for (const auto& product : products)
        records += DemoCatalogue::productRecord (product, baseUrl);

    return "<products>" + records + "</products>";
}

void measureLongTexts (int count, const std::string& figuresPath)
{
    count = std::max (count, 20);
    DevBackend backend ({ apiKey, "Connected" });
    DemoData::install (backend);
    backend.start (0);

    const auto payload = longTextsPayload (count, backend.getBaseUrl());
    backend.setEndpoint ("GET", "installer/products", DevBackend::Access::apiKeyAndToken,
                         [payload] (const DevBackend::Request&) {
                             return DevBackend::Reply { 200, DevBackend::envelope (1, {}, payload) };
                         });
    serveNoFreeProductsAndPointTheAppAt (backend);

    std::ofstream out (figuresPath);

    {
        Page page (count, false);
        PaintWatch watch;
        watch.setBounds (page.window.getLocalBounds());
        page.window.addAndMakeVisible (watch);

        Figures figures;
        measureSignIn (page, figures);

        VEXO_ProductComponent* longCard = nullptr;

        for (auto* card : cardsIn (page.view.productList))
            if (card->product->id == GeneratedCatalogue::products (1).front().id)
                longCard = card;

        if (longCard == nullptr)
            return;

        // Each series stops after a minute: before the texts were bounded, one step took seconds.
        const auto seriesEnds = [] (double start) { return now() > start + 60000.0; };
        std::vector<double> paints;
        const auto paintsStart = now();

        for (int i = 0; i < 10 && ! seriesEnds (paintsStart); ++i)
        {
            juce::Image image (juce::Image::ARGB, std::max (longCard->getWidth(), 1),
                               std::max (longCard->getHeight(), 1), true);
            juce::Graphics g (image);
            const auto start = now();
            longCard->paintEntireComponent (g, false);
            paints.push_back (now() - start);
        }

        // A notch down and back up again, the card in view all the while.
        auto& viewport = page.view.productList.viewport;
        const auto cardTop =
            page.view.productList.getLocalPoint (longCard, juce::Point<int>()).y + viewport.getViewPositionY();
        viewport.setViewPosition (0, std::max (0, cardTop - 100));
        const auto top = viewport.getViewPositionY();
        std::vector<double> scrolls;
        const auto scrollsStart = now();

        for (int i = 0; i < 12 && ! seriesEnds (scrollsStart); ++i)
            scrolls.push_back (
                untilPainted (watch, [&] { viewport.setViewPosition (0, top + (i % 2 == 0 ? 60 : 0)); }));

        viewport.setViewPosition (0, std::max (0, cardTop - 100));
        std::vector<double> repaints;

        const auto repaintsStart = now();

        for (int i = 0; i < 10 && ! seriesEnds (repaintsStart); ++i)
            repaints.push_back (untilPainted (watch, [&] { page.window.repaint(); }));

        // The first layout of the card's texts, which a paint makes once for each text and size.
        std::vector<double> layouts;

        for (auto* label : { &longCard->detailsPanel.productName, &longCard->detailsPanel.productDescription })
        {
            QV_FormattedText fresh ({}, juce::Justification::centredLeft, "Layout", page.themes);
            fresh.setSize (label->getWidth(), label->getHeight());
            fresh.setText ({ QV_FormattedText::mediumText (label->getAttributedText().getText(), juce::Colours::black,
                                                           QV_Fonts::regular) });
            const auto start = now();
            fresh.getShownText();
            layouts.push_back (now() - start);
        }

        const auto [paintMedian, paintLongest] = medianAndLongest (paints);
        const auto [scrollMedian, scrollLongest] = medianAndLongest (scrolls);
        const auto [repaintMedian, repaintLongest] = medianAndLongest (repaints);
        const auto& name = longCard->detailsPanel.productName;

        out << "card-paint-ms " << paintMedian << " " << paintLongest << "\n"
            << "scroll-step-until-painted-ms " << scrollMedian << " " << scrollLongest << "\n"
            << "page-repaint-until-painted-ms " << repaintMedian << " " << repaintLongest << "\n"
            << "longest-turn-of-the-sign-in-ms " << figures.longestTurnMs << " " << figures.longestTurnMs << "\n"
            << "first-layout-of-name-and-description-ms " << layouts.front() << " " << layouts.back() << "\n"
            << "name-characters " << longCard->product->name.length() << " "
            << longCard->product->shortDescription.length() << "\n";
        std::cout << "the name label shows: \"" << name.getShownText().substring (0, 80) << "\"\n";
    }

    backend.stop();
}

/** Runs measureLongTexts in a child of its own sandbox, `runs` times, and prints each run. */
bool runLongTexts (const char* self, int count, int runs);

/** A temporary folder that sandboxes the runs started while it exists. */
struct Sandbox
{
    Sandbox()
    {
        char pattern[] = "/tmp/vexo-benchmark-XXXXXX";

        if (const char* root = mkdtemp (pattern))
        {
            path = root;
            TestSupport::enterSandboxEnvironment (path);
            setenv (sandboxVariable, root, 1);
        }
    }

    ~Sandbox()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
        unsetenv (sandboxVariable);
    }

    std::filesystem::path path;
};

/** Runs this program for one count and mode in the current sandbox and waits until it ends;
    false when it could not be started. */
bool runSelf (const char* self, int count, Mode mode, int& status)
{
    const auto countText = std::to_string (count);
    auto modeText = modeNames.at (mode);
    char* arguments[] = { const_cast<char*> (self), const_cast<char*> (countText.c_str()), modeText.data(), nullptr };
    pid_t child = 0;

    if (posix_spawn (&child, "/proc/self/exe", nullptr, nullptr, arguments, environ) != 0)
        return false;

    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    return true;
}

/** Runs this program for one count in the current sandbox and reads back its figures. */
bool runChild (const Sandbox& sandbox, const char* self, int count, Mode mode, Figures& figures)
{
    if (sandbox.path.empty())
        return false;

    const auto figuresPath = (sandbox.path / "figures").string();
    std::filesystem::remove (figuresPath);

    int status = 0;

    if (! runSelf (self, count, mode, status))
        return false;

    const auto endedMs = steadyMs();

    if (! (WIFEXITED (status) && WEXITSTATUS (status) == 0 && readFigures (figuresPath, figures)))
        return false;

    figures.quitMs = endedMs - figures.closeRequestedMs;
    return true;
}

/** Runs measureRefreshMemory in a child of its own sandbox and prints its figures. */
bool runRefreshMemory (const char* self, int count)
{
    Sandbox sandbox;
    const auto figuresPath = (sandbox.path / "figures").string();
    int status = 0;

    if (sandbox.path.empty() || ! runSelf (self, count, Mode::refreshMemory, status))
        return false;

    std::ifstream in (figuresPath);
    std::string moment;
    double mib = 0.0, inUse = 0.0, keptFree = 0.0, signedIn = 0.0;
    std::cout << count << " products with pictures, resident memory (and what the allocator holds: in use, "
              << "freed but kept):\n";

    while (in >> moment >> mib >> inUse >> keptFree)
    {
        if (moment == "signed-in")
            signedIn = mib;

        std::cout << "  " << moment << " " << mib << " MiB";

        if (signedIn > 0.0 && moment != "signed-in" && moment != "allocator-trimmed")
            std::cout << " (x" << mib / signedIn << " of the first sign-in)";

        std::cout << "; allocator " << inUse << " MiB in use, " << keptFree << " MiB freed but kept\n";
    }

    double longestMs = 0.0;
    int over50 = 0, over50WithTrim = 0, trims = 0;

    if (std::ifstream turns (figuresPath + ".turns"); turns >> longestMs >> over50 >> over50WithTrim >> trims)
        std::cout << "  over the " << refreshesInARow << " refreshes ("
                  << (std::getenv (noTrimVariable) ? "without" : "with") << " the allocator's trim, " << trims
                  << " trims run): longest message-loop turn " << longestMs << " ms; " << over50
                  << " turns over 50 ms, " << over50WithTrim << " of them while a trim ran\n";

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** Runs measureFirstPictures in a child of its own sandbox, `runs` times, and prints each run
    and the median. False when a run failed. */
double median (std::vector<double> values);

bool runFirstPictures (const char* self, int count, int runs)
{
    std::vector<double> times;

    for (int run = 0; run < runs; ++run)
    {
        Sandbox sandbox;
        const auto figuresPath = (sandbox.path / "figures").string();
        int status = 0;

        if (sandbox.path.empty() || ! runSelf (self, count, Mode::firstPictures, status))
            return false;

        double listMs = 0.0, firstPicturesMs = 0.0;
        std::ifstream in (figuresPath);

        if (! (WIFEXITED (status) && WEXITSTATUS (status) == 0 && in >> listMs >> firstPicturesMs))
        {
            std::cerr << "the first-pictures run with " << count << " products failed\n";
            return false;
        }

        std::cout << count << " products, empty picture cache: list laid out " << listMs
                  << " ms after sign-in started; the first " << firstCardsWatched << " cards' pictures shown "
                  << firstPicturesMs << " ms after the list (-1: not within two minutes); at most "
                  << QV_DownloaderManager::maxUnfinishedDownloads << " picture downloads at once\n"
                  << std::flush;
        times.push_back (firstPicturesMs);
    }

    std::cout << "median of " << runs << " runs, " << count << " products: first " << firstCardsWatched
              << " pictures " << median (times) << " ms after the list\n\n";
    return true;
}

bool runLongTexts (const char* self, int count, int runs)
{
    for (int run = 0; run < runs; ++run)
    {
        Sandbox sandbox;
        const auto figuresPath = (sandbox.path / "figures").string();
        int status = 0;

        if (sandbox.path.empty() || ! runSelf (self, count, Mode::longTexts, status) ||
            ! (WIFEXITED (status) && WEXITSTATUS (status) == 0))
            return false;

        std::ifstream in (figuresPath);
        std::string name;
        double median = 0.0, longest = 0.0;
        std::cout << "run " << run + 1 << " (median, longest):\n";

        while (in >> name >> median >> longest)
            std::cout << "  " << name << " " << median << " " << longest << "\n";
    }

    return true;
}

double kiBPerProduct (const Figures& f)
{
    return (f.rssAfterMiB - f.rssBeforeMiB) * 1024.0 / juce::jmax (1.0, f.products);
}

void print (const Figures& f)
{
    static const std::map<int, std::string> what { { (int) Mode::noPictures, "without pictures (baseline)" },
                                                   { (int) Mode::firstSignIn, "with pictures, first sign-in" },
                                                   { (int) Mode::cachedSignIn,
                                                     "with pictures, second sign-in, all cached" } };

    std::cout << f.products << " products " << what.at ((int) f.mode) << ": first screen of cards painted "
              << f.shownMs << " ms and all built " << f.allBuiltMs << " ms after the catalogue reply (which came "
              << f.replyAfterSignInMs << " ms after sign-in started); longest message-loop turn " << f.longestTurnMs
              << " ms (turns holding the start of the periodic connection probe: up to "
              << f.longestProbeTurnMs << " ms; once every picture is shown: " << f.probeAfterMs << " ms); resident "
              << f.rssBeforeMiB << " MiB before, " << f.rssAfterMiB << " MiB after (" << kiBPerProduct (f)
              << " KiB per product); " << f.pictures << " pictures shown " << f.picturesSeconds
              << " s after sign-in; open descriptors " << f.descriptorsBefore << " before sign-in, "
              << f.descriptorsAfter << " at the end (" << (f.descriptorsAfter - f.descriptorsBefore)
              << " more); refresh: longest turn " << f.refreshLongestTurnMs << " ms apart from its request's turn of "
              << f.refreshRequestTurnMs << " ms, all built again " << f.refreshAllBuiltMs
              << " ms after the reply; sign-out: longest turn " << f.signOutLongestTurnMs << " ms, list "
              << (f.signOutEmptiedMs >= 0.0 ? "empty " + std::to_string (f.signOutEmptiedMs) + " ms after"
                                            : std::string ("not emptied"))
              << "; close request to process ended " << f.quitMs << " ms\n"
              << std::flush;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/** The medians of each figure over the runs of one count and mode. */
Figures medians (const std::vector<Figures>& runs)
{
    const auto of = [&] (auto member)
    {
        std::vector<double> values;

        for (const auto& run : runs)
            values.push_back ((double) (run.*member));

        return median (values);
    };

    Figures m = runs.front();

    for (const auto& [name, member] : figureFields())
        if (name != "products" && name != "mode")
            m.*member = of (member);

    return m;
}

struct Options
{
    std::vector<int> counts;
    int runs = 3;
    bool pictures = true;
    bool firstPictures = false;
    bool refreshMemory = false;
    bool longTexts = false;
};

Options parse (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--no-pictures")
            options.pictures = false;
        else if (argument == "--first-pictures")
            options.firstPictures = true;
        else if (argument == "--reply-delay-ms" && i + 1 < argc)
            setenv (replyDelayVariable, argv[++i], 1);
        else if (argument == "--refresh-memory")
            options.refreshMemory = true;
        else if (argument == "--long-texts")
            options.longTexts = true;
        else if (argument == "--no-trim")
            setenv (noTrimVariable, "1", 1);
        else if (argument == "--runs" && i + 1 < argc)
            options.runs = std::max (1, std::atoi (argv[++i]));
        else
            options.counts.push_back (std::atoi (argv[i]));
    }

    if (options.counts.empty())
        options.counts = { 100, 1000 };

    return options;
}

/** One run of a count: the baseline, then (with pictures) the first and the second sign-in
    in one sandbox. False when a run failed. */
bool runCount (const char* self, int count, bool withPictures, std::map<Mode, std::vector<Figures>>& results)
{
    std::vector<Mode> modes { Mode::noPictures };

    if (withPictures)
        modes.insert (modes.end(), { Mode::firstSignIn, Mode::cachedSignIn });

    std::unique_ptr<Sandbox> sandbox;

    for (const auto mode : modes)
    {
        if (mode != Mode::cachedSignIn) // the second sign-in keeps the first one's picture cache
        {
            sandbox.reset();
            sandbox = std::make_unique<Sandbox>();
        }

        Figures figures;

        if (! runChild (*sandbox, self, count, mode, figures))
        {
            std::cerr << "the run with " << count << " products (" << modeNames.at (mode) << ") failed\n";
            return false;
        }

        print (figures);
        results[mode].push_back (figures);
    }

    return true;
}

void printRatios (const std::map<Mode, Figures>& m)
{
    const auto& baseline = m.at (Mode::noPictures);

    for (const auto mode : { Mode::firstSignIn, Mode::cachedSignIn })
    {
        if (m.count (mode) == 0)
            continue;

        const auto& f = m.at (mode);
        std::cout << "  " << modeNames.at (mode) << " to baseline: all built "
                  << (baseline.allBuiltMs > 0 ? f.allBuiltMs / baseline.allBuiltMs : 0.0) << " x, KiB per product "
                  << kiBPerProduct (f) << " against " << kiBPerProduct (baseline) << ", quit time "
                  << (baseline.quitMs > 0 ? f.quitMs / baseline.quitMs : 0.0) << " x\n";
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (const char* sandbox = std::getenv (sandboxVariable))
    {
        // The child: one count and mode, figures into the sandbox.
        const auto count = argc > 1 ? std::atoi (argv[1]) : 100;
        const std::string modeText = argc > 2 ? argv[2] : "pictures";
        auto mode = Mode::firstSignIn;

        for (const auto& [value, name] : modeNames)
            if (name == modeText)
                mode = value;

        AllocatorTuning::mergeFreedBlocksAtOnce(); // as the program does
        TestSupport::prepareHeadlessDisplay();     // the window on a display without a window manager
        juce::ScopedJuceInitialiser_GUI juceInitialiser;

        if (mode == Mode::firstPictures)
            measureFirstPictures (count, std::string (sandbox) + "/figures");
        else if (mode == Mode::refreshMemory)
            measureRefreshMemory (count, std::string (sandbox) + "/figures");
        else if (mode == Mode::longTexts)
            measureLongTexts (count, std::string (sandbox) + "/figures");
        else
            measure (count, mode, std::string (sandbox) + "/figures");

        return 0;
    }

    const auto options = parse (argc, argv);

    if (options.refreshMemory)
    {
        for (const auto count : options.counts)
            if (! runRefreshMemory (argv[0], count))
                return 1;

        return 0;
    }

    if (options.longTexts)
        return runLongTexts (argv[0], options.counts.front(), options.runs) ? 0 : 1;

    if (options.firstPictures)
    {
        for (const auto count : options.counts)
            if (! runFirstPictures (argv[0], count, options.runs))
                return 1;

        return 0;
    }
    std::vector<std::map<Mode, Figures>> summaries;

    for (const auto count : options.counts)
    {
        std::map<Mode, std::vector<Figures>> results;

        for (int run = 0; run < options.runs; ++run)
            if (! runCount (argv[0], count, options.pictures, results))
                return 1;

        std::map<Mode, Figures> summary;

        for (const auto& [mode, runs] : results)
            summary[mode] = medians (runs);

        std::cout << "\nmedians of " << options.runs << " runs:\n";

        for (const auto& [mode, figures] : summary)
            print (figures);

        printRatios (summary);
        std::cout << "\n";
        summaries.push_back (summary);
    }

    if (summaries.size() >= 2)
    {
        const auto mode = options.pictures ? Mode::firstSignIn : Mode::noPictures;
        const auto& first = summaries.front().at (mode);
        const auto& last = summaries.back().at (mode);

        if (first.allBuiltMs > 0.0)
            std::cout << "ratio of times until all built, " << last.products << " to " << first.products
                      << " products: " << last.allBuiltMs / first.allBuiltMs << "\n";
    }

    return 0;
}
