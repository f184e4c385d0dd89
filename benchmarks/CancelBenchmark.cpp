// cancel_benchmark [--runs <n>] [--image-mib <MiB>] [--program <application>]
//
// How soon a product card's CANCEL shows, as the user meets it: the built application against
// the development backend program, whose products' disk images carry a payload of 2 GiB
// (--image-mib), signed in by typing; then, at each stage of a job, a click on the card's CANCEL
// (a real X event, XTest) and the time from the click to
//   - the first changed pixel of the card's button (read back from the X server with XGetImage,
//     outside the application's message loop), and
//   - the button showing INSTALL again (most of its pixels in INSTALL's colour).
// The stages: waiting for the link (the backend holds every reply while a file exists);
// mid-download (a quarter of the image in); the last tenth of the image coming (the partial
// file not yet renamed; the image is not forced onto the disk, so its rename follows its last
// byte at once); and while the job checks the image (the image renamed into place). A stage the
// job ran past before it was seen is reported as missed. Goal: under 100 ms at every stage. The
// pointer rests on the button throughout, so that its hover shade is in the picture before the
// click.
// Then, as a user who changed their mind, INSTALL again half a second after the CANCEL (or as
// soon after as the card takes a single click), and the time from that click to the new job's
// link request in the backend's request record: the new job does not wait for the cancelled one
// to wind down. Goal: under 100 ms. That job is then cancelled in turn, and the next stage waits
// until both have cleared their files.
//
// --program measures another build of the application (an older one, for a before-and-after
// comparison) instead of the one built with the benchmark; the backend program is always this
// build's. Run it on a quiet machine, with a Release build, under a display large enough for the
// 1024 x 768 window:
//     xvfb-run -a -s "-screen 0 1280x1024x24" build-release/benchmarks/cancel_benchmark
// Everything runs in a sandbox of its own below the temporary folder (HOME, the XDG folders); the
// backend holds the image in memory, and the application writes it once more on the disk.

#include "benchmarks/SandboxedRun.h"
#include "benchmarks/WelcomePageDone.h"
#include "tests/blackbox/CardButtonLayout.h"
#include "tests/blackbox/LoginPageLayout.h"
#include "tests/blackbox/PageSnapshot.h"
#include "tests/blackbox/ProgramHarness.h"

#include "tests/support/JobFiles.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Settings.h"
#include "services/VEXO_SettingsProperties.h"
#include "services/platform/DiskImage.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"

#include "benchmarks/XScreen.h" // after the headers above: its X11 macros would break them

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace ProgramHarness;

namespace
{
constexpr double noAnswerMs = 30000.0;

/** Set in the environment of the run inside the sandbox: the sandbox's folder. */
constexpr const char* sandboxVariable = "VEXO_CANCEL_BENCHMARK_SANDBOX";

/** The size of the image the backend serves. */
juce::int64 expectedImageBytes = 0;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct Times
{
    std::vector<double> values;
    int missed = 0;

    juce::String describe() const
    {
        if (values.empty())
            return "no samples (" + juce::String (missed) + " missed)";

        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        return "median " + juce::String (sorted[sorted.size() / 2], 1) + " ms, shortest " +
               juce::String (sorted.front(), 1) + ", longest " + juce::String (sorted.back(), 1) + " (" +
               juce::String (sorted.size()) + " runs" + (missed > 0 ? ", " + juce::String (missed) + " missed" : "") +
               ")";
    }
};

struct StageTimes
{
    const char* name;
    Times firstChange, ready, nextLinkRequest;
};

/** The application signed in, its window, and the card's layout. */
struct Session
{
    const BackendProgram& backend;
    CardButtonLayout layout;
    XScreen& screen;
    juce::File holdFile;
    unsigned long window = 0;
    double lastClickAt = 0.0; // the last click on the card's button, or its return to INSTALL

    const DemoProduct& product() const { return *DemoCatalogue::findProduct (layout.productId); }

