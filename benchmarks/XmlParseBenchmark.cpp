// The parse of replies from outside, as every reply is parsed (SafeXml on the reply's text):
// - catalogue replies of a given number of product records (default 1,000, 10,000 and 100,000
//   products): the median time and the memory the tree holds;
// - texts that are valid XML but costly to read (one attribute value, text, comment and CDATA
//   section of 16 MB, 100,000 distinct names ascending and descending, millions of tiny
//   elements, elements of many attributes or namespace declarations, white space between
//   elements, of 16 MB and of 100 MB),
//   each read or refused at its bound: the median processor time, the bytes the parser scanned
//   per byte of text, the rise of the resident peak while it is parsed, and both against
//   plain text of as many bytes (goals: at most 3 times its processor time, a peak within 4
//   times the text).
//
// - settings files of the settings' size bound whose elements hold the most attributes, and of
//   the densest elements: the processor time of their read and write as the settings do it.
//
//     build-release/benchmarks/xml_parse_benchmark [--costly-only | --catalogue-only | --settings-only]
//         [--shape <part of a costly shape's name>] [counts...]

#include "benchmarks/ResidentMemory.h"
#include "benchmarks/SyntheticProduct.h"
#include "ground/platform/AllocatorTuning.h"
#include "services/SafeXml.h"
#include "tests/support/XmlShapes.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DevBackend.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
constexpr int runs = 5;
constexpr int costlyRuns = 3;
constexpr int shortTextRuns = 15;

std::string catalogueReply (int count)
{
    std::string records;

    for (int id = 1; id <= count; ++id)
        records += DemoCatalogue::productRecord (syntheticProduct (id), "http://127.0.0.1:1/");

    return DevBackend::envelope (1, {}, "<products>" + records + "</products>");
}

struct Timed
{
    double leastMs = 0.0; ///< Processor time, the least of the runs: the machine's other work only adds
    bool read = false;
    juce::String refusal;
    juce::int64 scanned = 0;
    long peakRiseKiB = 0; ///< The most the resident peak rose over a run
};

double processorMs()
{
    timespec time {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &time);
    return (double) time.tv_sec * 1000.0 + (double) time.tv_nsec / 1.0e6;
}

// Hands the pages that earlier parses freed back to the system, then lets the resident peak
// start again from what is resident now (Linux): a parse that reused those pages would show
// no rise, and would be spared the page faults that the first use of memory costs.
void resetResidentPeak()
{
    AllocatorTuning::returnFreedPages();
    std::ofstream ("/proc/self/clear_refs") << "5";
}

Timed timeParse (const juce::String& text, int count)
{
    std::vector<double> times;
    Timed timed;

    // Timed with the heap as earlier runs left it, as a process that has read replies before:
    // after a first run, not timed, the costly text and the plain one alike reuse pages that
    // are already the process's (see keepFreedPages()).
    for (int run = -1; run < count; ++run)
    {
        SafeXml::Failure failure;
        const auto scannedBefore = SafeXml::bytesScanned();
        const auto start = processorMs();

        {
            const auto tree = SafeXml::parseUnlessStopped (text, &failure, [] { return false; });
            timed.read = tree != nullptr;
        }

        if (run >= 0)
            times.push_back (processorMs() - start);

        timed.refusal = failure.refusal;
        timed.scanned = SafeXml::bytesScanned() - scannedBefore;
    }

    // The peak once more, from a heap that holds no freed pages.
    resetResidentPeak();
    const auto residentBefore = ResidentMemory::kiB();
    SafeXml::parseUnlessStopped (text, nullptr, [] { return false; });
    timed.peakRiseKiB = ResidentMemory::peakKiB() - residentBefore;

    timed.leastMs = *std::min_element (times.begin(), times.end());
    return timed;
}

/** Plain text of `bytes` bytes: one text in the top element. */
juce::String plainText (size_t bytes)
{
    return "<r>" + juce::String::repeatedString ("x", (int) std::max ((size_t) 8, bytes) - 7) + "</r>";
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
            AllocatorTuning::returnFreedPages();
            const auto before = ResidentMemory::kiB();
            const auto start = std::chrono::steady_clock::now();
            const auto tree = SafeXml::parse (reply);
            times.push_back (
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            treeKiB = std::max (treeKiB, ResidentMemory::kiB() - before);

            if (tree == nullptr)
            {
                std::printf ("products %d: the catalogue was not read\n", count);
                return;
            }
        }

        std::sort (times.begin(), times.end());
        const auto bytes = reply.getNumBytesAsUTF8();
        const auto processor = timeParse (reply, costlyRuns);
        const auto plain = timeParse (plainText (bytes), costlyRuns);
        std::printf ("products %d (reply %.1f MiB): parse %.1f ms (median of %d), tree %.1f MiB resident (%.2f times "
                     "the reply); %.1f ms of processor, plain text %.1f ms: %.2f times\n",
                     count, bytes / 1048576.0, times[times.size() / 2], runs, treeKiB / 1024.0,
                     treeKiB * 1024.0 / (double) bytes, processor.leastMs, plain.leastMs,
                     processor.leastMs / plain.leastMs);
        std::fflush (stdout);
    }
}

