// The time of one short request on loopback: rounds of 20 connection probes in a row, each on
// a new connection as the app sends them, against the development backend in this process.
// Prints the median, fastest and slowest probe of each round and the median of the rounds'
// medians. A probe's answer takes the backend a few milliseconds; whatever the client waits
// beyond that shows here.
//
//     benchmarks/run-services-benchmarks.sh latency

#include "tools/devbackend/DevBackend.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
constexpr int probesPerRound = 20;
constexpr int rounds = 3;

using Clock = std::chrono::steady_clock;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** The milliseconds of one probe, or a negative number when it did not get the answer. */
double probeMilliseconds (const juce::URL& probe, const std::string& answer)
{
    const auto start = Clock::now();
    const auto stream = probe.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                     .withConnectionTimeoutMs (4000));
    const auto text = stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
    const auto elapsed = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

    return text == juce::String (answer) ? elapsed : -1.0;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    DevBackend backend;

    if (! backend.start (0))
        return 1;

    const auto probe = juce::URL (juce::String (backend.getApiBaseUrl() + "activation/company/1"))
                           .withParameter ("method", "connection");
    std::vector<double> roundMedians;

    for (int round = 0; round < rounds; ++round)
    {
        std::vector<double> times;

        for (int i = 0; i < probesPerRound; ++i)
        {
            const auto ms = probeMilliseconds (probe, backend.getProbeAnswer());

            if (ms < 0)
            {
                std::fprintf (stderr, "probe %d of round %d got no answer\n", i + 1, round + 1);
                return 1;
            }

            times.push_back (ms);
        }

        roundMedians.push_back (median (times));
        std::printf ("round %d: %d probes, median %.2f ms, fastest %.2f ms, slowest %.2f ms\n", round + 1,
                     probesPerRound, roundMedians.back(), *std::min_element (times.begin(), times.end()),
                     *std::max_element (times.begin(), times.end()));
    }

    std::printf ("probe latency, median of %d rounds: %.2f ms\n", rounds, median (roundMedians));
    backend.stop();
    return 0;
}
