#include "services/SafeXml.h"

#include "services/XmlTreeReader.h"

#include <atomic>

namespace SafeXml
{
namespace
{
    std::atomic<juce::int64> parsedTextCount { 0 };

    constexpr XmlTreeReader::Limits limits { maxNesting, maxAttributes };

    std::unique_ptr<juce::XmlElement> finish (XmlTreeReader& reader, juce::String* refusal)
    {
        if (refusal != nullptr)
            *refusal = reader.getRefusal();

        return reader.takeDocument();
    }
} // namespace

juce::String sizeRefusal (juce::int64 bytes)
{
    if (bytes < 0)
        return "size: more than " + juce::String (maxTextBytes) + " bytes";

    return "size: " + juce::String (bytes) + " bytes, more than " + juce::String (maxTextBytes);
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* refusal)
{
    return parseUnlessStopped (text, refusal, nullptr);
}

std::unique_ptr<juce::XmlElement> parseUnlessStopped (const juce::String& text, juce::String* refusal,
                                                      std::function<bool()> shouldStop)
{
    const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    if (refusal != nullptr)
        refusal->clear();

    const auto bytes = text.getNumBytesAsUTF8();

    if ((juce::int64) bytes > maxTextBytes)
    {
        if (refusal != nullptr)
            *refusal = sizeRefusal ((juce::int64) bytes);

        return nullptr;
    }

    if (stopped())
        return nullptr;

    parsedTextCount.fetch_add (1, std::memory_order_relaxed);

    // The bytes of a juce::String are UTF-8, whatever the text's own declaration says.
    XmlTreeReader reader (limits, "UTF-8");
    const auto* data = text.toRawUTF8();

    for (size_t done = 0;;)
    {
        const auto piece = juce::jmin ((size_t) readPieceBytes, bytes - done);
        const auto isLast = done + piece == bytes;

        if (! reader.read (data + done, piece, isLast) || isLast)
            break;

        done += piece;

        if (stopped())
        {
            if (refusal != nullptr)
                refusal->clear();

            return nullptr;
        }
    }

    return finish (reader, refusal);
}

std::unique_ptr<juce::XmlElement> parse (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || in.getTotalLength() > maxTextBytes)
        return nullptr;

    parsedTextCount.fetch_add (1, std::memory_order_relaxed);

    XmlTreeReader reader (limits, nullptr);
    juce::HeapBlock<char> piece ((size_t) readPieceBytes);
    juce::int64 total = 0;

    for (;;)
    {
        const auto got = in.read (piece.get(), readPieceBytes);

        // The file may have grown since its length was asked.
        if (got < 0 || (total += got) > maxTextBytes)
            return nullptr;

        if (! reader.read (piece.get(), (size_t) got, got == 0) || got == 0)
            break;
    }

    return finish (reader, nullptr);
}

juce::int64 textsParsed() noexcept
{
    return parsedTextCount.load (std::memory_order_relaxed);
}
} // namespace SafeXml