using XmlShapes::elementWithAttributes;

/** The top element holding copies of `element` up to about `bytes` bytes. */
juce::String repeatedElements (const std::string& element, size_t bytes)
{
    return juce::String ("<r>" + XmlShapes::repeated (element, bytes) + "</r>");
}

/** White space of `bytes` bytes, copies of `piece`, between two elements of the top element. */
juce::String whiteSpaceBetweenElements (const std::string& piece, size_t bytes)
{
    return juce::String ("<r><a/>" + XmlShapes::repeated (piece, bytes) + "<a/></r>");
}

void measureCostlyTexts (const juce::String& only)
{
    constexpr size_t mb16 = 16 * 1024 * 1024, mb100 = 100 * 1024 * 1024;
    const auto long16 = juce::String::repeatedString ("x", (int) mb16);
    const auto long1 = juce::String::repeatedString ("x", 1024 * 1024 - 16);
    const struct
    {
        const char* name;
        juce::String text;
    } shapes[] = {
        { "one attribute value of 1 MB", "<r a=\"" + long1 + "\"/>" },
        { "one attribute value of 16 MB", "<r a=\"" + long16 + "\"/>" },
        { "one text of 16 MB", "<r>" + long16 + "</r>" },
        { "one comment of 16 MB", "<r><!--" + long16 + "--></r>" },
        { "one CDATA section of 16 MB", "<r><![CDATA[" + long16 + "]]></r>" },
        { "100,000 distinct names ascending", XmlShapes::distinctNames (100000, true) },
        { "100,000 distinct names descending", XmlShapes::distinctNames (100000, false) },
        { "16 MB of <a/>", repeatedElements ("<a/>", mb16) },
        { "16 MB of x<a/>", repeatedElements ("x<a/>", mb16) },
        { "16 MB, 32 attributes each", repeatedElements (elementWithAttributes (32, "a", ""), mb16) },
        { "16 MB, 256 attributes each", repeatedElements (elementWithAttributes (256, "a", ""), mb16) },
        { "16 MB, 32 namespaces each", repeatedElements (elementWithAttributes (32, "xmlns:p", "u"), mb16) },
        { "16 MB, 256 namespaces each", repeatedElements (elementWithAttributes (256, "xmlns:p", "u"), mb16) },
        { "16 MB, 8 attributes each", repeatedElements (elementWithAttributes (8, "a", ""), mb16) },
        { "16 MB, 8 namespaces each", repeatedElements (elementWithAttributes (8, "xmlns:p", "u"), mb16) },
        { "16 MB of <abcd/>", repeatedElements ("<abcd/>", mb16) },
        { "16 MB of <abcdefgh/>", repeatedElements ("<abcdefgh/>", mb16) },
        { "16 MB of <t>xxxxxxxxxx</t>", repeatedElements ("<t>xxxxxxxxxx</t>", mb16) },
        { "16 MB of spaces between elements", whiteSpaceBetweenElements (" ", mb16) },
        { "16 MB of newlines between elements", whiteSpaceBetweenElements ("\n", mb16) },
        { "16 MB of CR LF between elements", whiteSpaceBetweenElements ("\r\n", mb16) },
        { "16 MB of tabs and newlines", whiteSpaceBetweenElements ("\t\n", mb16) },
        { "16 MB of indented lines of <a/>", repeatedElements ("\n" + std::string (60, ' ') + "<a/>", mb16) },
        { "100 MB of <a/>", repeatedElements ("<a/>", mb100) },
        { "100 MB of x<a/>", repeatedElements ("x<a/>", mb100) },
        { "100 MB, 32 attributes each", repeatedElements (elementWithAttributes (32, "a", ""), mb100) },
        { "100 MB, 32 namespaces each", repeatedElements (elementWithAttributes (32, "xmlns:p", "u"), mb100) },
        { "100 MB of spaces between elements", whiteSpaceBetweenElements (" ", mb100) },
        { "100 MB of newlines between elements", whiteSpaceBetweenElements ("\n", mb100) },
        { "100 MB of CR LF between elements", whiteSpaceBetweenElements ("\r\n", mb100) },
    };

    for (const auto& shape : shapes)
    {
        if (only.isNotEmpty() && ! juce::String (shape.name).contains (only))
            continue;

        // A parse of a megabyte takes a few milliseconds, whose least the machine's other work
        // lifts by as much as the parse itself: more runs for the short texts.
        const auto bytes = shape.text.getNumBytesAsUTF8();
        const auto count = bytes < 4 * 1024 * 1024 ? shortTextRuns : costlyRuns;
        const auto costly = timeParse (shape.text, count);
        const auto plain = timeParse (plainText (bytes), count);

        std::printf ("%-34s (%6.1f MiB): %s in %8.1f ms of processor (least of %d), %.2f bytes scanned per byte, peak "
                     "rose %7.1f "
                     "MiB (%.2f times the text); plain text %8.1f ms: %.2f times\n",
                     shape.name, bytes / 1048576.0, costly.read ? "read   " : "refused", costly.leastMs, count,
                     (double) costly.scanned / (double) bytes, costly.peakRiseKiB / 1024.0,
                     costly.peakRiseKiB * 1024.0 / (double) bytes, plain.leastMs, costly.leastMs / plain.leastMs);

        if (costly.refusal.isNotEmpty())
            std::printf ("%-34s   refused: %s\n", "", costly.refusal.toRawUTF8());

        std::fflush (stdout);
    }
}
/** A settings file as the settings are read and written: parsed, made a value tree, made XML
    again and written out. */
