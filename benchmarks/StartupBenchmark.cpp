// vexo-startup-benchmark [--program <application>] [runs]
//
// Start-up of the application against a bare JUCE window program built in the same tree: the
// time from starting each program until its window is mapped on the X server, as the median
// of several runs, and the resident memory of each once it shows its first page (the
// application: its login page; the bare program: its filled window). The application also
// starts against a backend that takes the connection and never answers: the time until its
// window is mapped, and a quit with its probe hanging, from the close request until the
// program has ended. The development backend program answers on loopback. Runs on the X
// server that DISPLAY names (a private Xvfb is best), each run in a fresh sandboxed HOME.
//
// Run: cmake --build build --target vexo-startup-benchmark &&
//      xvfb-run -a -s "-screen 0 1280x1024x24" build/benchmarks/vexo-startup-benchmark 9
// --program times another build of the application (an older one, for a before-and-after
// comparison) instead of the one built with the benchmark.

#include "benchmarks/ResidentMemory.h"
#include "tests/blackbox/LoginPageLayout.h"
#include "tests/blackbox/ProgramHarness.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ProgramHarness;

namespace
{
struct Sample
{
    double mappedMs = -1.0;
    double residentMB = -1.0;
    double quitMs = -1.0;
};

/** Waits for the first top-level window to be mapped on the display that listens to the
    root's structure; sets the time since start. 0 when none was mapped within 30 s. */
Window waitForMappedWindow (Display* display, double start, double& mappedMs)
{
    while (juce::Time::getMillisecondCounterHiRes() - start < 30000.0)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow (display) &&
                ! event.xmap.override_redirect)
            {
                mappedMs = juce::Time::getMillisecondCounterHiRes() - start;
                return event.xmap.window;
            }
        }

        juce::Thread::sleep (1);
    }

    return 0;
}

/** Starts the program and waits for the first top-level window to be mapped; then calls
    `whenMapped` with the window and the program, which fills in the rest of the sample. */
Sample measure (const juce::File& program, const std::map<std::string, std::string>& environment,
                const juce::File& output, const std::function<void (Window, ChildProgram&, Sample&)>& whenMapped)
{
    Sample sample;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return sample;

    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
    XSync (display, False);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ChildProgram child (program, {}, environment, output);
    const auto mapped = waitForMappedWindow (display, start, sample.mappedMs);
    XCloseDisplay (display);

    if (mapped != 0)
        whenMapped (mapped, child, sample);

    child.terminate();
    return sample;
}

/** Then waits for the first page (a pixel of the given colour at a point of the window) and
    reads the resident memory. */
Sample measure (const juce::File& program, const std::map<std::string, std::string>& environment,
                const juce::File& output, juce::Point<int> probePoint, juce::Colour pageColour)
{
    return measure (
        program, environment, output,
        [&] (Window mapped, ChildProgram& child, Sample& sample)
        {
            const auto close = [] (juce::Colour a, juce::Colour b)
            {
                return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                           std::abs (a.getBlue() - b.getBlue()) <
                       24;
            };

            if (waitFor ([&] { return close (Windows::pixelAt (mapped, probePoint), pageColour); }, 30000, 10))
            {
                juce::Thread::sleep (300); // let the first page settle
                sample.residentMB = ResidentMemory::miB (child.getPid());
            }
        });
}

/** Against a backend that never answers: once the window is mapped (its probe hanging),
    closes it and times the close request until the program has ended. */
Sample measureWithASilentBackend (const juce::File& application, const std::map<std::string, std::string>& environment,
                                  const juce::File& output)
{
    return measure (application, environment, output,
                    [] (Window mapped, ChildProgram& child, Sample& sample)
                    {
                        juce::Thread::sleep (300); // the probe is on its way and hangs
                        const auto closeAsked = juce::Time::getMillisecondCounterHiRes();

                        if (Windows::requestClose (mapped) && child.waitForExit (30000))
                            sample.quitMs = juce::Time::getMillisecondCounterHiRes() - closeAsked;
                    });
}

