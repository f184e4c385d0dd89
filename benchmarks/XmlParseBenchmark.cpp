// The parse of replies from outside, as every reply is parsed (SafeXml on the reply's text):
// - catalogue replies of a given number of product records (default 1,000, 10,000 and 100,000
//   products): the median time and the memory the tree holds;
// - texts that are valid XML but costly to read (one attribute value, text, comment and CDATA
//   section of 16 MB, 100,000 distinct names ascending and descending, 100 MB of "<a/>"), each
//   read or refused at its bound: the median time, the bytes the parser scanned per byte of
//   text, and the time against a catalogue reply of as many bytes (goal: at most 2 times).
//
//     build-release/benchmarks/xml_parse_benchmark [--costly-only | --catalogue-only] [counts...]

#include "benchmarks/ResidentMemory.h"
#include "benchmarks/SyntheticProduct.h"
#include "services/SafeXml.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DevBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int runs = 5;
constexpr int costlyRuns = 3;

std::string catalogueReply (int count)
{
    std::string records;

    for (int id = 1; id <= count; ++id)
        records += DemoCatalogue::productRecord (syntheticProduct (id), "http://127.0.0.1:1/");

    return DevBackend::envelope (1, {}, "<products>" + records + "</products>");
}

/** A catalogue reply of about `bytes` bytes. */
std::string catalogueReplyOfBytes (size_t bytes)
{
    const auto recordBytes = DemoCatalogue::productRecord (syntheticProduct (1), "http://127.0.0.1:1/").size();
    return catalogueReply ((int) std::max ((size_t) 1, bytes / recordBytes));
}

struct Timed
{
    double medianMs = 0.0;
    bool read = false;
    juce::String refusal;
    juce::int64 scanned = 0;
};

Timed timeParse (const juce::String& text, int count)
{
    std::vector<double> times;
    Timed timed;

    for (int run = 0; run < count; ++run)
    {
        SafeXml::Failure failure;
        const auto scannedBefore = SafeXml::bytesScanned();
        const auto start = std::chrono::steady_clock::now();
        const auto tree = SafeXml::parseUnlessStopped (text, &failure, [] { return false; });
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        timed.read = tree != nullptr;
        timed.refusal = failure.refusal;
        timed.scanned = SafeXml::bytesScanned() - scannedBefore;
    }

    std::sort (times.begin(), times.end());
    timed.medianMs = times[times.size() / 2];
    return timed;
}

void measureCatalogues (const std::vector<int>& counts)
{
    for (const auto count : counts)
    {
        const juce::String reply (catalogueReply (count));
        std::vector<double> times;
        long treeKiB = 0;

        for (int run = 0; run < runs; ++run)
        {
            const auto before = ResidentMemory::kiB();
            const auto start = std::chrono::steady_clock::now();
            const auto tree = SafeXml::parse (reply);
            times.push_back (
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            treeKiB = std::max (treeKiB, ResidentMemory::kiB() - before); // later runs reuse the first one's pages

            if (tree == nullptr)
            {
                std::printf ("products %d: the catalogue was not read\n", count);
                return;
            }
        }

        std::sort (times.begin(), times.end());
        std::printf ("products %d (reply %.1f MiB): parse %.1f ms (median of %d), tree %.1f MiB resident\n", count,
                     reply.getNumBytesAsUTF8() / 1048576.0, times[times.size() / 2], runs, treeKiB / 1024.0);
        std::fflush (stdout);
    }
}

juce::String distinctNames (int count, bool ascending)
{
    juce::String names ("<r>");

    for (int i = 0; i < count; ++i)
        names << "<n" << juce::String (ascending ? i : count - 1 - i).paddedLeft ('0', 6) << "/>";

    return names + "</r>";
}

void measureCostlyTexts()
{
    const auto long16 = juce::String::repeatedString ("x", 16 * 1024 * 1024);
    const struct
    {
        const char* name;
        juce::String text;
    } shapes[] = {
        { "one attribute value of 16 MB", "<r a=\"" + long16 + "\"/>" },
        { "one text of 16 MB", "<r>" + long16 + "</r>" },
        { "one comment of 16 MB", "<r><!--" + long16 + "--></r>" },
        { "one CDATA section of 16 MB", "<r><![CDATA[" + long16 + "]]></r>" },
        { "100,000 distinct names ascending", distinctNames (100000, true) },
        { "100,000 distinct names descending", distinctNames (100000, false) },
        { "100 MB of <a/>", "<r>" + juce::String::repeatedString ("<a/>", 25 * 1024 * 1024) + "</r>" },
    };

    for (const auto& shape : shapes)
    {
        const auto bytes = shape.text.getNumBytesAsUTF8();
        const auto costly = timeParse (shape.text, costlyRuns);
        const auto catalogue = timeParse (juce::String (catalogueReplyOfBytes (bytes)), costlyRuns);

        std::printf ("%-34s (%6.1f MiB): %s in %8.1f ms, %.2f bytes scanned per byte; a catalogue of as many bytes "
                     "%s in %8.1f ms: %.2f times\n",
                     shape.name, bytes / 1048576.0, costly.read ? "read   " : "refused", costly.medianMs,
                     (double) costly.scanned / (double) bytes, catalogue.read ? "read" : "refused", catalogue.medianMs,
                     costly.medianMs / catalogue.medianMs);

        if (costly.refusal.isNotEmpty())
            std::printf ("%-34s   refused: %s\n", "", costly.refusal.toRawUTF8());

        std::fflush (stdout);
    }
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<int> counts;
    bool catalogues = true, costly = true;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--costly-only") == 0)
            catalogues = false;
        else if (std::strcmp (argv[i], "--catalogue-only") == 0)
            costly = false;
        else
            counts.push_back (std::atoi (argv[i]));
    }

    if (counts.empty())
        counts = { 1000, 10000, 100000 };

    if (catalogues)
        measureCatalogues (counts);

    if (costly)
        measureCostlyTexts();

    return 0;
}