double settingsRoundTripMs (const juce::File& file, bool& read)
{
    const auto start = processorMs();
    const auto xml = SafeXml::parseSettingsFile (file);
    read = xml != nullptr;

    if (read)
    {
        const auto tree = juce::ValueTree::fromXml (*xml).createCopy();
        juce::MemoryOutputStream out;
        tree.createXml()->writeTo (out);
    }

    return processorMs() - start;
}

/** Settings files of the bound's size whose elements hold as many attributes as the name bound
    lets them (JUCE's element walks its list to add each), and of the densest elements. */
void measureSettingsFiles()
{
    const auto bytes = (size_t) SafeXml::maxSettingsBytes - 64;
    const auto mostAttributes = SafeXml::maxNames - 2;
    const auto mostAttributesElement = elementWithAttributes (mostAttributes, "a", "");
    const struct
    {
        const char* name;
        std::string text;
    } shapes[] = {
        { "one element of the most attributes",
          "<Settings>" + elementWithAttributes (mostAttributes, "a", "") + "</Settings>" },
        { "elements of the most attributes",
          "<Settings>" + XmlShapes::repeated (mostAttributesElement, bytes - mostAttributesElement.size()) +
              "</Settings>" },
        { "<a/> elements", "<Settings>" + XmlShapes::repeated ("<a/>", bytes) + "</Settings>" },
    };

    const juce::TemporaryFile temporary (".xml");

    for (const auto& shape : shapes)
    {
        temporary.getFile().replaceWithData (shape.text.data(), shape.text.size());
        std::vector<double> times;
        bool read = false;

        for (int run = 0; run < costlyRuns; ++run)
            times.push_back (settingsRoundTripMs (temporary.getFile(), read));

        std::printf (
            "settings file, %-34s (%4.1f MiB): %s, read and written back in %7.1f ms of processor (least of %d)\n",
            shape.name, (double) shape.text.size() / 1048576.0, read ? "read   " : "refused",
            *std::min_element (times.begin(), times.end()), costlyRuns);
        std::fflush (stdout);
    }
}

// The allocator keeps every page it was given, large blocks included, until
// resetResidentPeak() hands them back: otherwise whether a run reuses pages or pays for new
// ones depends on which sizes glibc maps on their own and on what the shape before it freed,
// and the plain text's time alone varied threefold from one shape to the next.
void keepFreedPages()
{
#if defined(__GLIBC__)
    mallopt (M_MMAP_MAX, 0);
    mallopt (M_TRIM_THRESHOLD, INT_MAX);
#endif
}
} // namespace

int main (int argc, char** argv)
{
    keepFreedPages();
    std::vector<int> counts;
    bool catalogues = true, costly = true, settings = true;
    juce::String onlyShape;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--costly-only") == 0)
            catalogues = settings = false;
        else if (std::strcmp (argv[i], "--catalogue-only") == 0)
            costly = settings = false;
        else if (std::strcmp (argv[i], "--settings-only") == 0)
            catalogues = costly = false;
        else if (std::strcmp (argv[i], "--shape") == 0 && i + 1 < argc)
            onlyShape = argv[++i];
        else
            counts.push_back (std::atoi (argv[i]));
    }

    if (counts.empty())
        counts = { 1000, 10000, 100000 };

    if (catalogues)
        measureCatalogues (counts);

    if (costly)
        measureCostlyTexts (onlyShape);

    if (settings)
        measureSettingsFiles();

    return 0;
}
