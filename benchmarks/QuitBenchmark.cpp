// quit_benchmark [--runs <n>] [--image-mib <MiB>] [--installer-ms <ms>] [--only <text>] [--program <application>]
//
// How soon the application ends after a close request (WM_DELETE_WINDOW, as a window manager's
// close button sends it), as the user meets it: the built application against the development
// backend program, signed in by typing, with a product's INSTALL clicked (a real X event), then
// the close request at one of these moments:
//   - no job ran (signed in, the cards shown): the baseline;
//   - after a finished installation (the version file written, the image and volume gone, the
//     card no longer offering CANCEL, then half a second more, as a user looks at the card) of
//     an image carrying a payload of --image-mib (2 GiB);
//   - while such an image is unpacked (its volume's folder appeared);
//   - while the installer script runs: the product's folder made, its version file not yet
//     written (the demo installer waits --installer-ms, 3 s, in between); the window stays and
//     says what it finishes, and the program ends with the script;
//   - a second close request while the installer script runs: the first one made the window say
//     what it finishes; the second one ends the program and leaves the script running (the
//     demo installer waits as long as it may; the benchmark ends it afterwards).
// Measured from the close request (the second one, where there are two): the window no longer
// viewable on the X server (asked through Xlib, outside the application), and the process ended.
// For the installer script, the process's end is also timed from the version file's appearance
// (the script's last step), and the product must end installed.
// Goals: the process ended within 1 s when no installer script runs, and after a second close
// request during one; during one, the window stays and the process ends within 1 s of the
// script's end.
//
// --only runs the moments whose names hold the text ("unpacked", for one). --program measures
// another build of the application (an older one, for a before-and-after comparison) instead of
// the one built with the benchmark; the backend program is always this build's. Run it on a quiet machine, with a
// Release build, under a display large enough for the 1024 x 768 window:
//     xvfb-run -a -s "-screen 0 1280x1024x24" build-release/benchmarks/quit_benchmark
// Everything runs in a sandbox of its own below the temporary folder (HOME, the XDG folders).

#include "benchmarks/ProgramSignIn.h"
#include "benchmarks/SandboxedRun.h"
#include "benchmarks/WelcomePageDone.h"
#include "tests/blackbox/CardButtonLayout.h"
#include "tests/blackbox/ProgramHarness.h"
#include "tests/blackbox/ScriptProcesses.h"
#include "tests/blackbox/WaitingBoxMatch.h"

#include "app/QuitAfterScripts.h"
#include "ground/platform/SpecialFolders.h"
#include "services/LocalStoreFilePaths.h"
#include "services/platform/DiskImage.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"
#include "tools/devbackend/InstallerImage.h"

#include "benchmarks/XScreen.h" // after the headers above: its X11 macros would break them

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

using namespace ProgramHarness;