    juce::String imageUrl() const
    {
        return DemoDownloads::imageUrl (product(), "http://127.0.0.1:" + std::to_string (backend.getPort()) + "/");
    }

    double shareOf (juce::Colour colour) const { return layout.shareIn (Windows::screenshot (window), colour); }
    bool showsInstall() const { return shareOf (layout.installColour) > 0.3; }
    bool showsCancel() const { return shareOf (layout.cancelColour) > 0.3; }
};

const juce::File& downloads()
{
    return LocalStoreFilePaths::tempDownloadsDirectoryPath;
}

/** The hidden partial image of the download under way, when there is one. */
juce::File partialImage()
{
    for (const auto& file : downloads().findChildFiles (juce::File::findFiles, false))
        if (file.getFileName().startsWith ("."))
            return file;

    return {};
}

/** The image of the job under way, named with the job's number (the only one once the jobs
    before it have cleared their files). */
juce::File jobImage (const Session& session)
{
    return JobFiles::in (downloads(), session.layout.productId, juce::URL (session.imageUrl()).getFileName());
}

bool anyVolume()
{
    return DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findDirectories) > 0;
}

bool anyImage()
{
    return downloads().getNumberOfChildFiles (juce::File::findFiles, "*.dmg") > 0;
}

/** Asks the backend for the image once, so that it is made before the job asks for it; its
    length, or -1 when it did not come. */
juce::int64 makeTheImage (const Session& session)
{
    int status = 0;
    const auto stream = juce::URL (session.imageUrl())
                            .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                    .withConnectionTimeoutMs (300000)
                                                    .withStatusCode (&status));
    return stream != nullptr && status == 200 ? stream->getTotalLength() : -1;
}

/** A press on the card's button within the double-click interval of the press before it, on
    the same place, is the second click of a double click, which the card ignores: each click of
    the benchmark (INSTALL, then CANCEL, then INSTALL of the next job) comes after it, as a
    user's single clicks do. */
void waitPastTheDoubleClickInterval (const Session& session)
{
    const auto singleClickAt = session.lastClickAt + juce::MouseEvent::getDoubleClickTimeout() + 100.0;

    while (now() < singleClickAt)
        juce::Thread::sleep (5);
}

/** Clicks CANCEL with the pointer resting on it, and times the card's answer; when it was
    clicked. */
double timeTheCancel (Session& session, StageTimes& times)
{
    waitPastTheDoubleClickInterval (session);
    const auto area = session.layout.button.reduced (2);
    const auto before = session.screen.readRawSettled (session.window, area, 100.0, 1000.0);

    const auto clicked = now();
    session.screen.click();
    session.lastClickAt = clicked;

    double firstChange = -1.0;

    while (now() - clicked < noAnswerMs && firstChange < 0.0)
    {
        if (session.screen.readRaw (session.window, area) != before)
            firstChange = now() - clicked;
        else
            juce::Thread::sleep (0);
    }

    auto ready = -1.0;

    while (now() - clicked < noAnswerMs && ready < 0.0)
    {
        if (session.showsInstall())
            ready = now() - clicked;
        else
            juce::Thread::sleep (1);
    }

    if (firstChange >= 0.0)
        times.firstChange.values.push_back (firstChange);

    if (ready >= 0.0)
        times.ready.values.push_back (ready);

    // An older build dropped a click that came within the double-click interval of the button's
    // own change: the next job's INSTALL waits past it too.
    session.lastClickAt = now();

    std::printf ("  %-36s first changed pixel %7.1f ms, INSTALL again %7.1f ms\n", times.name, firstChange, ready);
    std::fflush (stdout);
    return clicked;
}

/** INSTALL half a second after the CANCEL clicked then, timed to the new job's link request;
    the new job is then cancelled too. */
