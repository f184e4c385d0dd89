#include "kit/images/QV_ImagesHelpers.h"
#include "kit/images/QV_ImageDecoder.h"

#include "VexoBuildConfig.h"

namespace
{
juce::String placeholderAddress()
{
    const juce::String base (VEXO_AVATAR_SERVICE_URL);
    return (base.endsWithChar ('/') ? base : base + "/") + "avatar/?s=200&d=mp";
}

juce::Image readImage (const juce::URL& url)
{
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                   .withConnectionTimeoutMs (QV_ImagesHelpers::connectionTimeoutMs));

    if (stream == nullptr)
        return {};

    // At its own size, through the decoder that refuses a damaged or oversized picture; a body
    // longer than any picture file is not read on.
    juce::MemoryBlock data;
    stream->readIntoMemoryBlock (data, (ssize_t) QV_PictureLimits::maxFileBytes + 1);

    if ((juce::int64) data.getSize() > QV_PictureLimits::maxFileBytes)
        return {};

    return QV_ImageDecoder::decodeData (data, 0);
}

juce::Image readImage (const juce::File& file)
{
    return QV_ImageDecoder::decodeFile (file, 0);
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
