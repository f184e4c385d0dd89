/*
 * Fetches pictures through the theme registry's image cache, reading a missing one straight from
 * the network while the cache downloads its own copy. Only http and https addresses are read.
 */
#include "kit/QV_ImagesHelpers.h"

#include "VexoBuildConfig.h"

namespace
{
juce::String placeholderAddress()
{
    // Adds a slash only when the configured base lacks one, so either form of the base yields a
    // single separator.
    const juce::String base (VEXO_AVATAR_SERVICE_URL);
    return (base.endsWithChar ('/') ? base : base + "/") + "avatar/?s=200&d=mp";
}

juce::Image readImage (const juce::URL& url)
{
    // Blocks the calling thread until the whole response is read or the connection times out.
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                   .withConnectionTimeoutMs (QV_ImagesHelpers::connectionTimeoutMs));

    if (stream == nullptr)
        return {};

    juce::MemoryBlock data;
    stream->readIntoMemoryBlock (data);

    // Fewer than five bytes gives a null image without trying any decoder.
    if (data.getSize() < 5)
        return {};

    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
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

    // The cache download and this direct read both fetch the address: the caller gets the picture
    // now, and later calls find the cached file.
    cache.storeImageFromURL (name, extension, url);
    return readImage (url);
}

juce::Image getAccountPlaceHolderImage (QV_GraphicThemes& themes)
{
    return getImageFromCacheOrURL (themes, QV_AccountPlaceholderName, juce::URL (QV_AccountPlaceholderURL), "png");
}
} // namespace QV_ImagesHelpers
