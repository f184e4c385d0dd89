// vexo-costly-reply-benchmark [--program <application>] [reply:shape...]
//
// Replies that are valid XML but costly to read, met as a user meets them: the development
// backend program answers one request of the first demo account with a costly reply
// ("products", the owned-products request, --costly-products; "sign-in", the sign-in itself,
// --costly-sign-in; "version", the application version request, --costly-version), in one
// of the shapes "long-attribute" (one attribute of 50 MiB on the envelope's element),
// "tiny-elements" (100 MiB of "<a/>") and "namespaces" (100 MiB of empty elements that each
// declare 8 namespaces, as many as an element may have); "normal" is a sign-in against the
// plain backend, for comparison. The built application is signed in by typing, and then
//   - done with: from Return until the reply is read (or refused): for the products and a
//     normal sign-in the backend receives the version request, which the sign-in sends once
//     the catalogue's replies are read; for the sign-in the request log says that the manager
//     has the sign-in's result; for the version the request log says the version reply was
//     judged. The processor time the application used until then and its resident peak
//     (VmHWM) at that moment;
//   - memory 20 s later: what the application holds resident (VmRSS) 20 s after it was done
//     with the reply, to be compared with a normal sign-in's;
//   - quit during the reply: the window asked to close (WM_DELETE_WINDOW) at several moments
//     after the backend received the costly request (while the reply is sent, read and
//     parsed), each until the process has ended.
// Goals: each reply done with within a few seconds, a resident peak under 500 MB, memory 20 s
// later within 10 % of a normal sign-in's, quit within 1 s.
//
// Default: every reply with "tiny-elements" and "namespaces", the products with
// "long-attribute" too, and "normal". --program measures another build of the application (an
// older one, for a before-and-after comparison) instead of the one built with the benchmark.
//
// Run under a display large enough for the 1024 x 768 window:
//     xvfb-run -a -s "-screen 0 1280x1024x24" build-release/benchmarks/vexo-costly-reply-benchmark
// Everything runs in a sandbox of its own below the temporary folder (HOME, the XDG folders).

#include "benchmarks/ProcessorTime.h"
#include "benchmarks/ProgramSignIn.h"
#include "benchmarks/ResidentMemory.h"
#include "benchmarks/SandboxedRun.h"
#include "benchmarks/WelcomePageDone.h"
#include "services/LocalStoreFilePaths.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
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
constexpr int settleMs = 20000;
juce::File applicationProgram { VEXO_APP_PROGRAM };

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** One costly reply: which request it answers and its shape; "normal" is no costly reply. */
struct Case
{
    juce::String reply, shape;

    bool isNormal() const { return reply == "normal"; }

    juce::String name() const { return isNormal() ? reply : reply + ":" + shape; }

    juce::StringArray backendOptions() const
    {
        if (isNormal())
            return {};

        return { "--costly-" + reply, shape };
    }

    /** The backend's record of the request that the costly reply answers. */
    juce::String request() const
    {
        if (reply == "sign-in")
            return "POST installer/token";

        if (reply == "version")
            return "POST installer/version";

        return "GET installer/products";
    }
};

/** The end of the application's request log (a costly sign-in once wrote a line of 100 MB),
    read in one piece. */
juce::String requestLogTail()
{
    constexpr std::streamoff tailBytes = 64 * 1024;
    std::ifstream log (LocalStoreFilePaths::userVEXODataDirectory.getChildFile ("api_log.txt").getFullPathName().toStdString(),
                       std::ios::binary | std::ios::ate);

    if (! log)
        return {};

    const auto length = (std::streamoff) log.tellg();
    const auto start = std::max ((std::streamoff) 0, length - tailBytes);
    std::string tail ((size_t) (length - start), '\0');
    log.seekg (start);
    log.read (tail.data(), (std::streamsize) tail.size());
    return juce::String::fromUTF8 (tail.data(), (int) log.gcount());
}

/** Whether the application is done with the case's reply, as the description says. */
bool doneWith (const Case& c, const BackendProgram& backend, int versionsBefore)
{
    if (c.reply == "sign-in")
        return requestLogTail().contains ("Manager - Logged In");

    if (c.reply == "version")
    {
        const juce::String versionLine ("Check Dozezudo Vovizi Version");
        const auto tail = requestLogTail();
        return tail.contains (versionLine) && tail.fromLastOccurrenceOf (versionLine, false, false).contains (">> Online");
    }

    return backend.countRequests ("POST installer/version") > versionsBefore;
}

