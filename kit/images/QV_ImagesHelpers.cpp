#include "kit/images/QV_ImagesHelpers.h"
#include "kit/images/QV_PngRowDecoder.h"

#include "VexoBuildConfig.h"

namespace
{
juce::String placeholderAddress()
{
    const juce::String base (VEXO_AVATAR_SERVICE_URL);
    return (base.endsWithChar ('/') ? base : base + "/") + "avatar/?s=200&d=mp";
}

juce::Image decodeImage (const juce::MemoryBlock& data)
{
    if (data.getSize() < 5)
        return {};

    // JUCE's own PNG loader crashes on a damaged file; a PNG is read by the decoder that
    // refuses one, at its full size.
    if (auto picture = QV_PngRowDecoder::decode (data.getData(), data.getSize(), 0))
        return *picture;

    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

juce::Image readImage (const juce::URL& url)
{
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                   .withConnectionTimeoutMs (QV_ImagesHelpers::connectionTimeoutMs));

    if (stream == nullptr)
        return {};

    juce::MemoryBlock data;
    stream->readIntoMemoryBlock (data);
    return decodeImage (data);
}

juce::Image readImage (const juce::File& file)
{
    juce::MemoryBlock data;
    return file.loadFileAsData (data) ? decodeImage (data) : juce::Image();
}
} // namespace

namespace QV_ImagesHelpers
{
const juce::String QV_AccountPlaceholderName { "QV_AccountPlaceholder" };
const juce::String QV_AccountPlaceholderURL { placeholderAddress() };

bool isReadableAddress (const juce::URL& url)
{
    const auto scheme = url.getScheme();
    return scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https");
}

juce::Image getImageFromCacheOrURL (QV_GraphicThemes& themes, juce::String name, juce::URL url, juce::String extension)
{
    auto& cache = themes.imagesCacher;

    if (cache.containsImage (name))
        return cache.getImage (name, {});

    // A file address would read (and copy into the cache) whatever file it names.
    if (! isReadableAddress (url))
        return {};

    cache.storeImageFromURL (name, extension, url);
    return readImage (url);
}

juce::Image getCachedImageOrFetch (QV_GraphicThemes& themes, juce::String name, juce::URL url, juce::String extension,
                                   juce::Component& receiver, std::function<void (juce::Image)> onArrival)
{
    auto& cache = themes.imagesCacher;

    if (cache.containsImage (name))
        return cache.getImage (name, {});

    if (! isReadableAddress (url))
        return {};

    cache.storeImageFromURL (name, extension, url,
                             [safeReceiver = juce::Component::SafePointer<juce::Component> (&receiver),
                              onArrival = std::move (onArrival)] (juce::File stored)
                             {
                                 // Decoded here, on the download's thread, so the message thread
                                 // only hands the picture over.
                                 auto image = readImage (stored);

                                 juce::MessageManager::callAsync (
                                     [safeReceiver, onArrival, image]
                                     {
                                         if (safeReceiver != nullptr && onArrival != nullptr)
                                             onArrival (image);
                                     });
                             });
    return {};
}

juce::Image getPictureForView (QV_GraphicThemes& themes, juce::String name, juce::URL url, juce::String extension,
                               int maxSide, juce::Component& receiver, std::function<void (juce::Image)> onReady)
{
    auto& cache = themes.imagesCacher;

    if (auto shown = cache.getDecodedImage (name, maxSide); shown.isValid())
        return shown;

    if (cache.decodeImageLater (name, maxSide, receiver, onReady))
        return {};

    if (isReadableAddress (url))
        cache.storeImageFromURL (name, extension, url, maxSide, receiver, std::move (onReady));

    return {};
}

juce::Image getAccountPlaceHolderImage (QV_GraphicThemes& themes)
{
    return getImageFromCacheOrURL (themes, QV_AccountPlaceholderName, juce::URL (QV_AccountPlaceholderURL), "png");
}
} // namespace QV_ImagesHelpers
