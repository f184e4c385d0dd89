#pragma once

#include "kit/themes/QV_GraphicThemes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** How views get a picture from the network: from the registry's image cache when it holds
    one, otherwise read from its address at once and queued into the cache for the next time.

    Only http and https addresses are read or queued; any other address (a local file
    included) gives a null image. A read waits at most 4000 ms for the connection and gives up
    on a transfer that stalls for as long.

    Message thread only; getImageFromCacheOrURL blocks the caller while it reads, so views
    that are built or shown often use getCachedImageOrFetch instead.
*/
namespace QV_ImagesHelpers
{
    /** The cache name of the generic account picture. */
    extern const juce::String QV_AccountPlaceholderName;

    /** The avatar service's generic picture: its base address (a build setting) with the
        path "avatar/" and the query "?s=200&d=mp". */
    extern const juce::String QV_AccountPlaceholderURL;

    constexpr int connectionTimeoutMs = 4000;

    /** The picture cached under the name (ignoring case and extension); otherwise queues the
        download of the address into the cache as the name with the extension, then reads the
        address and decodes it as PNG, JPEG or GIF. A null image when the read fails, yields
        fewer than 5 bytes or decodes as none of the three. */
    juce::Image getImageFromCacheOrURL (QV_GraphicThemes& themes,
                                        juce::String name,
                                        juce::URL url,
                                        juce::String extension);

    /** The picture cached under the name (ignoring case and extension), at once. Otherwise a
        null image at once, and the download of the address into the cache as the name with the
        extension is queued; once it has arrived, its decoded picture (PNG, JPEG or GIF; a null
        image when it has fewer than 5 bytes or is none of them) is handed to `onArrival` on the
        message thread, unless `receiver` has been deleted by then. Nothing is read on the
        calling thread, so a view can ask for its picture while it is being built. When the
        download fails, `onArrival` is not called.
    */
    juce::Image getCachedImageOrFetch (QV_GraphicThemes& themes,
                                       juce::String name,
                                       juce::URL url,
                                       juce::String extension,
                                       juce::Component& receiver,
                                       std::function<void (juce::Image)> onArrival);

    /** The picture for a view that shows it at most maxSide pixels wide and high, without
        reading or decoding anything on the calling thread: the picture at once when the image
        cache has it decoded at that size already (another view shows it, or one showed it
        lately), otherwise a null image at once and the picture later, reduced so that neither
        side exceeds maxSide and handed to `onReady` on the message thread unless `receiver` has
        been deleted by then.
        A cached picture is decoded from its file; one that is not cached is queued into the
        cache as the name with the extension and decoded once its download has arrived (nothing
        is handed over when that download fails or the address is no web address). A file that
        is no picture is handed over as a null image.
    */
    juce::Image getPictureForView (QV_GraphicThemes& themes,
                                   juce::String name,
                                   juce::URL url,
                                   juce::String extension,
                                   int maxSide,
                                   juce::Component& receiver,
                                   std::function<void (juce::Image)> onReady);

    /** The generic account picture, as a PNG cached under QV_AccountPlaceholderName; may be a
        null image. */
    juce::Image getAccountPlaceHolderImage (QV_GraphicThemes& themes);

    /** Whether the address is one that pictures are read from: http or https. */
    bool isReadableAddress (const juce::URL& url);
} // namespace QV_ImagesHelpers
