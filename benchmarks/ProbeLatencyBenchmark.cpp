// The time of one small request on loopback: the connection probe answered by the development
// backend in this process, sent 20 times one after another, three ways:
//   - with juce::URL alone (a POST of the probe's parameter, the whole answer read);
//   - through ApiManager::checkURL(), the application's own probe;
//   - with curl (its own transfer time, "time_total", so the start of the curl process is not
//     counted), the reference.
// Prints the median and the longest of each, and each median as a ratio to curl's.
//
// ApiManager writes its request log into the local store, so run it in a sandbox:
//     benchmarks/run-services-benchmarks.sh latency

#include "services/ApiManager.h"
#include "services/BuildSettings.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int probes = 20;
constexpr const char* apiKey = "probe-latency-benchmark-key";
constexpr const char* probeAnswer = "Connected";

using Clock = std::chrono::steady_clock;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

/** Milliseconds of each of `probes` calls; a call that fails ends the series (fewer values). */
std::vector<double> timeEach (const std::function<bool()>& probe)
{
    std::vector<double> times;

    for (int i = 0; i < probes; ++i)
    {
        const auto start = Clock::now();

        if (! probe())
            break;

        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }

    return times;
}

bool probeWithJuceUrl (const std::string& probeUrl)
{
    const auto url = juce::URL (juce::String (probeUrl)).withParameter ("method", "connection");
    const auto stream = url.createInputStream (
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData).withConnectionTimeoutMs (5000));
    return stream != nullptr && stream->readEntireStreamAsString() == probeAnswer;
}

/** curl's own transfer time of one probe, in milliseconds; negative when it failed. */
double curlTransferMs (const std::string& probeUrl)
{
    juce::ChildProcess curl;

    if (! curl.start (juce::StringArray { "curl", "-s", "-f", "-o", "/dev/null", "-w", "%{time_total}", "-d",
                                          "method=connection", juce::String (probeUrl) }))
        return -1.0;

    const auto output = curl.readAllProcessOutput();
    return curl.getExitCode() == 0 ? output.trim().getDoubleValue() * 1000.0 : -1.0;
}

void printLine (const char* what, const std::vector<double>& times, double referenceMs)
{
    if (times.size() < (size_t) probes)
    {
        std::printf ("  %-34s failed after %d probes\n", what, (int) times.size());
        return;
    }

    const auto middle = median (times);
    std::printf ("  %-34s median %7.2f ms  longest %7.2f ms  %6.2f x curl\n", what, middle,
                 *std::max_element (times.begin(), times.end()), referenceMs > 0 ? middle / referenceMs : -1.0);
}
} // namespace

int main()
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    DevBackend backend (DevBackend::Options { apiKey, probeAnswer });

    if (! backend.start (0))
        return 1;

    auto settings = BuildSettings::defaults();
    settings.apiBaseUrl = backend.getApiBaseUrl();
    settings.apiKey = apiKey;
    settings.probeAnswer = probeAnswer;
    BuildSettings::setCurrent (settings);

    const auto probeUrl = backend.getApiBaseUrl() + "activation/company/1";
    ApiManager api;

    std::vector<double> curlTimes;

    for (int i = 0; i < probes; ++i)
        if (const auto ms = curlTransferMs (probeUrl); ms >= 0)
            curlTimes.push_back (ms);

    const auto juceTimes = timeEach ([&] { return probeWithJuceUrl (probeUrl); });
    const auto apiTimes = timeEach ([&] { return api.checkURL().valid; });
    const auto curlMs = curlTimes.size() == (size_t) probes ? median (curlTimes) : -1.0;

    std::printf ("%d sequential connection probes on loopback (in-process development backend):\n", probes);
    printLine ("curl (reference, its transfer time)", curlTimes, curlMs);
    printLine ("juce::URL", juceTimes, curlMs);
    printLine ("ApiManager::checkURL", apiTimes, curlMs);

    backend.stop();
    return juceTimes.size() == (size_t) probes && apiTimes.size() == (size_t) probes ? 0 : 1;
}
