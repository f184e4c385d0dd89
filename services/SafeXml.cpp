/*
 * Turns texts and settings files into juce::XmlElement trees through XmlTreeReader, handing it
 * pieces of the size it asks for and adding every parse and every scanned byte to two process-wide
 * counters. parseUnlessStopped() checks the size first, then the stop, then counts the text and
 * calls the test hook before it feeds the reader. parseSettingsFile() streams a file through a
 * buffer that grows on demand, under the looser settings bounds. Both end in finish(), which
 * records the scanned bytes, fills the failure and hands over the tree.
 */
#include "services/SafeXml.h"

#include "services/XmlTreeReader.h"

#include <atomic>
#include <mutex>

namespace SafeXml
{
namespace
{
    // Relaxed order is enough: these are running totals read on their own, ordering nothing else.
    std::atomic<juce::int64> parsedTextCount { 0 };
    std::atomic<juce::int64> scannedByteCount { 0 };

    XmlTreeReader::Limits limits()
    {
        return { maxNesting,    maxAttributes,        maxNames,      maxElements, maxTreeBytes,
                 maxTokenBytes, treeBytesPerTextByte, leastTreeBytes };
    }

    // A settings file's size bound keeps its work and its tree small: the bounds of a reply on
    // attributes, elements, tokens and memory are lifted, so they can never take what is the
    // user's. An element's attribute names differ, so the name bound holds their count too.
    XmlTreeReader::Limits settingsLimits()
    {
        // The attribute bound is maxNames and the token bound maxSettingsBytes, so a file under
        // the size bound is never refused for a long token or a crowded element.
        return { maxNesting, maxNames, maxNames, maxElements, maxTreeBytes, maxSettingsBytes, 0, 0 };
    }

    using ParseStartHook = std::function<void (const std::function<bool()>&)>;

    std::mutex& hookLock()
    {
        static std::mutex lock;
        return lock;
    }

    ParseStartHook& parseStartHook()
    {
        static ParseStartHook hook; // guarded by hookLock()
        return hook;
    }

    // The hook is copied under the lock and called outside it, so a hook that waits for the stop
    // does not block setParseStartHookForTesting() on another thread.
    void callParseStartHook (const std::function<bool()>& shouldStop)
    {
        ParseStartHook hook;

        {
            const std::lock_guard<std::mutex> guard (hookLock());
            hook = parseStartHook();
        }

        if (hook != nullptr)
            hook (shouldStop);
    }

    std::unique_ptr<juce::XmlElement> finish (XmlTreeReader& reader, Failure* failure)
    {
        scannedByteCount.fetch_add (reader.getBytesScanned(), std::memory_order_relaxed);

        // A stopped parse leaves the failure as parseUnlessStopped() reset it, empty.
        if (failure != nullptr && ! reader.wasStopped())
            *failure = { reader.getRefusal(), reader.getError(), reader.getPlace() };

        return reader.takeDocument();
    }
} // namespace

juce::String Failure::describe() const
{
    // A bound's refusal takes precedence over expat's error when both are set.
    const auto reason = refusal.isNotEmpty() ? refusal : error;
    return place.isEmpty() ? reason : reason + " (" + place + ")";
}

juce::int64 treeBytesFor (juce::int64 bytesRead) noexcept
{
    return limits().treeBytesAfter (bytesRead);
}

juce::String sizeRefusal (juce::int64 bytes)
{
    // A negative count stands for a length known only to be past the bound.
    if (bytes < 0)
        return "size: more than " + juce::String (maxTextBytes) + " bytes";

    return "size: " + juce::String (bytes) + " bytes, more than " + juce::String (maxTextBytes);
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* refusal)
{
    Failure failure;
    // No stop check is given, so the parse is never stopped and the test hook is never called.
    auto element = parseUnlessStopped (text, &failure, nullptr);

    if (refusal != nullptr)
        *refusal = failure.refusal;

    return element;
}

std::unique_ptr<juce::XmlElement> parseUnlessStopped (const juce::String& text, Failure* failure,
                                                      std::function<bool()> shouldStop)
{
    // Reset first, so that a text that is read, or a parse that is stopped, leaves an empty
    // failure.
    if (failure != nullptr)
        *failure = {};

    const auto bytes = text.getNumBytesAsUTF8();

    // Refused before counting, so textsParsed() does not include it.
    if ((juce::int64) bytes > maxTextBytes)
    {
        if (failure != nullptr)
            failure->refusal = sizeRefusal ((juce::int64) bytes);

        return nullptr;
    }

    if (shouldStop != nullptr && shouldStop())
        return nullptr;

    parsedTextCount.fetch_add (1, std::memory_order_relaxed);

    if (shouldStop != nullptr)
        callParseStartHook (shouldStop);

    // The bytes of a juce::String are UTF-8, whatever the text's own declaration says.
    XmlTreeReader reader (limits(), "UTF-8", std::move (shouldStop));
    const auto* data = text.toRawUTF8();

    for (size_t done = 0;;)
    {
        // Each piece is what the reader asks for, capped by the rest: 10 bytes with pieces of 4 go
        // as 4, 4 and a final 2. An empty text goes as one empty final piece.
        const auto piece = juce::jmin (reader.nextPieceSize(), bytes - done);
        const auto isLast = done + piece == bytes;

        // Stops on a refusal, a stop or a parse error, or after the final piece.
        if (! reader.read (data + done, piece, isLast) || isLast)
            break;

        done += piece;
    }

    return finish (reader, failure);
}

std::unique_ptr<juce::XmlElement> parseSettingsFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    // Only the reported length is checked here; the loop's running total catches a file that grew
    // after this check.
    if (! in.openedOk() || in.getTotalLength() > maxSettingsBytes)
        return nullptr;

    parsedTextCount.fetch_add (1, std::memory_order_relaxed);

    XmlTreeReader reader (settingsLimits(), nullptr);
    juce::HeapBlock<char> piece;
    size_t pieceSize = 0;
    juce::int64 total = 0;

    for (;;)
    {
        // A piece grows with the token the parser holds unfinished, so that its bytes are not
        // scanned again and again.
        if (const auto wanted = reader.nextPieceSize(); wanted > pieceSize)
            piece.malloc (pieceSize = wanted);

        const auto got = in.read (piece.get(), (int) pieceSize);

        // The file may have grown since its length was asked.
        if (got < 0 || (total += got) > maxSettingsBytes)
        {
            // Returns without finish(), so any partly built tree goes with the reader.
            scannedByteCount.fetch_add (reader.getBytesScanned(), std::memory_order_relaxed);
            return nullptr;
        }

        // A read of zero bytes is the end of the stream, handed over as the final, empty piece.
        if (! reader.read (piece.get(), (size_t) got, got == 0) || got == 0)
            break;
    }

    return finish (reader, nullptr);
}

juce::int64 textsParsed() noexcept
{
    return parsedTextCount.load (std::memory_order_relaxed);
}

juce::int64 bytesScanned() noexcept
{
    return scannedByteCount.load (std::memory_order_relaxed);
}

void setParseStartHookForTesting (std::function<void (const std::function<bool()>& shouldStop)> hook)
{
    const std::lock_guard<std::mutex> guard (hookLock());
    parseStartHook() = std::move (hook);
}
} // namespace SafeXml
