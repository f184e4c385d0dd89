// vexo-costly-reply-benchmark [--program <application>] [shapes...]
//
// Replies that are valid XML but costly to read, met as a user meets them: the development
// backend program answers the first demo account's owned-products request with a costly reply
// (--costly-products: "long-attribute", the envelope's element carrying one attribute of
// 50 MiB; "tiny-elements", 100 MiB of "<a/>" as the products), the built application is signed
// in by typing, and then
//   - done with: from Return until the backend receives the version request, which the sign-in
//     sends once the catalogue's replies are read (or refused); the processor time the
//     application used until then and its resident peak (VmHWM) at that moment;
//   - quit during the reply: the window asked to close (WM_DELETE_WINDOW) at several moments
//     after the backend received the products request (while the reply is sent, read and
//     parsed), each until the process has ended.
// Goals: each reply done with within a few seconds, a resident peak under 500 MB, quit within 1 s.
//
// --program measures another build of the application (an older one, for a before-and-after
// comparison) instead of the one built with the benchmark.
//
// Run under a display large enough for the 1024 x 768 window:
//     xvfb-run -a -s "-screen 0 1280x1024x24" build-release/benchmarks/vexo-costly-reply-benchmark
// Everything runs in a sandbox of its own below the temporary folder (HOME, the XDG folders).

#include "benchmarks/ProcessorTime.h"
#include "benchmarks/ProgramSignIn.h"
#include "benchmarks/ResidentMemory.h"
#include "benchmarks/SandboxedRun.h"
#include "benchmarks/WelcomePageDone.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ProgramHarness;

namespace
{
/** Set in the environment of the run inside the sandbox: the sandbox's folder. */
constexpr const char* sandboxVariable = "VEXO_COSTLY_REPLY_BENCHMARK_SANDBOX";

constexpr int giveUpMs = 300000;
constexpr int quitGiveUpMs = 60000;
juce::File applicationProgram { VEXO_APP_PROGRAM };

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void measureDoneWith (const juce::File& folder, const juce::String& shape)
{
    BackendProgram backend (folder, 0, { "--costly-products", shape });
    // The request log is the folder's: it keeps the lines of earlier runs.
    const auto versionsBefore = backend.countRequests ("POST installer/version");
    auto signedIn = ProgramSignIn::startAndSignIn (backend, folder, applicationProgram);

    if (! backend.isServing() || signedIn.window == 0)
    {
        std::printf ("%s: the backend or the application did not start\n", shape.toRawUTF8());
        return;
    }

    const auto pid = signedIn.app->getPid();
    long peakKiB = -1;
    double usedMs = -1.0;
    const auto versionAsked = [&]
    {
        // Read while the process is there: its figures go with it.
        peakKiB = std::max (peakKiB, ResidentMemory::peakKiB (pid));
        usedMs = std::max (usedMs, ProcessorTime::ms (pid));
        return backend.countRequests ("POST installer/version") > versionsBefore;
    };

    const auto done = waitFor (versionAsked, giveUpMs, 5);
    const auto ms = now() - signedIn.returnPressed;

    if (done)
        std::printf ("%-14s done with %.2f s after Return, %.2f s of processor, resident peak %.0f MiB\n",
                     shape.toRawUTF8(), ms / 1000.0, usedMs / 1000.0, peakKiB / 1024.0);
    else
        std::printf ("%-14s not done with after %d s (%.2f s of processor, resident peak %.0f MiB)\n",
                     shape.toRawUTF8(), giveUpMs / 1000, usedMs / 1000.0, peakKiB / 1024.0);

    std::fflush (stdout);
    Windows::requestClose (signedIn.window);

    if (! signedIn.app->waitForExit (quitGiveUpMs))
        signedIn.app->terminate (1000);

    backend.getProgram().terminate();
}

void measureQuit (const juce::File& folder, const juce::String& shape)
{
    BackendProgram backend (folder, 0, { "--costly-products", shape });
    std::vector<double> quits;

    for (const auto afterMs : { 0, 100, 250, 500, 1000, 2000 })
    {
        const auto asked = backend.countRequests ("GET installer/products");
        auto signedIn = ProgramSignIn::startAndSignIn (backend, folder, applicationProgram);

        if (signedIn.window == 0 ||
            ! waitFor ([&] { return backend.countRequests ("GET installer/products") > asked; }, 30000, 1))
        {
            std::printf ("%s: the sign-in did not ask for the products\n", shape.toRawUTF8());
            return;
        }

        const auto requested = now();

        while (now() - requested < afterMs)
            juce::Thread::sleep (1);

        const auto closing = now();
        Windows::requestClose (signedIn.window);
        const auto ended = signedIn.app->waitForExit (quitGiveUpMs);
        const auto ms = ended ? now() - closing : (double) quitGiveUpMs;
        signedIn.app->terminate (1000);
        quits.push_back (ms);

        std::printf ("%-14s closed %4d ms after the products request, ended after %.0f ms%s\n", shape.toRawUTF8(),
                     afterMs, ms, ended ? "" : " (given up)");
        std::fflush (stdout);
    }

    std::printf ("%-14s quit during the reply: longest %.0f ms\n", shape.toRawUTF8(),
                 *std::max_element (quits.begin(), quits.end()));
    backend.getProgram().terminate();
}

} // namespace

int main (int argc, char** argv)
{
    juce::StringArray shapes;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--program" && i + 1 < argc)
            applicationProgram = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
            shapes.add (argument);
    }

    if (shapes.isEmpty())
        shapes = { "long-attribute", "tiny-elements" };

    const auto sandbox = SandboxedRun::currentSandbox (sandboxVariable);

    if (sandbox.empty())
        return SandboxedRun::runInSandbox (argv, "costly-reply-", sandboxVariable);

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File (sandbox.string()).getChildFile ("files");
    folder.createDirectory();
    saveSettingsWithTheWelcomePageDone();

    for (const auto& shape : shapes)
    {
        measureDoneWith (folder, shape);
        measureQuit (folder, shape);
    }

    return 0;
}