void timeTheNextInstall (Session& session, StageTimes& times, double cancelClickedAt)
{
    constexpr double afterTheCancelMs = 500.0;

    while (now() < cancelClickedAt + afterTheCancelMs)
        juce::Thread::sleep (1);

    waitPastTheDoubleClickInterval (session);
    const auto linksBefore = session.backend.countRequests ("POST installer/download");
    const auto clicked = now();
    session.screen.click();
    session.lastClickAt = clicked;

    const auto asked = waitFor ([&] { return session.backend.countRequests ("POST installer/download") > linksBefore; },
                                (int) noAnswerMs, 1);
    const auto linkRequest = now() - clicked;

    if (asked)
        times.nextLinkRequest.values.push_back (linkRequest);
    else
        ++times.nextLinkRequest.missed;

    std::printf ("  %-36s INSTALL %.0f ms after CANCEL: its link request %7.1f ms%s\n", "", clicked - cancelClickedAt,
                 linkRequest, asked ? "" : " (none came)");

    if (waitFor ([&] { return session.showsCancel(); }, 60000, 5))
    {
        waitPastTheDoubleClickInterval (session);
        session.screen.click();
        session.lastClickAt = now();
    }

    waitFor ([&] { return session.showsInstall(); }, 60000, 10);
    session.lastClickAt = now();
}

/** One job to the stage, cancelled there. */
void runStage (Session& session, StageTimes& times, int stage)
{
    // The jobs before wind down behind the card; each stage starts once their files are gone,
    // so that the files seen are this job's.
    waitFor ([] { return partialImage() == juce::File() && ! anyVolume() && ! anyImage(); }, 60000, 10);

    if (stage == 0)
        session.holdFile.create();

    const auto linksBefore = session.backend.countRequests ("POST installer/download");
    // INSTALL as the tests click it; the pointer then rests on the button for CANCEL.
    waitPastTheDoubleClickInterval (session);
    Windows::clickAt (session.window, session.layout.button.getCentre());
    session.lastClickAt = now();
    session.screen.movePointer (session.window, session.layout.button.getCentre());

    if (! waitFor ([&] { return session.showsCancel(); }, 60000, 5))
    {
        std::printf ("  %-36s the job did not start\n", times.name);
        ++times.firstChange.missed;
        session.holdFile.deleteFile();
        return;
    }

    // Looked up each time: the job names it with its own number.
    const auto image = [&session] { return jobImage (session); };

    const auto reached = [&]
    {
        switch (stage)
        {
            case 0:
                return waitFor ([&] { return session.backend.countRequests ("POST installer/download") > linksBefore; },
                                30000, 2);
            case 1:
                return waitFor ([] { return partialImage().getSize() > (juce::int64) 512 * 1024 * 1024; }, 120000, 2);
            case 2:
                // The last tenth of the image coming: the file not renamed yet.
                return waitFor (
                           [&]
                           {
                               const auto partial = partialImage();
                               return image().existsAsFile() ||
                                      (partial.existsAsFile() && partial.getSize() >= expectedImageBytes / 10 * 9);
                           },
                           120000, 1) &&
                       ! image().existsAsFile();
            default:
                return waitFor ([&] { return image().existsAsFile() || anyVolume(); }, 120000, 1) && ! anyVolume();
        }
    }();

    if (! reached)
    {
        std::printf ("  %-36s missed: the job ran past it\n", times.name);
        ++times.firstChange.missed;
        ++times.ready.missed;
        session.holdFile.deleteFile();
        waitFor ([&] { return session.showsInstall() || ! session.showsCancel(); }, 120000, 10);
        return;
    }

    const auto cancelled = timeTheCancel (session, times);
    session.holdFile.deleteFile();
    timeTheNextInstall (session, times, cancelled);
}

} // namespace