void measureDoneWith (const juce::File& folder, const Case& c)
{
    BackendProgram backend (folder, 0, c.backendOptions());
    // The request log is the folder's: it keeps the lines of earlier runs.
    const auto versionsBefore = backend.countRequests ("POST installer/version");
    auto signedIn = ProgramSignIn::startAndSignIn (backend, folder, applicationProgram);
    const auto name = c.name();

    if (! backend.isServing() || signedIn.window == 0)
    {
        std::printf ("%s: the backend or the application did not start\n", name.toRawUTF8());
        return;
    }

    const auto pid = signedIn.app->getPid();
    long peakKiB = -1;
    double usedMs = -1.0;
    const auto done = waitFor (
        [&]
        {
            // Read while the process is there: its figures go with it.
            peakKiB = std::max (peakKiB, ResidentMemory::peakKiB (pid));
            usedMs = std::max (usedMs, ProcessorTime::ms (pid));
            return doneWith (c, backend, versionsBefore);
        },
        giveUpMs, 5);
    const auto ms = now() - signedIn.returnPressed;

    if (done)
        std::printf ("%-24s done with %.2f s after Return, %.2f s of processor, resident peak %.0f MiB\n",
                     name.toRawUTF8(), ms / 1000.0, usedMs / 1000.0, peakKiB / 1024.0);
    else
        std::printf ("%-24s not done with after %d s (%.2f s of processor, resident peak %.0f MiB)\n", name.toRawUTF8(),
                     giveUpMs / 1000, usedMs / 1000.0, peakKiB / 1024.0);

    std::fflush (stdout);

    if (done)
    {
        const auto doneAt = now();
        waitFor ([&] { return now() - doneAt >= settleMs; }, settleMs + 1000, 100);
        std::printf ("%-24s resident %.0f MiB %d s later (peak %.0f MiB)\n", name.toRawUTF8(),
                     ResidentMemory::kiB (pid) / 1024.0, settleMs / 1000, ResidentMemory::peakKiB (pid) / 1024.0);
        std::fflush (stdout);
    }

    Windows::requestClose (signedIn.window);

    if (! signedIn.app->waitForExit (quitGiveUpMs))
        signedIn.app->terminate (1000);

    backend.getProgram().terminate();
}

void measureQuit (const juce::File& folder, const Case& c)
{
    BackendProgram backend (folder, 0, c.backendOptions());
    const auto name = c.name();
    std::vector<double> quits;

    for (const auto afterMs : { 0, 100, 250, 500, 1000, 2000 })
    {
        const auto asked = backend.countRequests (c.request());
        auto signedIn = ProgramSignIn::startAndSignIn (backend, folder, applicationProgram);

        if (signedIn.window == 0 || ! waitFor ([&] { return backend.countRequests (c.request()) > asked; }, 30000, 1))
        {
            std::printf ("%s: the sign-in did not send the request\n", name.toRawUTF8());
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

        std::printf ("%-24s closed %4d ms after the request, ended after %.0f ms%s\n", name.toRawUTF8(), afterMs, ms,
                     ended ? "" : " (given up)");
        std::fflush (stdout);
    }

    std::printf ("%-24s quit during the reply: longest %.0f ms\n", name.toRawUTF8(),
                 *std::max_element (quits.begin(), quits.end()));
    backend.getProgram().terminate();
}

} // namespace

int main (int argc, char** argv)
{
    std::vector<Case> cases;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--program" && i + 1 < argc)
            applicationProgram = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (argument == "normal")
            cases.push_back ({ "normal", {} });
        else
            cases.push_back ({ juce::String (argument).upToFirstOccurrenceOf (":", false, false),
                               juce::String (argument).fromFirstOccurrenceOf (":", false, false) });
    }

    if (cases.empty())
        cases = { { "normal", {} },
                  { "sign-in", "tiny-elements" },
                  { "sign-in", "namespaces" },
                  { "version", "tiny-elements" },
                  { "version", "namespaces" },
                  { "products", "long-attribute" },
                  { "products", "tiny-elements" },
                  { "products", "namespaces" } };

    const auto sandbox = SandboxedRun::currentSandbox (sandboxVariable);

    if (sandbox.empty())
        return SandboxedRun::runInSandbox (argv, "costly-reply-", sandboxVariable);

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File (sandbox.string()).getChildFile ("files");
    folder.createDirectory();
    saveSettingsWithTheWelcomePageDone();

    for (const auto& c : cases)
    {
        measureDoneWith (folder, c);

        if (! c.isNormal())
            measureQuit (folder, c);
    }

    return 0;
}
