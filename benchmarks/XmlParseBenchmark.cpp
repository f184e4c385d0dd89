// The parse of catalogue replies from outside, as every reply is parsed (SafeXml::parse on the
// reply's text): the median time of a reply of a given number of product records, and the
// memory the tree holds. Prints one line for each count given (default 1,000, 10,000 and
// 100,000 products).
//
//     build-release/benchmarks/xml_parse_benchmark [counts...]

#include "benchmarks/ResidentMemory.h"
#include "benchmarks/SyntheticProduct.h"
#include "services/SafeXml.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DevBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int runs = 5;

std::string catalogueReply (int count)
{
    std::string records;

    for (int id = 1; id <= count; ++id)
        records += DemoCatalogue::productRecord (syntheticProduct (id), "http://127.0.0.1:1/");

    return DevBackend::envelope (1, {}, "<products>" + records + "</products>");
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<int> counts;

    for (int i = 1; i < argc; ++i)
        counts.push_back (std::atoi (argv[i]));

    if (counts.empty())
        counts = { 1000, 10000, 100000 };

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
                return 1;
        }

        std::sort (times.begin(), times.end());
        std::printf ("products %d (reply %.1f MiB): parse %.1f ms (median of %d), tree %.1f MiB resident\n", count,
                     reply.getNumBytesAsUTF8() / 1048576.0, times[times.size() / 2], runs, treeKiB / 1024.0);
    }

    return 0;
}
