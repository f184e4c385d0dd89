// vexo-input-latency-benchmark [--quit-only | --input-only | --keys-only | --large-pictures | --account-picture |
//                              --close-shown] [--verbose] [--runs <n>] [--reply-delay-ms <ms>]
//                              [--program <application>] [counts...]
//
// How long the built application takes to answer input while a long product list is built or
// removed, measured from outside its message loop as a user meets it: the development backend
// program gives the first demo account a generated catalogue of each count of products (default
// 1000 5000 20000), the application is signed in by typing, and then
//   - while the cards are built: a wheel notch (XTest, the pointer over the list) again and
//     again, each the time from the event sent until its effect is painted (a strip of the list
//     read back from the X server with XGetImage differs from before);
//   - while the cards are removed after a sign-out (Ctrl+Shift+E): a letter typed into the login
//     page's e-mail field, each until the field shows it;
//   - the side panel's keys once the list is built: Ctrl+Shift+M (XTest, the pointer over the
//     list), each until the first pixel of the side panel's side of the window changes (the
//     panel sliding in or the page dimmed), then Escape, likewise; --runs times each (10);
//   - quit at any moment of a sign-in (largest count only): the window asked to close
//     (WM_DELETE_WINDOW) at several moments after Return, each until the process has ended.
// The building and the removal count as over once the application's process has been idle
// (under a tenth of a core) for a second. Goals: every input answered within 100 ms; quit
// within 1 s; the side panel's keys as quick with 20,000 products as with 10 (within 20 ms).
// The panel's first step comes 40 ms after the key by design, so those figures include it.
//
// --large-pictures instead times quit while large pictures decode: three products whose
// pictures in the picture cache are 8,192 x 4,096 pixels of one colour (the largest a card
// picture may be), the window asked to close 2 s after Return, until the process has ended;
// five runs, and as many with the backend's own small pictures for a comparison. Goal: under 1 s.
//
// --account-picture instead times a sign-in with the account's picture in the picture cache,
// 200 x 200 and then 8,000 x 4,000 pixels of one colour: from Return until the first cards are
// painted, --runs times each (first count only). Goal: the large picture within 1.2 times the
// small one.
//
// --close-shown instead times a close with the largest count's list built and its pictures shown
// (the process idle for a second after the sign-in): the window asked to close (WM_DELETE_WINDOW),
// until the window is no longer viewable on the X server and until the process has ended;
// --runs times (default 3 here). Goals: the window gone within 100 ms, the process ended within 1 s.
//
// --reply-delay-ms makes every reply of the backend that many milliseconds late (a far backend);
// --program measures another build of the application (an older one, for a before-and-after
// comparison) instead of the one built with the benchmark.
//
// Run under a display large enough for the 1024 x 768 window:
//     xvfb-run -a -s "-screen 0 1280x1024x24" build-release/benchmarks/vexo-input-latency-benchmark
// Everything runs in a sandbox of its own below the temporary folder (HOME, the XDG folders).

#include "tests/blackbox/LoginPageLayout.h"
#include "tests/blackbox/PageSnapshot.h"
#include "tests/blackbox/ProgramHarness.h"
#include "tests/support/PictureFiles.h"
#include "benchmarks/ProcessorTime.h"
#include "benchmarks/ProgramSignIn.h"
#include "benchmarks/SandboxedRun.h"
#include "benchmarks/WelcomePageDone.h"

#include "kit/views/QV_PageFrame.h"
#include "ground/platform/SpecialFolders.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"
#include "tools/devbackend/DemoAccounts.h"
#include "tools/devbackend/GeneratedCatalogue.h"

#include "benchmarks/XScreen.h" // after the headers above: its X11 macros would break them

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace ProgramHarness;