namespace
{
constexpr double noAnswerMs = 120000.0;
constexpr const char* sandboxVariable = "VEXO_QUIT_BENCHMARK_SANDBOX";

juce::File applicationProgram { VEXO_APP_PROGRAM };

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct Times
{
    std::vector<double> values;
    int missed = 0;

    void add (double ms) { values.push_back (ms); }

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

enum class Moment
{
    noJob,
    installationFinished,
    unpacking,
    installerRuns,
    secondCloseDuringInstaller
};

struct Stage
{
    const char* name;
    Moment moment;
    Times windowGone, ended, endedAfterScript;
    int leftUninstalled = 0, scriptNotLeftRunning = 0;
};

bool anyVolume()
{
    return DiskImage::mountRoot().getNumberOfChildFiles (juce::File::findDirectories) > 0;
}

bool anyImage()
{
    return LocalStoreFilePaths::tempDownloadsDirectoryPath.getNumberOfChildFiles (juce::File::findFiles, "*.dmg") > 0;
}

juce::File versionFileOf (int productId)
{
    const auto* product = DemoCatalogue::findProduct (productId);
    return LocalStoreFilePaths::versionDirectoryPath.getChildFile (juce::String (product->code) + "_version.txt");
}

juce::File productFolderOf (int productId)
{
    const auto* product = DemoCatalogue::findProduct (productId);
    return SpecialFolders::globalApplications().getChildFile ("Quarvel").getChildFile (product->name);
}

/** Asks the backend for the product's image once, so that it is made before the job asks for it
    (making a large one takes longer than the download waits for an answer). */
bool makeTheImage (const BackendProgram& backend, int productId)
{
    const auto address = DemoDownloads::imageUrl (*DemoCatalogue::findProduct (productId),
                                                  "http://127.0.0.1:" + std::to_string (backend.getPort()) + "/");
    int status = 0;
    const auto stream = juce::URL (address).createInputStream (
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
            .withConnectionTimeoutMs (300000)
            .withStatusCode (&status));
    return stream != nullptr && status == 200;
}

/** What an earlier run installed goes, so that the card shows INSTALL again. */
void uninstallByHand (int productId)
{
    versionFileOf (productId).deleteFile();
    productFolderOf (productId).deleteRecursively();
}

/** Waits until the moment of the stage has come after INSTALL was clicked; false when it passed
    unseen or never came. */
bool reach (Moment moment, int productId, const std::function<bool()>& cardShowsCancel)
{
    const auto versionFile = versionFileOf (productId);
    const auto productFolder = productFolderOf (productId);

    switch (moment)
    {
        case Moment::noJob:
            return true;
        case Moment::installationFinished:
            // As the user sees it: the card no longer offers CANCEL (the job has told its end,
            // after removing its volume and image).
            if (! waitFor (
                    [&] { return versionFile.existsAsFile() && ! anyVolume() && ! anyImage() && ! cardShowsCancel(); },
                    (int) noAnswerMs, 5))
                return false;

            juce::Thread::sleep (500);
            return true;
        case Moment::unpacking:
            return waitFor ([&] { return anyVolume() || productFolder.exists(); }, (int) noAnswerMs, 1) &&
                   ! productFolder.exists();
        case Moment::installerRuns:
        case Moment::secondCloseDuringInstaller:
            return waitFor ([&] { return productFolder.isDirectory() || versionFile.exists(); }, (int) noAnswerMs, 1) &&
                   ! versionFile.exists();
    }

    return false;
}

void runOnce (const BackendProgram& backend, const CardButtonLayout& layout, const juce::File& folder, XScreen& screen,
              Stage& stage)
{
    uninstallByHand (layout.productId);
    auto signedIn = ProgramSignIn::startAndSignIn (backend, folder, applicationProgram);

    const auto showsInstall = [&] {
        return signedIn.window != 0 &&
               layout.shareIn (Windows::screenshot (signedIn.window), layout.installColour) > 0.3;
    };

    if (signedIn.window == 0 || ! waitFor (showsInstall, (int) noAnswerMs, 20))
    {
        std::printf ("  %-40s no INSTALL showed\n", stage.name);
        ++stage.ended.missed;
        signedIn.app->terminate (1000);
        return;
    }

    if (stage.moment != Moment::noJob)
        Windows::clickAt (signedIn.window, layout.button.getCentre());

    const auto showsCancel = [&]
    { return layout.shareIn (Windows::screenshot (signedIn.window), layout.cancelColour) > 0.3; };

    if (! reach (stage.moment, layout.productId, showsCancel))
    {
        std::printf ("  %-40s missed: the job ran past it\n", stage.name);
        ++stage.ended.missed;
        signedIn.app->terminate (1000);
        return;
    }

    const auto versionFile = versionFileOf (layout.productId);
    auto windowGoneAt = -1.0, versionAt = -1.0;

    if (stage.moment == Moment::secondCloseDuringInstaller)
    {
        const auto* product = DemoCatalogue::findProduct (layout.productId);
        const WaitingBoxMatch box (QuitAfterScripts::waitingTitle,
                                   QuitAfterScripts::waitingMessage ({ { product->name, false } }) + "\n"
                                       + QuitAfterScripts::closeAgainHint);
        Windows::requestClose (signedIn.window);

        if (! waitFor ([&] { return box.shareIn (Windows::screenshot (signedIn.window)) > 0.9; }, (int) noAnswerMs, 20))
        {
            std::printf ("  %-40s the window did not say what it finishes\n", stage.name);
            ++stage.ended.missed;
            signedIn.app->terminate (1000);
            ScriptProcesses::endAll();
            return;
        }
    }

    const auto closing = now();
    Windows::requestClose (signedIn.window);

    const auto ended = waitFor (
        [&]
        {
            if (windowGoneAt < 0.0 && ! screen.isViewable (signedIn.window))
                windowGoneAt = now();

            if (versionAt < 0.0 && versionFile.existsAsFile())
                versionAt = now();

            return ! signedIn.app->isRunning();
        },
        (int) noAnswerMs, 1);

    const auto endedAt = now();

    // The script that a second close left running is the benchmark's to end.
    const auto leftRunning = ! ScriptProcesses::scriptProcesses().empty();
    ScriptProcesses::endAll();

    if (! ended)
    {
        std::printf ("  %-40s did not end\n", stage.name);
        ++stage.ended.missed;
        signedIn.app->terminate (1000);
        return;
    }

    if (windowGoneAt < 0.0)
        windowGoneAt = endedAt;

    stage.windowGone.add (windowGoneAt - closing);
    stage.ended.add (endedAt - closing);
    std::printf ("  %-40s window gone %8.1f ms, process ended %8.1f ms", stage.name, windowGoneAt - closing,
                 endedAt - closing);

    if (stage.moment == Moment::installerRuns)
    {
        if (versionAt >= 0.0)
        {
            stage.endedAfterScript.add (endedAt - versionAt);
            std::printf (", %7.1f ms after the version file", endedAt - versionAt);
        }
        else
        {
            ++stage.leftUninstalled;
            std::printf (", the product was left without its version file");
        }
    }

    if (stage.moment == Moment::secondCloseDuringInstaller && ! leftRunning)
    {
        ++stage.scriptNotLeftRunning;
        std::printf (", the script did not outlive the program");
    }

    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 3, imageMebibytes = 2048, installerMs = 3000;
    juce::String onlyStage;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--runs" && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (argument == "--image-mib" && i + 1 < argc)
            imageMebibytes = std::max (1, std::atoi (argv[++i]));
        else if (argument == "--installer-ms" && i + 1 < argc)
            installerMs = std::max (1, std::atoi (argv[++i]));
        else if (argument == "--only" && i + 1 < argc)
            onlyStage = argv[++i];
        else if (argument == "--program" && i + 1 < argc)
            applicationProgram = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
    }

    std::setvbuf (stdout, nullptr, _IOLBF, 0);

    const auto sandbox = SandboxedRun::currentSandbox (sandboxVariable);

    if (sandbox.empty())
        return SandboxedRun::runInSandbox (argv, "quit-benchmark-", sandboxVariable);

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File (sandbox.string()).getChildFile ("files");
    folder.createDirectory();
    QV_GraphicThemes::setStoreFolders ({ folder.getChildFile ("ImagesCache"), folder.getChildFile ("Languages") });
    saveSettingsWithTheWelcomePageDone();

    std::printf ("%s; %d MiB image while unpacking, an installer of %d ms\n",
                 applicationProgram.getFullPathName().toRawUTF8(), imageMebibytes, installerMs);

    XScreen screen;

    if (! screen.isOpen())
    {
        std::fprintf (stderr, "the display did not open\n");
        return 1;
    }

    Stage stages[] { { "no job ran", Moment::noJob, {}, {}, {} },
                     { "after a finished installation", Moment::installationFinished, {}, {}, {} },
                     { "while the image is unpacked", Moment::unpacking, {}, {}, {} },
                     { "while the installer script runs", Moment::installerRuns, {}, {}, {} },
                     { "second close while the script runs", Moment::secondCloseDuringInstaller, {}, {}, {} } };

    for (auto& stage : stages)
    {
        if (onlyStage.isNotEmpty() && ! juce::String (stage.name).contains (onlyStage))
            continue;

        juce::StringArray options;

        const auto largeImage = stage.moment == Moment::unpacking || stage.moment == Moment::installationFinished;

        if (largeImage)
            options.addArray ({ "--large-images", juce::String (imageMebibytes) });

        if (stage.moment == Moment::installerRuns)
            options.addArray ({ "--installer-delay-ms", juce::String (installerMs) });

        if (stage.moment == Moment::secondCloseDuringInstaller)
            options.addArray ({ "--installer-delay-ms", juce::String (InstallerImage::maxInstallDelayMs) });

        const auto backendFolder = folder.getChildFile ("backend-" + juce::String ((int) stage.moment));
        backendFolder.createDirectory();
        BackendProgram backend (backendFolder, 0, options);

        if (! backend.isServing())
        {
            std::fprintf (stderr, "the backend did not start\n");
            return 1;
        }

        const auto layout = CardButtonLayout::measure (backend.getPort());

        if (! layout.isValid())
        {
            std::fprintf (stderr, "no card shows INSTALL\n");
            return 1;
        }

        if (largeImage && ! makeTheImage (backend, layout.productId))
        {
            std::fprintf (stderr, "the backend did not make the image\n");
            return 1;
        }

        for (int run = 0; run < runs; ++run)
            runOnce (backend, layout, folder, screen, stage);

        backend.getProgram().terminate();
    }

    std::printf ("\nFrom the close request (goals: the process ended within 1000 ms without an installer script "
                 "and after a second close during one; during one, the window stays and the process ends within "
                 "1000 ms of the script's end):\n");

    for (const auto& stage : stages)
    {
        std::printf ("  %-40s window gone:    %s\n  %-40s process ended:  %s\n", stage.name,
                     stage.windowGone.describe().toRawUTF8(), "", stage.ended.describe().toRawUTF8());

        if (stage.moment == Moment::installerRuns)
            std::printf ("  %-40s after the script's version file: %s; left without it: %d\n", "",
                         stage.endedAfterScript.describe().toRawUTF8(), stage.leftUninstalled);

        if (stage.moment == Moment::secondCloseDuringInstaller)
            std::printf ("  %-40s script not left running: %d\n", "", stage.scriptNotLeftRunning);
    }

    return 0;
}
