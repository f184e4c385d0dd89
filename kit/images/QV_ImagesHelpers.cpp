/*
 * Answers a view's picture request from the themes' image cache, trying three things in order: a
 * decoded copy at that size returned at once, a queued decode of a file the cache holds, then a
 * download for http or https addresses only.
 */
#include "kit/images/QV_ImagesHelpers.h"

#include "VexoBuildConfig.h"

namespace
{
juce::String placeholderAddress()
{
    const juce::String base (VEXO_AVATAR_SERVICE_URL);
    // A base already ending in a slash is kept as it is, so the path never gets a doubled slash.
    return (base.endsWithChar ('/') ? base : base + "/") + "avatar/?s=200&d=mp";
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

juce::Image getPictureForView (QV_GraphicThemes& themes, juce::String name, juce::URL url, juce::String extension,
                               int maxSide, juce::Component& receiver, std::function<void (juce::Image)> onReady)
{
    auto& cache = themes.imagesCacher;

    if (auto shown = cache.getDecodedImage (name, maxSide); shown.isValid())
        return shown;

    // Once the cache takes the request, no download is started.
    if (cache.decodeImageLater (name, maxSide, receiver, onReady))
        return {};

    if (isReadableAddress (url))
        cache.storeImageFromURL (name, extension, url, maxSide, receiver, std::move (onReady));

    return {};
}
} // namespace QV_ImagesHelpers