namespace
{
/** Set in the environment of the run inside the sandbox: the sandbox's folder. */
constexpr const char* sandboxVariable = "VEXO_INPUT_LATENCY_BENCHMARK_SANDBOX";

constexpr double noAnswerMs = 60000.0;
bool verbose = false;
int replyDelayMs = 0;
int keyRuns = 10;
juce::File applicationProgram { VEXO_APP_PROGRAM };

/** The backend program's options for a generated catalogue of `count` products. */
juce::StringArray backendOptions (int count)
{
    juce::StringArray options { "--products", juce::String (count) };

    if (replyDelayMs > 0)
        options.addArray ({ "--reply-delay-ms", juce::String (replyDelayMs) });

    return options;
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Whether the process used under a tenth of a core over the last `windowMs`. */
class IdleWatch
{
public:
    explicit IdleWatch (pid_t p)
        : pid (p)
    {
    }

    bool isIdle (double windowMs = 1000.0)
    {
        const auto t = now();
        samples.push_back ({ t, ProcessorTime::ms (pid) });

        while (samples.size() > 1 && t - samples[1].first >= windowMs)
            samples.erase (samples.begin());

        const auto& first = samples.front();
        return t - first.first >= windowMs && samples.back().second - first.second < 0.1 * (t - first.first);
    }

private:
    pid_t pid;
    std::vector<std::pair<double, double>> samples;
};

struct Latencies
{
    std::vector<double> values;

    void add (double ms) { values.push_back (ms); }

    juce::String describe() const
    {
        if (values.empty())
            return "no samples";

        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        return juce::String (sorted.size()) + " samples, median " + juce::String (sorted[sorted.size() / 2], 1) +
               " ms, longest " + juce::String (sorted.back(), 1) + " ms";
    }

    double median() const
    {
        if (values.empty())
            return 0.0;

        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }

    /** As describe(), with the shortest too. */
    juce::String describeRange() const
    {
        if (values.empty())
            return "no samples";

        return describe() + ", shortest " + juce::String (*std::min_element (values.begin(), values.end()), 1) + " ms";
    }
};

/** The strip left of the cards' texts, where a scrolled list shows its cards' edges moved. */
const juce::Rectangle<int> listStrip { 20, 200, 40, 500 };

/** Where the brightness changes down the middle column of the strip: the cards' upper and lower
    edges. A card's fill that changes (the pointer over it) leaves them where they are; a
    scroll moves them. */
std::vector<int> cardEdges (const std::vector<uint32_t>& pixels, int width)
{
    std::vector<int> edges;
    const auto brightness = [&] (size_t y)
    {
        const auto p = pixels[y * (size_t) width + (size_t) width / 2];
        return int ((p >> 16) & 0xff) + int ((p >> 8) & 0xff) + int (p & 0xff);
    };

    for (size_t y = 1; y < pixels.size() / (size_t) width; ++y)
        if (std::abs (brightness (y) - brightness (y - 1)) > 24)
            edges.push_back ((int) y);

    return edges;
}

using ProgramSignIn::SignedInApplication;

SignedInApplication startAndSignIn (const BackendProgram& backend, const juce::File& folder)
{
    return ProgramSignIn::startAndSignIn (backend, folder, applicationProgram);
}

/** Whether the list's strip shows cards: runs of the cards' fill. */
bool cardsShow (XScreen& screen, unsigned long window)
{
    const auto pixels = screen.read (window, listStrip);
    const auto cardFill = (uint32_t) 0xececec;
    return std::count (pixels.begin(), pixels.end(), cardFill) > (long) pixels.size() / 4;
}

/** The application signed in against the backend, once its first cards show; without a window
    (and with the reason printed) when that did not happen. */
SignedInApplication signInUntilCardsShow (const BackendProgram& backend, XScreen& screen, const juce::File& folder,
                                          int count)
{
    if (! backend.isServing() || ! screen.isOpen())
    {
        std::printf ("%6d products: the backend or the display did not start\n", count);
        return {};
    }

    auto signedIn = startAndSignIn (backend, folder);

    if (signedIn.window == 0 || ! waitFor ([&] { return cardsShow (screen, signedIn.window); }, 120000, 5))
    {
        std::printf ("%6d products: no cards showed\n%s\n", count,
                     folder.getChildFile ("app-output.txt").loadFileAsString().toRawUTF8());
        signedIn.window = 0;
    }

    return signedIn;
}

/** Wheel notches down the list until the process has been idle for a second. */
Latencies wheelWhileBusy (XScreen& screen, ChildProgram& app, unsigned long window)
{
    Latencies latencies;
    IdleWatch idle (app.getPid());
    screen.movePointer (window, listStrip.getCentre());

    while (! idle.isIdle() && latencies.values.size() < 200)
    {
        const auto before = cardEdges (screen.readSettled (window, listStrip), listStrip.getWidth());
        const auto sent = now();
        screen.wheel (true);
        const auto ms =
            screen.waitFor ([&] { return cardEdges (screen.read (window, listStrip), listStrip.getWidth()) != before; },
                            sent, noAnswerMs);
        latencies.add (ms);

        if (verbose)
            std::printf ("    wheel %.1f ms\n", ms);

        if (ms >= noAnswerMs)
            break;
    }

    return latencies;
}

/** Letters typed into the login page's e-mail field until the process has been idle for a second. */
Latencies typingWhileBusy (XScreen& screen, ChildProgram& app, unsigned long window)
{
    Latencies latencies;
    IdleWatch idle (app.getPid());
    const auto fields = LoginPageLayout::forWindow (Windows::geometry (window));
    const auto field = juce::Rectangle<int> (360, 24).withCentre (fields.username);
    screen.movePointer (window, fields.username);
    screen.click();

    while (! idle.isIdle() && latencies.values.size() < 40)
    {
        const auto before = screen.readSettled (window, field, 600.0); // past the caret's blink
        const auto sent = now();
        screen.key (XK_x);
        const auto ms = screen.waitFor ([&] { return screen.read (window, field) != before; }, sent, noAnswerMs);
        latencies.add (ms);

        if (ms >= noAnswerMs)
            break;
    }

    return latencies;
}

void measureInput (const juce::File& folder, int count)
{
    BackendProgram backend (folder, 0, backendOptions (count));
    XScreen screen;
    auto signedIn = signInUntilCardsShow (backend, screen, folder, count);

    if (signedIn.window == 0)
        return;

    const auto shownMs = now() - signedIn.returnPressed;
    const auto building = wheelWhileBusy (screen, *signedIn.app, signedIn.window);
    std::printf ("%6d products: first cards %.0f ms after Return; wheel while built: %s\n", count, shownMs,
                 building.describe().toRawUTF8());
    std::fflush (stdout);

    const auto loginPage = PageSnapshot::loginPage (Windows::geometry (signedIn.window));
    Windows::key ("ctrl+shift+e");

    if (! loginPage.waitUntilShownIn (signedIn.window, 30000))
    {
        std::printf ("%6d products: the login page did not come back\n", count);
        return;
    }

    const auto removing = typingWhileBusy (screen, *signedIn.app, signedIn.window);
    std::printf ("%6d products: typing while removed: %s\n", count, removing.describe().toRawUTF8());
    std::fflush (stdout);

    Windows::requestClose (signedIn.window);
    signedIn.app->waitForExit (30000);
    backend.getProgram().terminate();
}

/** A band across the side panel's side of the window, below the header: the panel's first step
    in covers its right end and dims the rest; its first step out uncovers its left end. */
juce::Rectangle<int> sidePanelBand (juce::Rectangle<int> window)
{
    const auto width = juce::jmin (window.getWidth(), QV_PageFrame::sidePanelWidth);
    return { window.getWidth() - width, juce::jmin (300, window.getHeight() / 2), width, 40 };
}

/** The time from the key until the band first changes, once it has settled before the key. */
double timeKey (XScreen& screen, unsigned long window, juce::Rectangle<int> band, const std::function<void()>& pressKey)
{
    // The slide takes 8 steps of 40 ms: a third of a second without change means it has ended.
    const auto before = screen.readRawSettled (window, band, 300.0, 10000.0);
    const auto sent = now();
    pressKey();
    return screen.waitFor ([&] { return screen.readRaw (window, band) != before; }, sent, noAnswerMs);
}

void measureSidePanelKeys (const juce::File& folder, int count)
{
    BackendProgram backend (folder, 0, backendOptions (count));
    XScreen screen;
    auto signedIn = signInUntilCardsShow (backend, screen, folder, count);

    if (signedIn.window == 0)
        return;

    // The keys are timed on the whole list, built and with its first pictures shown.
    IdleWatch idle (signedIn.app->getPid());
    waitFor ([&] { return idle.isIdle(); }, (int) noAnswerMs * 10, 100);
    screen.movePointer (signedIn.window, listStrip.getCentre());

    const auto band = sidePanelBand (Windows::geometry (signedIn.window));
    Latencies opens, closes;

    for (int run = 0; run < keyRuns; ++run)
    {
        const auto openMenu = [&] { screen.chord ({ XK_Control_L, XK_Shift_L, XK_m }); };
        const auto open = timeKey (screen, signedIn.window, band, openMenu);
        const auto close = timeKey (screen, signedIn.window, band, [&] { screen.key (XK_Escape); });
        opens.add (open);
        closes.add (close);

        if (verbose)
        {
            std::printf ("    Ctrl+Shift+M %.1f ms, Escape %.1f ms\n", open, close);
            std::fflush (stdout);
        }

        if (open >= noAnswerMs || close >= noAnswerMs)
            break;
    }

    std::printf ("%6d products: side panel on Ctrl+Shift+M: %s\n", count, opens.describeRange().toRawUTF8());
    std::printf ("%6d products: side panel on Escape:       %s\n", count, closes.describeRange().toRawUTF8());
    std::fflush (stdout);

    Windows::requestClose (signedIn.window);
    signedIn.app->waitForExit (30000);
    backend.getProgram().terminate();
}

/** Signs in, asks the window to close `afterMs` after Return, and times the close request until
    the process has ended; a negative time when the sign-in could not be typed. */
double quitAfter (const BackendProgram& backend, const juce::File& folder, double afterMs)
{
    auto signedIn = startAndSignIn (backend, folder);

    if (signedIn.window == 0)
        return -1.0;

    while (now() - signedIn.returnPressed < afterMs)
        juce::Thread::sleep (1);

    const auto closing = now();
    Windows::requestClose (signedIn.window);
    const auto ended = signedIn.app->waitForExit ((int) noAnswerMs);
    const auto ms = ended ? now() - closing : noAnswerMs;
    signedIn.app->terminate (1000);
    return ms;
}

void measureQuit (const juce::File& folder, int count)
{
    BackendProgram backend (folder, 0, backendOptions (count));
    Latencies quits;

    for (const auto delayMs : { 0, 250, 500, 1000, 1500, 2000, 3000, 4000, 6000, 8000 })
    {
        const auto ms = quitAfter (backend, folder, delayMs);

        if (ms < 0.0)
            continue;

        quits.add (ms);
        std::printf ("%6d products: closed %5d ms after Return, ended after %.0f ms\n", count, delayMs, ms);
        std::fflush (stdout);
    }

    std::printf ("%6d products: quit at any moment of the sign-in: %s\n", count, quits.describe().toRawUTF8());
    backend.getProgram().terminate();
}

/** Closes the window once the list of `count` products is built and its pictures are shown,
    `runs` times, and prints the times until the window is gone and until the process ended. */
void measureCloseWithPicturesShown (const juce::File& folder, int count, int runs)
{
    BackendProgram backend (folder, 0, backendOptions (count));
    XScreen screen;
    Latencies gone, ended;

    for (int run = 0; run < runs; ++run)
    {
        auto signedIn = signInUntilCardsShow (backend, screen, folder, count);

        if (signedIn.window == 0)
            break;

        // Built, and every picture that came decoded and shown: nothing left to do.
        IdleWatch idle (signedIn.app->getPid());
        waitFor ([&] { return idle.isIdle(); }, (int) noAnswerMs * 10, 100);

        const auto closing = now();
        Windows::requestClose (signedIn.window);
        const auto goneMs = screen.waitFor ([&] { return ! screen.isViewable (signedIn.window); }, closing, noAnswerMs);
        const auto endedMs = signedIn.app->waitForExit ((int) noAnswerMs) ? now() - closing : noAnswerMs;
        signedIn.app->terminate (1000);
        gone.add (goneMs);
        ended.add (endedMs);

        if (verbose)
            std::printf ("    window gone after %.0f ms, process ended after %.0f ms\n", goneMs, endedMs);
    }

    std::printf ("%6d products, pictures shown: close request to window gone: %s\n", count,
                 gone.describeRange().toRawUTF8());
    std::printf ("%6d products, pictures shown: close request to process ended: %s\n", count,
                 ended.describeRange().toRawUTF8());
    std::fflush (stdout);
    backend.getProgram().terminate();
}

/** Puts the picture file into the picture cache as the picture of each product of a generated
    catalogue of that count, under the name its card asks for; an empty file empties the cache. */
void cachePictures (int count, const std::string& picture)
{
    // Found again from the sandbox's HOME: LocalStoreFilePaths' files were set before it.
    const auto cache = SpecialFolders::userApplicationData()
                           .getChildFile (LocalStoreFilePaths::manufacturer)
                           .getChildFile (LocalStoreFilePaths::application)
                           .getChildFile (LocalStoreFilePaths::imagesCacheName);
    cache.deleteRecursively();

    if (picture.empty())
        return;

    cache.createDirectory();

    for (const auto& product : GeneratedCatalogue::products (count))
    {
        const auto name = juce::String (product.id) + "_" + juce::String (product.version).removeCharacters (".");
        cache.getChildFile (name + ".jpg").replaceWithData (picture.data(), picture.size());
    }
}

void measureQuitWithLargePictures (const juce::File& folder)
{
    constexpr int count = 3, width = 8192, height = 4096, runs = 5;
    constexpr double closeAfterMs = 2000.0;
    BackendProgram backend (folder, 0, backendOptions (count));
    const auto large = PictureFiles::oneColourPng (width, height);

    for (const auto withLargePictures : { false, true })
    {
        Latencies quits;

        for (int run = 0; run < runs; ++run)
        {
            cachePictures (count, withLargePictures ? large : std::string());

            if (const auto ms = quitAfter (backend, folder, closeAfterMs); ms >= 0.0)
                quits.add (ms);
        }

        std::printf ("%d products, %s: quit %.0f ms after Return: %s\n", count,
                     withLargePictures ? "8,192 x 4,096 pictures in the cache" : "the backend's own pictures",
                     closeAfterMs, quits.describe().toRawUTF8());
        std::fflush (stdout);
    }

    backend.getProgram().terminate();
}

/** Signs in with the account's picture in the picture cache, a small one and then one of
    8,000 x 4,000 pixels, and times Return until the first cards are painted: the large picture
    is decoded away from the message thread and reduced to its circle, so the page should come
    as soon (goal: within 1.2 times). */
void measureAccountPicture (const juce::File& folder, int count, int runs)
{
    BackendProgram backend (folder, 0, backendOptions (count));
    XScreen screen;
    const auto& account = DemoAccounts::all().front();
    const auto colour = juce::Colour (0xff2050d0);

    struct Size
    {
        const char* name;
        int width, height;
    };

    std::vector<double> medians;

    for (const auto& size : { Size { "200 x 200", 200, 200 }, Size { "8,000 x 4,000", 8000, 4000 } })
    {
        const auto picture = PictureFiles::oneColourPng (size.width, size.height, colour);
        Latencies shown;

        for (int run = 0; run < runs; ++run)
        {
            cachePictures (count, {});
            const auto cache = SpecialFolders::userApplicationData()
                                   .getChildFile (LocalStoreFilePaths::manufacturer)
                                   .getChildFile (LocalStoreFilePaths::application)
                                   .getChildFile (LocalStoreFilePaths::imagesCacheName);
            cache.createDirectory();
            cache.getChildFile (juce::String (account.email) + ".png").replaceWithData (picture.data(), picture.size());

            auto signedIn = signInUntilCardsShow (backend, screen, folder, count);

            if (signedIn.window != 0)
                shown.add (now() - signedIn.returnPressed);

            if (signedIn.app != nullptr)
            {
                if (signedIn.window != 0)
                    Windows::requestClose (signedIn.window);

                if (! signedIn.app->waitForExit (30000))
                    signedIn.app->terminate (1000);
            }
        }

        std::printf ("%6d products, a cached account picture of %s: first cards painted after Return: %s\n", count,
                     size.name, shown.describe().toRawUTF8());
        std::fflush (stdout);
        medians.push_back (shown.median());
    }

    if (medians.size() == 2 && medians[0] > 0.0)
        std::printf ("large against small account picture: %.2f times\n", medians[1] / medians[0]);

    backend.getProgram().terminate();
}

} // namespace

int main (int argc, char** argv)
{
    bool input = true, quit = true, keys = true, largePictures = false, accountPicture = false, closeShown = false;
    int runs = 0;
    std::vector<int> counts;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--quit-only")
            input = keys = false;
        else if (argument == "--input-only")
            quit = keys = false;
        else if (argument == "--keys-only")
            input = quit = false;
        else if (argument == "--runs" && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (argument == "--large-pictures")
        {
            largePictures = true;
            input = quit = keys = false;
        }
        else if (argument == "--account-picture")
        {
            accountPicture = true;
            input = quit = keys = false;
        }
        else if (argument == "--close-shown")
        {
            closeShown = true;
            input = quit = keys = false;
        }
        else if (argument == "--verbose")
            verbose = true;
        else if (argument == "--reply-delay-ms" && i + 1 < argc)
            replyDelayMs = std::max (0, std::atoi (argv[++i]));
        else if (argument == "--program" && i + 1 < argc)
            applicationProgram = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
            counts.push_back (std::max (1, std::atoi (argv[i])));
    }

    if (counts.empty())
        counts = { 1000, 5000, 20000 };

    if (runs > 0)
        keyRuns = runs;

    const auto sandbox = SandboxedRun::currentSandbox (sandboxVariable);

    if (sandbox.empty())
        return SandboxedRun::runInSandbox (argv, "input-latency-", sandboxVariable);

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File (sandbox.string()).getChildFile ("files");
    folder.createDirectory();
    // The page pictures are made here, in the sandbox's folders.
    QV_GraphicThemes::setStoreFolders ({ folder.getChildFile ("ImagesCache"), folder.getChildFile ("Languages") });
    saveSettingsWithTheWelcomePageDone();

    if (input)
        for (auto count : counts)
            measureInput (folder, count);

    if (keys)
        for (auto count : counts)
            measureSidePanelKeys (folder, count);

    if (quit)
        measureQuit (folder, counts.back());

    if (largePictures)
        measureQuitWithLargePictures (folder);

    if (accountPicture)
        measureAccountPicture (folder, counts.front(), keyRuns);

    if (closeShown)
        measureCloseWithPicturesShown (folder, counts.back(), runs > 0 ? runs : 3);

    return 0;
}