int main (int argc, char** argv)
{
    int runs = 3;
    int imageMebibytes = 2048;
    juce::File applicationProgram { VEXO_APP_PROGRAM };

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--runs" && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (argument == "--image-mib" && i + 1 < argc)
            imageMebibytes = std::max (1, std::atoi (argv[++i]));
        else if (argument == "--program" && i + 1 < argc)
            applicationProgram = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
    }

    std::setvbuf (stdout, nullptr, _IOLBF, 0);

    const auto sandbox = SandboxedRun::currentSandbox (sandboxVariable);

    if (sandbox.empty())
        return SandboxedRun::runInSandbox (argv, "cancel-benchmark-", sandboxVariable);

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File (sandbox.string()).getChildFile ("files");
    folder.createDirectory();
    QV_GraphicThemes::setStoreFolders ({ folder.getChildFile ("ImagesCache"), folder.getChildFile ("Languages") });
    saveSettingsWithTheWelcomePageDone();

    XScreen screen;
    const auto holdFile = folder.getChildFile ("hold-replies");
    BackendProgram backend (
        folder, 0,
        { "--large-images", juce::String (imageMebibytes), "--hold-replies-while", holdFile.getFullPathName() });

    if (! backend.isServing() || ! screen.isOpen())
    {
        std::fprintf (stderr, "the backend or the display did not start\n");
        return 1;
    }

    Session session { backend, CardButtonLayout::measure (backend.getPort()), screen, holdFile };

    if (! session.layout.isValid())
    {
        std::fprintf (stderr, "no card shows INSTALL\n");
        return 1;
    }

    std::printf ("%d MiB images, %s\n", imageMebibytes, applicationProgram.getFullPathName().toRawUTF8());
    const auto making = now();

    expectedImageBytes = makeTheImage (session);

    if (expectedImageBytes <= 0)
    {
        std::fprintf (stderr, "the backend did not make the image\n");
        return 1;
    }

    std::printf ("the backend made the image (%lld bytes) in %.0f ms\n", (long long) expectedImageBytes,
                 now() - making);

    auto app = startApplication (backend, folder.getChildFile ("app-output.txt"), applicationProgram);
    std::vector<unsigned long> windows;

    if (! waitFor ([&] { return (windows = Windows::findVisible (applicationWindowTitle)).size() == 1; }, 30000))
        return 1;

    session.window = windows.front();
    const auto geometry = Windows::geometry (session.window);

    if (! PageSnapshot::loginPage (geometry).waitUntilShownIn (session.window, 20000))
        return 1;

    const auto fields = LoginPageLayout::forWindow (geometry);
    const auto& account = DemoAccounts::all().front();
    Windows::clickAt (session.window, fields.username);
    Windows::type (account.email);
    Windows::clickAt (session.window, fields.password);
    Windows::type (account.password);
    Windows::key ("Return");

    if (! waitFor ([&] { return session.showsInstall(); }, 60000))
    {
        std::fprintf (stderr, "no INSTALL showed\n");
        return 1;
    }

    StageTimes stages[] { { "waiting for the link", {}, {}, {} },
                          { "mid-download", {}, {}, {} },
                          { "the last tenth coming", {}, {}, {} },
                          { "checking the image", {}, {}, {} } };

    for (int run = 0; run < runs; ++run)
        for (int stage = 0; stage < (int) std::size (stages); ++stage)
            runStage (session, stages[stage], stage);

    std::printf ("\nFrom the click on CANCEL (goal: under 100 ms):\n");

    for (const auto& stage : stages)
        std::printf ("  %-36s first changed pixel: %s\n  %-36s INSTALL again:       %s\n", stage.name,
                     stage.firstChange.describe().toRawUTF8(), "", stage.ready.describe().toRawUTF8());

    std::printf ("\nFrom INSTALL clicked half a second after that CANCEL to the new job's link request (goal: under "
                 "100 ms):\n");

    for (const auto& stage : stages)
        std::printf ("  %-36s %s\n", stage.name, stage.nextLinkRequest.describe().toRawUTF8());

    Windows::requestClose (session.window);
    app->waitForExit (30000);
    app->terminate (1000);
    backend.getProgram().terminate();
    return 0;
}