// A window that goes while it is read (a program closed or ending) is no reason to end the
// benchmark, as Xlib's default handler would.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 7;
    juce::File application (VEXO_APP_PROGRAM);

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--program" && i + 1 < argc)
            application = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
            runs = std::max (1, std::atoi (argv[i]));
    }

    if (! application.existsAsFile())
    {
        std::fprintf (stderr, "no application at %s\n", application.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("application: %s\n", application.getFullPathName().toRawUTF8());
    const juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler (ignoreXErrors);

    const auto folder = juce::File::createTempFile ("startup-benchmark");
    folder.createDirectory();

    BackendProgram backend (folder);
    const auto silentFolder = folder.getChildFile ("silent");
    silentFolder.createDirectory();
    BackendProgram silentBackend (silentFolder, 0, { "--no-answer" });

    if (! backend.isServing() || ! silentBackend.isServing())
    {
        std::fprintf (stderr, "the development backend program did not start\n");
        return 1;
    }

    // The layout is computed here, outside the sandboxed runs: its theme registry works in
    // the benchmark's own folder, never in the local store of the user who runs it.
    QV_GraphicThemes::setStoreFolders ({ folder.getChildFile ("ImagesCache"), folder.getChildFile ("Languages") });

    // The application's window is 1024 by 768 on any screen of at least 1078 by 809.
    const auto loginButton = LoginPageLayout::forWindow ({ 1024, 768 }).insideLoginButton;
    std::vector<double> appMapped, appResident, bareMapped, bareResident, silentMapped, silentQuit;

    for (int run = 0; run < runs; ++run)
    {
        // A fresh sandbox each run: no settings, no remembered sign-in, no cached images.
        const auto home = folder.getChildFile ("home-" + juce::String (run));
        const auto runtime = home.getChildFile ("run");
        runtime.createDirectory();
        runtime.setExecutePermission (true);

        const std::map<std::string, std::string> environment {
            { "HOME", home.getFullPathName().toStdString() },
            { "XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toStdString() },
            { "XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toStdString() },
            { "XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toStdString() },
            { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() },
            { "DBUS_SESSION_BUS_ADDRESS",
              "unix:path=" + runtime.getChildFile ("no-bus").getFullPathName().toStdString() },
            { "VEXO_DEV_BACKEND_PORT", std::to_string (backend.getPort()) }
        };

        auto silentEnvironment = environment;
        silentEnvironment["VEXO_DEV_BACKEND_PORT"] = std::to_string (silentBackend.getPort());
        const auto silent =
            measureWithASilentBackend (application, silentEnvironment, folder.getChildFile ("silent.txt"));

        const auto app = measure (application, environment, folder.getChildFile ("app.txt"), loginButton,
                                  juce::Colour (LoginPageLayout::loginButtonFill));
        const auto bare = measure (juce::File (VEXO_BARE_WINDOW_PROGRAM), environment, folder.getChildFile ("bare.txt"),
                                   { 512, 384 }, juce::Colour (0xff1fbdd2));

        std::printf ("run %d: application %.1f ms, %.1f MB; bare window %.1f ms, %.1f MB\n", run + 1, app.mappedMs,
                     app.residentMB, bare.mappedMs, bare.residentMB);
        std::printf ("       against a backend that never answers: mapped %.1f ms, quit %.1f ms\n", silent.mappedMs,
                     silent.quitMs);
        std::fflush (stdout);

        silentMapped.push_back (silent.mappedMs);
        silentQuit.push_back (silent.quitMs);
        appMapped.push_back (app.mappedMs);
        appResident.push_back (app.residentMB);
        bareMapped.push_back (bare.mappedMs);
        bareResident.push_back (bare.residentMB);
    }

    const auto appMs = median (appMapped), bareMs = median (bareMapped);
    std::printf ("\nmedian of %d runs, start until the window is mapped:\n", runs);
    std::printf ("  application  %8.1f ms   resident once the login page shows  %6.1f MB\n", appMs,
                 median (appResident));
    std::printf ("  bare window  %8.1f ms   resident once its window shows      %6.1f MB\n", bareMs,
                 median (bareResident));
    std::printf ("  ratio        %8.2f     (goal: at most 2; resident goal: under 40 MB)\n",
                 bareMs > 0 ? appMs / bareMs : -1.0);

    const auto silentMs = median (silentMapped);
    std::printf ("\nagainst a backend that takes the connection and never answers:\n");
    std::printf ("  mapped       %8.1f ms   ratio to the answering backend %.2f (goal: at most 1.2)\n", silentMs,
                 appMs > 0 ? silentMs / appMs : -1.0);
    std::printf (
        "  quit         %8.1f ms   close request with the probe hanging until the program ended (goal: under 1000)\n",
        median (silentQuit));

    silentBackend.getProgram().terminate();
    backend.getProgram().terminate();
    folder.deleteRecursively();
    return 0;
}
